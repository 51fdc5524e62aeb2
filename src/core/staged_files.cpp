#include "core/staged_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/process.h"

namespace nivra {

namespace {

namespace fs = std::filesystem;

// The stream of a path opened to write as it stands (no folder search, no
// run prefix), the handle bearing `name`. False when it cannot be opened.
bool open_path(guarded_file& f, const std::string& path, const std::string& name) {
  if (path.size() >= file_name_width || name.size() >= file_name_width) return false;
  std::FILE* fp = std::fopen(os_path(path).c_str(), "w");
  if (!fp) return false;
  f.fp = f.fp_guard = fp;
  f.name.assign(name);
  f.mode.assign("w");
  return true;
}

}  // namespace

guarded_file* staged_files::open(std::string_view name) {
  const std::string target = get_run_filename(name, "a");
  if (target.empty()) return nullptr;
  const std::string os = os_path(target);
  std::error_code ec;
  const fs::file_status status = fs::status(os, ec);
  if (ec || fs::is_directory(status)) return nullptr;
  auto s = std::make_unique<staged>();
  if (!fs::is_regular_file(status)) {
    if (!open_path(s->file, target, target)) return nullptr;
  } else {
    s->place = target;
    if (fs::is_symlink(fs::symlink_status(os, ec))) {
      const fs::path real = fs::canonical(os, ec);
      if (ec) return nullptr;
      s->place = real.string();
    }
    s->empty = fs::file_size(os_path(s->place), ec) == 0 && !ec;
    s->temporary = s->place + std::string(staged_suffix);
    if (!open_path(s->file, s->temporary, target)) {
      if (s->empty) remove_file(s->place);
      return nullptr;
    }
  }
  files_.push_back(std::move(s));
  return &files_.back()->file;
}

bool staged_files::put_in_place() {
  bool whole = true;
  for (const auto& s : files_) whole = close_guarded_file(s->file) && whole;
  if (!whole) {
    give_up();
    return false;
  }
  for (const auto& s : files_) {
    if (s->temporary.empty()) continue;
    copy_permissions(s->place, s->temporary);
    const int failure = replace_file(s->temporary, s->place);
    if (failure != 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "Error: the file %s could not be put in the place of %s: %s.\n", s->temporary.c_str(),
                   s->place.c_str(), std::strerror(failure));
      std::fflush(stderr);
      ++process.write_failures;
      if (process.error_block.code == 0) process.error_block.code = own_message_code;
      give_up();
      return false;
    }
    s->temporary.clear();
    s->empty = false;
  }
  files_.clear();
  return true;
}

void staged_files::give_up() {
  for (const auto& s : files_) {
    close_guarded_file(s->file);
    if (s->temporary.empty()) continue;
    remove_file(s->temporary);
    std::error_code ec;
    if (s->empty && fs::file_size(os_path(s->place), ec) == 0 && !ec) remove_file(s->place);
  }
  files_.clear();
}

}  // namespace nivra
