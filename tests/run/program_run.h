// The built program run as a batch job runs it, for what only the process
// shows: its exit status and its error stream.
#pragma once

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace nivra::testing {

// Runs the program on `arguments` from the working folder; returns its
// exit status (-1 after a signal) and leaves its console and error
// stream. `limit_kib`, when given, caps the size of every file the program
// writes (the shell's ulimit -f, in POSIX 512-byte blocks). The program
// starts with the signal of the limit at its default action, which kills
// a process that does not ignore it itself.
inline int run_program(const std::string& arguments, std::string& console, std::string& errors, int limit_kib = 0) {
  std::string command = std::string(NIVRA_EXE) + " " + arguments + " 2>errors.txt";
  if (limit_kib > 0) command = "(ulimit -f " + std::to_string(2 * limit_kib) + "; exec " + command + ")";
  std::signal(SIGXFSZ, SIG_DFL);
  std::FILE* p = ::popen(command.c_str(), "r");
  console.clear();
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) console.append(buffer, n);
  const int status = ::pclose(p);
  errors = read_file("errors.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nivra::testing
