// Files that take the place of others only once every one of them is
// whole: the hot-starts a run leaves for the next one. Each is written under
// a temporary name of its own beside the file it replaces (its name with
// ".writing." and a part drawn at random, made only where no file of that
// name is there, so that no two files, of one set or of two runs, share a
// temporary; beside the file a link names, the link kept). When all of them
// are written, flushed and closed without a failure, each temporary is
// renamed over its file, the folders held against another set put in place
// at the same time and each earlier file kept under a second name
// (".before." and a part drawn at random) until the last is in place: a
// rename that fails puts the earlier files back, so the set is put in place
// whole or not at all. A set given up (a file that could not be made or
// written, or the run failed before the set was complete) has its
// temporaries removed and leaves the files of those names as they were. A
// device or a pipe named for a file (/dev/null) cannot be replaced and is
// written as it stands. While a set lives the stop signals wait
// (stop_signals_held, core/platform.h): a run stopped from outside as it
// writes its set stops once the set is in place or given up, never with
// half of it written. A set whose folder another run holds while it puts
// its own set in place waits for it, saying so on the console; a stop
// signal then gives the set up (folders_held, core/platform.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded_file.h"
#include "core/platform.h"

namespace nivra {

// What a temporary's name adds to the name of the file it replaces, before
// its part drawn at random; and what the name of an earlier file kept while
// the set is put in place adds.
inline constexpr std::string_view staged_mark = ".writing.";
inline constexpr std::string_view kept_mark = ".before.";

class staged_files {
 public:
  staged_files() = default;
  // Gives the set up when it was not put in place; the console's lines
  // reach it before a stop signal held meanwhile is delivered.
  ~staged_files();
  staged_files(const staged_files&) = delete;
  staged_files& operator=(const staged_files&) = delete;

  // Opens a file to be written in the place of `name`, found as any written
  // file is (the run prefix, the output folder: core/guarded_file.h, whose
  // search may make the file, empty): the stream writes the temporary
  // beside it. The handle is the set's until put_in_place or give_up; it
  // bears the path of the file it replaces, so that a failed write is named
  // under that. Null when the file or the temporary cannot be made or a
  // folder stands in the file's place.
  guarded_file* open(std::string_view name);

  // Closes every file of the set, a failed write named as any close names
  // it (core/guarded_file.h), and when each was written whole puts each in
  // the place of its file, the permissions of a file it replaces kept. A
  // file that cannot be put in place is named on the error stream with the
  // system's reason and counted among the files the run could not write
  // (process.write_failures), code 4000 left when no other error waits.
  // True when every file is in place; otherwise the files of the set's
  // names are as they were before (those already replaced put back, but
  // for one whose earlier file could not be given back: files_left_new)
  // and the temporaries are removed. A stop signal that comes while the
  // set waits for a folder another holds (folders_held) gives the set up
  // (false; the error stream says so).
  bool put_in_place();

  // Closes the files of the set and removes their temporaries: the files
  // they would have replaced are left as they were (an empty one, which the
  // search for the file's folder may have made, is removed).
  void give_up();

  bool empty() const { return files_.empty(); }

  // A file of the set that was put in place and whose earlier file could
  // not be given back when the rest of the set failed: it holds the new
  // file, the earlier one is kept beside it under its second name.
  struct left_new {
    std::string place;  // the file, which holds the new one
    std::string kept;   // the earlier file's second name
  };
  // Such files of the last put_in_place (none when the set was put in place
  // whole, or every earlier file was given back).
  const std::vector<left_new>& files_left_new() const { return left_new_; }

 private:
  struct staged {
    guarded_file file;
    std::string temporary;  // "" once in place, and for a device or a pipe
    std::string kept;       // the earlier file's second name while the set is put in place
    std::string place;      // the file the temporary replaces (a link followed)
    bool empty = false;     // the file was empty when the set opened it
    bool replaced = false;  // the temporary has taken the file's place
  };
  // The files already replaced given back their earlier ones (kept beside
  // them), or removed where there was none.
  void put_back();
  stop_signals_held held_;  // released last, once every temporary is gone
  std::vector<std::unique_ptr<staged>> files_;
  std::vector<left_new> left_new_;
};

}  // namespace nivra
