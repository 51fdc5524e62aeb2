#include "core/guarded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/platform.h"
#include "core/process.h"
#include "core/tokens.h"

namespace nivra {

namespace {

void check_guard(const guarded_file& f) {
  if (f.fp != f.fp_guard)
    std::printf("\n\n\nError with the file %s. The file pointer is corrupt.\n\n\n\n", f.name.c_str());
}

void make_closed(guarded_file& f) {
  f.fp = nullptr;
  f.fp_guard = nullptr;
  f.name.clear();
  f.mode.clear();
  f.failure_reported = false;
}

bool mode_ok(const char* mode) {
  return mode && (mode[0] == 'w' || mode[0] == 'a' || mode[0] == 'r');
}

bool is_write_mode(const char* mode) { return mode && (mode[0] == 'w' || mode[0] == 'a'); }

// Whether the stream of an open handle is written: "w", "a" or an update
// mode ("r+").
bool writes(const guarded_file& f) {
  return is_write_mode(f.mode.c_str()) || f.mode.view().find('+') != std::string_view::npos;
}

// Flushes the stream of an open written handle. The reason of the first
// failure is returned: the stream's error flag (a failed write keeps what
// it could not write in the stream's buffer, so the flush meets the reason
// again) or the flush, else the likely one (the file-size limit, a full file system); 0 when all went
// through, -1 when a write failed and no reason is known.
int flush_stream(guarded_file& f) {
  int failure = 0;
  const bool write_failed = std::ferror(f.fp) != 0;
  errno = 0;
  if (std::fflush(f.fp) != 0) failure = errno != 0 ? errno : -1;
  if (write_failed && failure == 0) {
    const int likely = likely_write_failure(f.fp);
    failure = likely != 0 ? likely : -1;
  }
  return failure;
}

// Flushes and closes the stream of an open handle: the reason of the first
// failure of a written file (as flush_stream, then the close's), 0 when all
// went through.
int close_stream(guarded_file& f) {
  if (!writes(f)) {
    std::fclose(f.fp);
    return 0;
  }
  int failure = flush_stream(f);
  errno = 0;
  if (std::fclose(f.fp) != 0 && failure == 0) failure = errno != 0 ? errno : -1;
  return failure;
}

// A written file that is incomplete: named with the reason on the error
// stream (after what the console printed before it), counted, and left as
// an error for the test after the step.
void report_write_failure(const guarded_file& f, int failure) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: the file %s could not be written completely: %s.\n", f.name.c_str(),
               failure > 0 ? std::strerror(failure) : "a write to it failed");
  std::fflush(stderr);
  ++process.write_failures;
  error_state& e = process.error_block;
  if (e.code == 0) e.code = own_message_code;
}

// Closes the stream of an open handle, reporting a failed write; false then.
bool finish_stream(guarded_file& f) {
  const int failure = close_stream(f);
  if (failure != 0 && !f.failure_reported) report_write_failure(f, failure);
  return failure == 0;
}

// Opens the stream of a host path. A file opened only to be read is opened
// without waiting for a writer: a FIFO named as an input would otherwise
// hold the run at its opening until another program wrote into it (its
// reads then meet the end at once when none does, and the input check
// refuses it as no regular file). Reads of the stream wait as usual.
std::FILE* open_stream(const std::string& os, const char* mode) {
  if (mode[0] != 'r' || std::strchr(mode, '+')) return std::fopen(os.c_str(), mode);
  const int fd = ::open(os.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* fp = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, mode) : nullptr;
  if (!fp) ::close(fd);
  return fp;
}

// Opens and closes a candidate at once: the probe uses the caller's mode, so
// a probe for writing creates the file.
bool probe(const std::string& path, const char* mode) {
  if (path.empty()) return false;
  std::string os = os_path(path);
  std::FILE* fp = open_stream(os, mode);
  if (!fp) return false;
  std::fclose(fp);
  return true;
}

void append_sep(std::string& folder) {
  if (!folder.empty() && !is_path_sep(folder.back())) folder.push_back(folder_sep);
}

}  // namespace

guarded_file::~guarded_file() { close_guarded_file(*this); }

