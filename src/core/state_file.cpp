/*
 * Reads the companion files of hot-starts card by card and decides where a companion is written.
 * `state_file_reader` walks the file through `next`, which skips blank and comment lines and
 * counts every line read, so messages carry the file's own line number. Each check (`header`,
 * `expect`, `ends`, `finish`, `once`) prints a message naming the kind, file and line, then calls
 * `stop`, which raises the run's error and returns false so callers can return its result
 * directly.
 */
#include "core/state_file.h"

#include <cstdio>
#include <filesystem>

#include "core/errors.h"
#include "core/guarded_file.h"

namespace nivra {

bool writes_to_device(std::string_view name) {
  const std::string path = output_path_of(name);
  if (path.empty()) return false;
  // What the file is, its links followed, not the folder it stands in: a
  // plain file under /dev/shm is a file, /dev/stdout is the console's
  // terminal or pipe, or the file the console goes to.
  namespace fs = std::filesystem;
  std::error_code ec;
  // The `error_code` form does not throw: a missing file sets `ec` and gives false.
  const fs::file_status status = fs::status(path, ec);
  return !ec && (fs::is_character_file(status) || fs::is_block_file(status) || fs::is_fifo(status) ||
                 fs::is_socket(status));
}

// A plain file `a.hot` gets `a.hot.state`; `/dev/null` gets `/dev/null` itself.
std::string written_companion_name(std::string_view file) {
  return writes_to_device(file) ? std::string(file) : companion_name(file);
}

state_file_reader::state_file_reader(guarded_file& f, const char* kind) : f_(f), kind_(kind), name_(f.name.str()) {}

bool state_file_reader::next() {
  while (read_line(line_, f_)) {
    ++n_;
    if (!next_token(line_, word_)) continue;
    // A line whose first word begins with # is a comment.
    if (word_[0] == '#') continue;
    return true;
  }
  return false;
}

bool state_file_reader::header(const char* word) {
  // The header card must also carry nothing after its word.
  if (next() && word_ == word) return ends();
  std::fprintf(stderr, "Error: %s %s does not begin with %s.\n", kind_, name_.c_str(), word);
  return stop();
}

bool state_file_reader::expect(const char* card) {
  if (next() && word_ == card) return true;
  std::fprintf(stderr, "Error: %s %s has no %s line where line %d stands.\n", kind_, name_.c_str(), card, n_);
  return stop();
}

bool state_file_reader::ends() {
  card_numbers num = numbers();
  if (num.at_end()) return true;
  return fail("holds more values than its card takes");
}

bool state_file_reader::finish(bool ended) {
  if (!ended) {
    std::fprintf(stderr, "Error: %s %s ends at line %d without its END line: the file is cut short.\n", kind_,
                 name_.c_str(), n_);
    return stop();
  }
  // Blank and comment lines after END pass, since `next` skips them; any card fails.
  if (next()) return fail("follows the END line");
  return true;
}

bool state_file_reader::fail(const char* what) {
  std::fprintf(stderr, "Error: line %d of %s %s %s.\n", n_, kind_, name_.c_str(), what);
  return stop();
}

bool state_file_reader::once(bool& given) {
  if (given) {
    const std::string what = "gives " + word_ + " a second time";
    return fail(what.c_str());
  }
  given = true;
  return true;
}

bool state_file_reader::stop() {
  set_error(own_message_code);
  report_error();
  return false;
}

}  // namespace nivra
