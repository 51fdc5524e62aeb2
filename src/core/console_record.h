// What the console showed while a run was under way. A run's console
// (stdout and stderr) passes through a console_record for the run's life:
// every byte goes on to the console as before, and the record keeps the
// text written since its last mark. The writers that put a line into the
// run summary too mark the record after it, so that what it keeps when a
// run stops on an error is what the console shows and the summary lacks:
// the error's message, which the driver copies into the summary's last
// lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace nivra {

class console_record {
 public:
  // Records while alive; does nothing when another record is active or the
  // streams cannot be made.
  console_record();
  ~console_record();
  console_record(const console_record&) = delete;
  console_record& operator=(const console_record&) = delete;

  bool active() const { return tee_out_ != nullptr; }
  // Forgets what was recorded so far.
  void mark();
  // The text written since the last mark: at most its last `most_kept`
  // characters, from the start of a line.
  std::string since_mark() const;

  static constexpr std::size_t most_kept = 8192;

  // Sends what the console's own streams hold on to the console.
  void flush();

 private:
  struct sink {
    console_record* record;
    std::FILE* to;
  };
  static long write_to(void* cookie, const char* data, std::size_t size);
  void keep(const char* data, std::size_t size);

  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  std::FILE* tee_out_ = nullptr;
  std::FILE* tee_err_ = nullptr;
  sink out_sink_{this, nullptr};
  sink err_sink_{this, nullptr};
  mutable std::mutex lock_;
  std::string text_;
};

// Marks the active record of the process, if any: the text written so far
// is in the run summary too.
void console_mark();

// The active record's text since its last mark ("" without a record).
std::string console_since_mark();

// Sends what the console (stdout, stderr) holds in its buffers on to it,
// through the active record when there is one: a line that must reach the
// console before the process waits or a signal ends it.
void console_flush();

}  // namespace nivra