guarded_file::guarded_file(guarded_file&& o) noexcept
    : fp(o.fp), fp_guard(o.fp_guard), name(o.name), mode(o.mode), failure_reported(o.failure_reported) {
  make_closed(o);
}

guarded_file& guarded_file::operator=(guarded_file&& o) noexcept {
  if (this != &o) {
    close_guarded_file(*this);
    fp = o.fp;
    fp_guard = o.fp_guard;
    name = o.name;
    mode = o.mode;
    failure_reported = o.failure_reported;
    make_closed(o);
  }
  return *this;
}

bool open_guarded_file(guarded_file& f, std::string_view name, const char* mode) {
  check_guard(f);
  if (name.empty() || !mode_ok(mode)) return false;
  if (f.fp) {
    std::printf("\n\nError!!!!!!! opening a file when the previous file was not closed.\n"
                "Original file: %s\nNew file: %.*s\n\n\n",
                f.name.c_str(), static_cast<int>(name.size()), name.data());
    // The earlier stream is closed rather than leaked.
    finish_stream(f);
    make_closed(f);
  }
  std::string path = get_run_filename(name, mode);
  if (path.size() >= file_name_width) {
    std::printf("Error.... name too long!!!\n\n\n");
    return false;
  }
  if (path.empty()) return false;
  std::string os = os_path(path);
  std::FILE* fp = open_stream(os, mode);
  if (!fp) {
    f.fp = nullptr;
    return false;
  }
  f.fp = fp;
  f.fp_guard = fp;
  f.name.assign(path);
  f.mode.assign_cut(mode);
  return true;
}

bool open_record_file(guarded_file& f, std::string_view name, const char* mode) {
  errno = 0;
  if (open_guarded_file(f, name, mode)) return true;
  const int reason = errno;
  const std::string path = get_run_filename(name, mode);
  std::fflush(stdout);
  std::fprintf(stderr, "Error: the file %s cannot be opened for writing: %s.\n",
               path.empty() ? std::string(name).c_str() : path.c_str(),
               reason != 0 ? std::strerror(reason) : "its name cannot be used");
  std::fflush(stderr);
  ++process.write_failures;
  return false;
}

namespace {

// Why an opened input file cannot be read as text; nullptr when it can.
// What the file is comes from the opened stream itself, before anything is
// read from it. The stream is left at its start.
const char* input_refusal(const guarded_file& f) {
  struct stat status;
  if (::fstat(::fileno(f.fp), &status) != 0) return "cannot be examined";
  if (S_ISDIR(status.st_mode)) return "is a folder, not a file";
  if (!S_ISREG(status.st_mode)) return "is not a regular file";
  unsigned char head[4096];
  const std::size_t n = std::fread(head, 1, sizeof head, f.fp);
  const bool failed = std::ferror(f.fp) != 0;
  std::rewind(f.fp);
  if (failed) return "cannot be read";
  bool blank = true;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = head[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
      return "is not a text file (it holds control characters)";
    blank = blank && (c == ' ' || (c >= '\t' && c <= '\r'));
  }
  if (n == 0) return "is empty";
  if (blank && n < sizeof head) return "holds only blanks";
  return nullptr;
}

}  // namespace

bool open_input_file(guarded_file& f, std::string_view name, bool* refused) {
  if (refused) *refused = false;
  if (!open_guarded_file(f, name, "r")) return false;
  const char* why = input_refusal(f);
  if (!why) return true;
  std::printf("Error: the file %s %s.\n", f.name.c_str(), why);
  close_guarded_file(f);
  if (refused) *refused = true;
  return false;
}

bool open_optional_input(guarded_file& f, std::string_view name, bool* refused) {
  if (refused) *refused = false;
  std::string path;
  const std::string plain(strip_quotes_view(name));
  if (plain.empty() ||
      !resolve_file_path(process.project_dir.view(), process.output_folder.view(), plain, "r", false, path))
    return false;
  return open_input_file(f, path, refused);
}

bool close_guarded_file(guarded_file& f) {
  if (!f.fp) return true;
  check_guard(f);
  const bool written = finish_stream(f);
  make_closed(f);
  return written;
}

