/*
 * Shows console output while keeping a copy of it: the constructor replaces stdout and stderr with
 * unbuffered cookie streams that pass each write to the saved stream and append it to a buffer,
 * and the destructor restores the saved streams. console_mark clears that buffer and
 * console_since_mark reads its tail, only while a record is installed in process.console.
 */
#include "core/console_record.h"

#include <stdio.h>  // fopencookie

#include "core/process.h"

namespace nivra {

console_record::console_record() {
  // Only one record is installed; a second stays inert, and its destructor restores nothing since
  // tee_out_ stays null.
  if (process.console) return;
  cookie_io_functions_t io{};
  io.write = [](void* c, const char* data, size_t size) -> ssize_t { return write_to(c, data, size); };
  out_ = stdout;
  err_ = stderr;
  out_sink_.to = out_;
  err_sink_.to = err_;
  // Flushing first keeps already buffered stdout text ahead of tee output.
  std::fflush(out_);
  tee_out_ = fopencookie(&out_sink_, "w", io);
  tee_err_ = tee_out_ ? fopencookie(&err_sink_, "w", io) : nullptr;
  // If either stream fails, nothing is replaced or installed.
  if (!tee_out_ || !tee_err_) {
    if (tee_out_) std::fclose(tee_out_);
    tee_out_ = tee_err_ = nullptr;
    return;
  }
  // Unbuffered: each write reaches the console's own stream at once, in
  // the order the two were written.
  std::setvbuf(tee_out_, nullptr, _IONBF, 0);
  std::setvbuf(tee_err_, nullptr, _IONBF, 0);
  stdout = tee_out_;
  stderr = tee_err_;
  process.console = this;
}

console_record::~console_record() {
  if (!tee_out_) return;
  stdout = out_;
  stderr = err_;
  std::fclose(tee_out_);
  std::fclose(tee_err_);
  if (process.console == this) process.console = nullptr;
}

long console_record::write_to(void* cookie, const char* data, std::size_t size) {
  const sink& s = *static_cast<sink*>(cookie);
  const std::size_t written = std::fwrite(data, 1, size, s.to);
  s.record->keep(data, written);
  return static_cast<long>(written);
}

void console_record::keep(const char* data, std::size_t size) {
  const std::lock_guard<std::mutex> guard(lock_);
  text_.append(data, size);
  // Cutting back to most_kept only past twice that trims at most once per most_kept characters
  // appended.
  if (text_.size() <= 2 * most_kept) return;
  text_.erase(0, text_.size() - most_kept);
}

void console_record::mark() {
  const std::lock_guard<std::mutex> guard(lock_);
  text_.clear();
}

std::string console_record::since_mark() const {
  const std::lock_guard<std::mutex> guard(lock_);
  if (text_.size() <= most_kept) return text_;
  std::size_t from = text_.size() - most_kept;
  const std::size_t line = text_.find('\n', from);
  // Starting past the first newline after the cut returns whole lines.
  if (line != std::string::npos && line + 1 < text_.size()) from = line + 1;
  return text_.substr(from);
}

void console_record::flush() {
  std::fflush(out_);
  std::fflush(err_);
}

void console_flush() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (process.console) process.console->flush();
}

void console_mark() {
  if (process.console) process.console->mark();
}

std::string console_since_mark() { return process.console ? process.console->since_mark() : std::string(); }

}  // namespace nivra
