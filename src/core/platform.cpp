/*
 * Implements the host side of the platform layer on POSIX. Every path passes through os_path,
 * which turns each '\' into '/' before any system call. The file helpers answer with a bool, or
 * with 0 or the errno reason. folders_held opens the named folders, sorts them by device and
 * inode, and takes a non-blocking exclusive lock on each in that order. While another holder has a
 * folder, it looks again every 20 ms until it gets the lock or finds a stop signal pending, and
 * the destructor lets the folders go in reverse order. stop_signals_held and pass_stop_signals_on
 * block the four stop signals that stop_signals lists, so they wait for the one thread that holds
 * them.
 */
#include "core/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include "core/console_record.h"

extern char** environ;

namespace nivra {

std::string os_path(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool make_folder(std::string_view path) {
  std::string p = os_path(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  return ::mkdir(p.c_str(), 0777) == 0;
}

bool make_folders(std::string_view path) {
  const std::string p = os_path(path);
  if (p.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  // Success means a directory exists afterwards, so a folder that was already there also gives
  // true.
  return std::filesystem::is_directory(p, ec);
}

bool is_absolute_path(std::string_view path) {
  // Any character followed by ':' counts as a drive, so "1:x" is absolute too.
  return (!path.empty() && is_path_sep(path.front())) || (path.size() > 1 && path[1] == ':');
}

std::string current_folder() {
  std::string buf(4096, '\0');
  if (!::getcwd(buf.data(), buf.size())) return std::string();
  // Trims the buffer to the end of the text getcwd wrote.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  if (buf.empty() || buf.back() != '/') buf.push_back('/');
  return buf;
}

bool remove_file(std::string_view path) {
  std::string p = os_path(path);
  return std::remove(p.c_str()) == 0;
}

std::string folder_of(std::string_view path) {
  size_t k = path.find_last_of("\\/");
  if (k == std::string_view::npos) return std::string();
  return std::string(path.substr(0, k + 1));
}

std::string_view file_part(std::string_view path) {
  size_t k = path.find_last_of("\\/");
  return k == std::string_view::npos ? path : path.substr(k + 1);
}

int run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<std::string> args;
  args.reserve(argv.size());
  args.push_back(os_path(argv[0]));
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i]);
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // Flushes every stdio stream first, so output buffered by this process comes before the child's
  // output.
  std::fflush(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) return -1;
  int status = 0;
  // A wait cut short by a signal is retried; any other failure gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal gives -1, the same as one that could not be started.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

int replace_file(std::string_view from, std::string_view to) {
  const std::string a = os_path(from), b = os_path(to);
  // If errno is 0 the answer falls back to EIO, so a failure never reads as success.
  return std::rename(a.c_str(), b.c_str()) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

std::FILE* create_file_exclusively(std::string_view path, int& failure) {
  const std::string p = os_path(path);
  // O_EXCL makes the open fail with EEXIST when the name exists, so only one caller creates the
  // file.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    failure = errno != 0 ? errno : EIO;
    return nullptr;
  }
  std::FILE* fp = ::fdopen(fd, "w");
  // If the stream cannot be made, the descriptor is closed and the new empty file is removed.
  if (!fp) {
    failure = errno != 0 ? errno : EIO;
    ::close(fd);
    ::unlink(p.c_str());
    return nullptr;
  }
  failure = 0;
  return fp;
}

int link_file(std::string_view from, std::string_view to) {
  const std::string a = os_path(from), b = os_path(to);
  return ::link(a.c_str(), b.c_str()) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
  return set;
}

// Whether a stop signal waits to be delivered (held on this thread, or on
// the process while every thread holds it).
bool stop_signal_pending() {
  sigset_t pending;
  // If sigpending fails, no signal counts as pending and the wait goes on.
  if (::sigpending(&pending) != 0) return false;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    if (sigismember(&pending, s) == 1) return true;
  return false;
}

// How often a run waiting for a folder held by another looks again.
constexpr long lock_look_ns = 20'000'000;

}  // namespace

folders_held::lock_answer folders_held::take_lock(int fd, const std::string& name) const {
  int r;
  do r = lock_(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r == 0) return lock_answer::taken;
  // Any error other than EWOULDBLOCK, such as a file system that cannot lock, gives none, and the
  // caller closes that folder unheld.
  if (errno != EWOULDBLOCK) return lock_answer::none;
  // Another holder has the folder: the run says what it waits for, and
  // looks again until the holder lets go or a stop signal comes (the
  // signals are held while a set is put in place, so the wait looks for
  // one pending rather than sleeping in flock, deaf to it).
  std::printf("Waiting for the folder %s: another run holds it locked while it puts its files in place "
              "(a stop signal ends this run, the files there left as they were).\n",
              name.c_str());
  console_flush();
  for (;;) {
    // The signals are looked for before each pause, so a signal already pending stops the run
    // within one pause.
    if (stop_signal_pending()) return lock_answer::stopped;
    const timespec pause{0, lock_look_ns};
    ::nanosleep(&pause, nullptr);
    do r = lock_(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r == 0) return lock_answer::taken;
    if (errno != EWOULDBLOCK) return lock_answer::none;
  }
}

folders_held::folders_held(const std::vector<std::string>& folders) : folders_held(folders, ::flock) {}

folders_held::folders_held(const std::vector<std::string>& folders, lock_call lock) : lock_(std::move(lock)) {
  struct folder {
    int fd;
    dev_t dev;
    ino_t ino;
    std::string name;
  };
  std::vector<folder> open;
  for (const std::string& name : folders) {
    // An empty name stands for the working folder; the message then names that folder by its full
    // path.
    const std::string p = os_path(name.empty() ? std::string_view(".") : std::string_view(name));
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or examined is skipped and not held.
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      continue;
    }
    open.push_back({fd, st.st_dev, st.st_ino, name.empty() ? current_folder() : name});
  }
  // One order for every holder: by the folder itself, not by its name.
  std::sort(open.begin(), open.end(),
            [](const folder& a, const folder& b) { return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino; });
  for (std::size_t i = 0; i < open.size(); ++i) {
    // Two names for one folder sort next to each other. The second descriptor is closed without a
    // lock, because a second open description of the folder would conflict with the first and wait
    // on itself.
    const bool again = i > 0 && open[i].dev == open[i - 1].dev && open[i].ino == open[i - 1].ino;
    // After a stop, each remaining descriptor is closed without trying its lock.
    if (!again && !stopped_) {
      const lock_answer answer = take_lock(open[i].fd, open[i].name);
      if (answer == lock_answer::taken) {
        held_.push_back(open[i].fd);
        continue;
      }
      stopped_ = answer == lock_answer::stopped;
    }
    ::close(open[i].fd);
  }
  // A stop lets go of every folder already taken, in reverse order, so stopped() means none is
  // held.
  if (stopped_) {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      lock_(*it, LOCK_UN);
      ::close(*it);
    }
    held_.clear();
  }
}