bool writes_complete(std::span<guarded_file* const> files) {
  bool complete = true;
  for (guarded_file* f : files) {
    if (!f || !f->fp || !writes(*f)) continue;
    check_guard(*f);
    if (f->failure_reported) {
      complete = false;
      continue;
    }
    const int failure = flush_stream(*f);
    if (failure == 0) continue;
    report_write_failure(*f, failure);
    f->failure_reported = true;
    complete = false;
  }
  return complete;
}

int reset_guarded_file(guarded_file& f) {
  check_guard(f);
  if (f.fp) finish_stream(f);
  make_closed(f);
  return 0;
}

namespace {

// The name a batch run writes a file under: the run prefix goes on the file
// name, not on a folder in front of it.
std::string with_run_prefix(const std::string& name) {
  std::string_view base = file_part(name);
  return name.substr(0, name.size() - base.size()) + run_prefix() + std::string(base);
}

}  // namespace

std::string run_prefix() {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%04d_", process.run_number);
  return prefix;
}

namespace {

// The output sub-folder below the project folder that the folder search
// tries first: the OUTPUT_FOLDER as named, or the part of its path below
// the project folder when the card gives its path in the project folder.
std::string output_subfolder_of(std::string_view folder, std::string_view project_folder) {
  if (project_folder.empty() || folder.find(project_folder) == std::string_view::npos) return std::string(folder);
  return std::string(folder.substr(std::min(project_folder.size(), folder.size())));
}

// The first place the folder search tries for a relative name: the
// project folder's output sub-folder (the project folder itself without
// one).
std::string first_place_of(const std::string& name) {
  const std::string_view project = process.project_dir.view();
  return std::string(project) + output_subfolder_of(process.output_folder.view(), project) + name;
}

// Whether the outputs of the run go under their names from the working
// folder, the output sub-folder `sub` being one the project names that was
// not there when it was set (process.output_folder_there).
bool outputs_in_working_folder(std::string_view sub) { return !sub.empty() && !process.output_folder_there; }

// Looks once at whether the OUTPUT_FOLDER folder is there, as its card or
// the project folder is set: the run's outputs go into it when it is, and
// all of them under their names from the working folder when it is not,
// whatever folders the run makes after.
void look_at_output_folder() {
  const std::string_view project = process.project_dir.view();
  const std::string sub = output_subfolder_of(process.output_folder.view(), project);
  std::error_code ec;
  process.output_folder_there = sub.empty() || std::filesystem::is_directory(os_path(std::string(project) + sub), ec);
}

// Whether the folder a path's file stands in is there ("" is the working
// folder).
bool folder_is_there(const std::string& path) {
  const std::string folder = folder_of(path);
  std::error_code ec;
  return folder.empty() || std::filesystem::is_directory(os_path(folder), ec);
}

}  // namespace

std::string output_path_of(std::string_view name_in) {
  std::string name(strip_quotes_view(name_in));
  if (name.empty()) return name;
  if (process.multi_run_mode) name = with_run_prefix(name);
  if (is_absolute_path(name)) return os_path(name);
  // As resolve_file_path finds it: under its own name from the working
  // folder when the OUTPUT_FOLDER folder was not there; else in the project
  // folder's output sub-folder when the file's folder is there; else under
  // its own name from the working folder when its folder is there; else
  // where the folders of the first are made.
  if (outputs_in_working_folder(output_subfolder_of(process.output_folder.view(), process.project_dir.view())))
    return os_path(name);
  const std::string first = first_place_of(name);
  if (folder_is_there(first) || !folder_is_there(name)) return os_path(first);
  return os_path(name);
}

std::string input_path_of(std::string_view name_in) {
  const std::string name(strip_quotes_view(name_in));
  if (name.empty()) return name;
  // As resolve_file_path finds it: under its own name from the working
  // folder, else in the project folder's output sub-folder.
  std::error_code ec;
  if (std::filesystem::exists(os_path(name), ec)) return os_path(name);
  return os_path(first_place_of(name));
}

