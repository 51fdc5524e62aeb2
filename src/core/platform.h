// Thin layer over the operating system: paths, folders, wall-clock time and
// starting programs. Project files may write folders with '\' or '/'; inside
// the model folders keep a trailing backslash and every path is converted
// to the host's form only when it reaches the operating system.
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <chrono>

namespace nivra {

// Separator used inside the model for folders it builds (project folder,
// output folder). Both '\' and '/' are accepted on input.
inline constexpr char folder_sep = '\\';

inline bool is_path_sep(char c) { return c == '\\' || c == '/'; }

// The path as the host wants it: every '\' becomes '/'.
std::string os_path(std::string_view path);

// Makes one folder (the last element of the path). True on success.
bool make_folder(std::string_view path);

// Makes every folder of the path that is missing. True when the folder
// exists afterwards.
bool make_folders(std::string_view path);

// True for a path from the root ("/data", "\\data") or a drive ("C:...").
bool is_absolute_path(std::string_view path);

// The process's working directory, ending in a separator.
std::string current_folder();

// Removes a file; true when it is gone.
bool remove_file(std::string_view path);

// Puts the file `from` in the place of `to` in one step (a file of that
// name is replaced; both in one folder): 0, or the system's reason.
int replace_file(std::string_view from, std::string_view to);

// Makes the file `path` and opens it to write, only when no file of that
// name is there (made exclusively: two callers never share it). Null with
// `failure` the system's reason (EEXIST when a file of the name is there).
std::FILE* create_file_exclusively(std::string_view path, int& failure);

// Gives the file `from` a second name `to` in its folder (a hard link),
// only when no file of that name is there: 0, or the system's reason.
int link_file(std::string_view from, std::string_view to);

// While it lives, the folders named are held against every other holder
// of the same folders (an advisory lock on each, taken in one order, so
// that two holders never wait on each other). A folder whose file system
// takes no such lock is not held. A folder another holds is waited for,
// the console told so ("Waiting for the folder ...: another run holds
// it ..."), until the other lets go or a stop signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) comes, held (stop_signals_held) or not: then the
// folders are let go and stopped() is true.
class folders_held {
 public:
  // How a folder's open descriptor is locked and let go, as flock(2) is:
  // 0, or -1 with the reason in errno (EWOULDBLOCK: another holds it).
  using lock_call = std::function<int(int fd, int operation)>;

  explicit folders_held(const std::vector<std::string>& folders);
  // The same with `lock` in the place of flock(2).
  folders_held(const std::vector<std::string>& folders, lock_call lock);
  ~folders_held();
  folders_held(const folders_held&) = delete;
  folders_held& operator=(const folders_held&) = delete;

  // A stop signal came while a folder was waited for: none is held.
  bool stopped() const { return stopped_; }

 private:
  enum class lock_answer { taken, none, stopped };
  lock_answer take_lock(int fd, const std::string& name) const;
  lock_call lock_;
  std::vector<int> held_;
  bool stopped_ = false;
};

// The permissions of the file `from` given to the file `to` (a file
// written anew in the place of another keeps its permissions); nothing
// when `from` is not there.
void copy_permissions(std::string_view from, std::string_view to);

// While it lives, the signals by which a program is stopped from outside
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) wait on the thread that made it; one
// that came meanwhile is delivered when it ends. What the thread does in
// between is not cut off halfway. The other threads of the process must not
// take those signals (pass_stop_signals_on).
class stop_signals_held {
 public:
  stop_signals_held();
  ~stop_signals_held();
  stop_signals_held(const stop_signals_held&) = delete;
  stop_signals_held& operator=(const stop_signals_held&) = delete;

 private:
  sigset_t saved_;
};

// The calling thread never takes the stop signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT): they go to a thread that does, the one that runs the model.
void pass_stop_signals_on();

// Whether the open stream writes a regular file (judged by the file it
// has open, not by its name): false for a pipe, a FIFO, a device or a
// closed stream.
bool writes_regular_file(std::FILE* fp);

// Why writes to an open file fail when the stream no longer holds the
// system's answer: EFBIG when the file has reached the process's file-size
// limit, ENOSPC when its file system has no block left; 0 when neither.
int likely_write_failure(std::FILE* fp);

// The folder part of a path, with its trailing separator ("" when none).
std::string folder_of(std::string_view path);

// The file-name part of a path (after the last separator).
std::string_view file_part(std::string_view path);

// Starts a program with its arguments (no command shell between) and waits
// for it. Returns its exit status, or -1 when it could not be started.
int run_program(const std::vector<std::string>& argv);

// Wall-clock stopwatch for run times.
class wall_timer {
 public:
  wall_timer() : start_(std::chrono::steady_clock::now()) {}
  void restart() { start_ = std::chrono::steady_clock::now(); }
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace nivra
