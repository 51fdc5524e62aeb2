#include "core/staged_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/console_record.h"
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

// Eight letters and digits drawn at random: the part of a name of its own.
std::string drawn_part(std::random_device& draw) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<int> pick(0, 35);
  std::string part(8, 'a');
  for (char& c : part) c = letters[pick(draw)];
  return part;
}

// A name beside `place` that no file bears yet is sought this many times.
constexpr int name_draws = 64;

// A file of its own beside `place` (its name, `mark` and a drawn part),
// made exclusively and opened to write; its name in `made`. Null when
// none can be made.
std::FILE* create_beside(const std::string& place, std::string_view mark, std::string& made) {
  std::random_device draw;
  for (int k = 0; k < name_draws; ++k) {
    std::string name = place + std::string(mark) + drawn_part(draw);
    if (name.size() >= file_name_width) return nullptr;
    int failure = 0;
    if (std::FILE* fp = create_file_exclusively(name, failure)) {
      made = std::move(name);
      return fp;
    }
    if (failure != EEXIST) return nullptr;
  }
  return nullptr;
}

// The file `place` given a second name of its own beside it (a hard link,
// or a copy where the file system makes no second name), in `kept`; ""
// when no file stands at `place`. 0, or the system's reason.
int keep_beside(const std::string& place, std::string& kept) {
  kept.clear();
  std::random_device draw;
  for (int k = 0; k < name_draws; ++k) {
    std::string name = place + std::string(kept_mark) + drawn_part(draw);
    if (name.size() >= file_name_width) return ENAMETOOLONG;
    int failure = link_file(place, name);
    if (failure == ENOENT && !fs::exists(fs::symlink_status(os_path(place)))) return 0;
    if (failure != 0 && failure != EEXIST) {
      std::error_code ec;
      fs::copy_file(os_path(place), os_path(name), ec);
      failure = ec ? ec.value() : 0;
      if (failure == 0) copy_permissions(place, name);
    }
    if (failure == 0) {
      kept = std::move(name);
      return 0;
    }
    if (failure != EEXIST) return failure;
  }
  return EEXIST;
}

// A failure of the set's putting in place: named on the error stream and
// counted among the files the run could not write.
void report_unplaced(const std::string& what, int failure) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s: %s.\n", what.c_str(), std::strerror(failure));
  std::fflush(stderr);
  ++process.write_failures;
  if (process.error_block.code == 0) process.error_block.code = own_message_code;
}

}  // namespace

staged_files::~staged_files() {
  give_up();
  console_flush();
}

guarded_file* staged_files::open(std::string_view name) {
  const std::string target = get_run_filename(name, "a");
  if (target.empty() || target.size() >= file_name_width) return nullptr;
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
    std::FILE* fp = create_beside(s->place, staged_mark, s->temporary);
    if (!fp) {
      if (s->empty) remove_file(s->place);
      return nullptr;
    }
    s->file.fp = s->file.fp_guard = fp;
    s->file.name.assign(target);
    s->file.mode.assign("w");
  }
  files_.push_back(std::move(s));
  return &files_.back()->file;
}

bool staged_files::put_in_place() {
  left_new_.clear();
  bool whole = true;
  for (const auto& s : files_) whole = close_guarded_file(s->file) && whole;
  if (!whole) {
    give_up();
    return false;
  }
  std::vector<std::string> folders;
  for (const auto& s : files_)
    if (!s->temporary.empty()) folders.push_back(folder_of(s->place));
  const folders_held held(folders);
  if (held.stopped()) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: the run was stopped while it waited for the folder of its files to put them in "
                         "place; none of them is put in place.\n");
    console_flush();
    give_up();
    return false;
  }
  for (const auto& s : files_) {
    if (s->temporary.empty()) continue;
    copy_permissions(s->place, s->temporary);
    const int failure = keep_beside(s->place, s->kept);
    if (failure != 0) {
      report_unplaced("the file " + s->place + " could not be kept under a second name while its new one is put in place",
                      failure);
      give_up();
      return false;
    }
  }
  for (const auto& s : files_) {
    if (s->temporary.empty()) continue;
    const int failure = replace_file(s->temporary, s->place);
    if (failure != 0) {
      report_unplaced("the file " + s->temporary + " could not be put in the place of " + s->place, failure);
      put_back();
      give_up();
      return false;
    }
    s->temporary.clear();
    s->replaced = true;
  }
  for (const auto& s : files_)
    if (!s->kept.empty()) remove_file(s->kept);
  files_.clear();
  return true;
}

void staged_files::put_back() {
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
    staged& s = **it;
    if (!s.replaced) continue;
    if (s.kept.empty()) {
      remove_file(s.place);
    } else if (const int failure = replace_file(s.kept, s.place); failure != 0) {
      report_unplaced("the earlier file " + s.place + " could not be put back, and is kept as " + s.kept, failure);
      left_new_.push_back({s.place, s.kept});
      s.kept.clear();
    } else {
      s.kept.clear();
    }
    s.replaced = false;
  }
}

void staged_files::give_up() {
  for (const auto& s : files_) {
    close_guarded_file(s->file);
    if (s->place.empty()) continue;
    if (!s->temporary.empty()) remove_file(s->temporary);
    if (!s->kept.empty()) remove_file(s->kept);
    std::error_code ec;
    if (s->empty && fs::file_size(os_path(s->place), ec) == 0 && !ec) remove_file(s->place);
  }
  files_.clear();
}

}  // namespace nivra