bool output_names_folder(std::string_view name_in, std::string& folder) {
  folder = output_path_of(name_in);
  if (folder.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
}

void stop_on_unmade_output(std::string_view card, std::string_view name, std::string_view takes,
                           std::string_view lost) {
  const std::string who(card), file(name);
  std::string folder;
  if (output_names_folder(name, folder)) {
    const std::string where = folder == file ? std::string() : " (" + folder + ")";
    std::printf("Error: %s names the folder %s%s: the card takes the file %s. Name a file.\n", who.c_str(),
                file.c_str(), where.c_str(), std::string(takes).c_str());
  } else {
    std::printf("Error: %s names the file %s, which cannot be written: %s.\n", who.c_str(), file.c_str(),
                std::string(lost).c_str());
  }
  set_error(own_message_code);
  process.error_block.stop = 1;
}

std::string get_run_filename(std::string_view name_in, const char* mode) {
  std::string name(strip_quotes_view(name_in));
  if (name.empty()) return std::string();
  std::string out;
  const bool writing = is_write_mode(mode);
  if (process.multi_run_mode && writing) {
    std::string prefixed = with_run_prefix(name);
    std::string_view folder =
        process.output_folder_set ? process.output_folder.view() : std::string_view();
    if (!resolve_file_path(process.project_dir.view(), folder, prefixed, mode, true, out))
      std::printf("Error getting new filename from %s\n", prefixed.c_str());
    return out;
  }
  if (!resolve_file_path(process.project_dir.view(), process.output_folder.view(), name, mode,
                         writing, out))
    std::printf("Error getting new filename from %s\n", name.c_str());
  return out;
}

bool resolve_file_path(std::string_view project_folder, std::string_view folder,
                       std::string_view name, const char* mode, bool for_writing,
                       std::string& out_path) {
  const std::string proj(project_folder);
  const std::string nm(name);
  const std::string sub = output_subfolder_of(folder, project_folder);
  if (for_writing) {
    // An output in a folder that is not there yet: the folders are made, as
    // the file itself is (beside the project, from the working folder when
    // the OUTPUT_FOLDER folder was not there, or where an absolute name
    // puts it).
    if (is_absolute_path(nm) || outputs_in_working_folder(sub)) {
      out_path = nm;
      if (probe(nm, mode)) return true;
      const std::string parent = folder_of(nm);
      return !parent.empty() && make_folders(parent) && probe(nm, mode);
    }
    std::string c1 = proj + sub + nm;
    if (probe(c1, mode)) return out_path = c1, true;
    if (probe(nm, mode)) return out_path = nm, true;
    const std::string parent = folder_of(c1);
    if (!parent.empty() && make_folders(parent) && probe(c1, mode)) return out_path = c1, true;
    std::string c3 = proj + nm;
    out_path = c3;
    return probe(c3, mode);
  }
  if (probe(nm, mode)) return out_path = nm, true;
  std::string c2 = proj + sub + nm;
  out_path = c2;
  return probe(c2, mode);
}

void set_output_folder(std::string_view path) {
  std::string p(path);
  append_sep(p);
  if (!process.output_folder.assign(p)) {
    std::printf("Error: output folder name too long: %s\n", p.c_str());
    return;
  }
  process.output_folder_set = 1;
  look_at_output_folder();
}

bool set_project_folder(std::string_view path) {
  std::string p(path);
  if (p.empty()) return true;
  append_sep(p);
  // A relative project folder is made absolute now, so that it keeps
  // naming the same place.
  if (!is_path_sep(p.front()) && !(p.size() > 1 && p[1] == ':')) p = current_folder() + p;
  if (process.project_dir.assign(p)) {
    if (process.output_folder_set) look_at_output_folder();
    return true;
  }
  std::printf("Error: the project folder name is longer than %zu characters: %s\n",
              process.project_dir.capacity - 1, p.c_str());
  return false;
}

int msg_printf(const char* format, ...) {
  if (process.super_quiet_on) return 0;
  va_list ap;
  va_start(ap, format);
  int n = std::vprintf(format, ap);
  va_end(ap);
  return n;
}

}  // namespace nivra