folders_held::~folders_held() {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    lock_(*it, LOCK_UN);
    ::close(*it);
  }
}

void copy_permissions(std::string_view from, std::string_view to) {
  struct stat st {};
  const std::string a = os_path(from), b = os_path(to);
  if (::stat(a.c_str(), &st) == 0) ::chmod(b.c_str(), st.st_mode & 07777);
}

stop_signals_held::stop_signals_held() {
  const sigset_t set = stop_signals();
  // saved_ keeps the previous mask; restoring it in the destructor delivers any stop signal that
  // came meanwhile.
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

stop_signals_held::~stop_signals_held() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void pass_stop_signals_on() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool writes_regular_file(std::FILE* fp) {
  const int fd = fp ? fileno(fp) : -1;
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int likely_write_failure(std::FILE* fp) {
  const int fd = fp ? fileno(fp) : -1;
  if (fd < 0) return 0;
  struct stat st {};
  rlimit limit{};
  // The file size is compared with the soft size limit: with a limit of 1048576 and a file of
  // 1048576 bytes, the answer is EFBIG.
  if (::fstat(fd, &st) == 0 && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      st.st_size >= 0 && static_cast<rlim_t>(st.st_size) >= limit.rlim_cur)
    return EFBIG;
  struct statvfs fs {};
  // f_bavail counts the blocks free to unprivileged processes; at 0 the answer is ENOSPC.
  if (::fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0) return ENOSPC;
  return 0;
}

}  // namespace nivra
