// Guarded file handles. Every file the model reads or writes is held in a
// guarded_file that keeps the stream with a guard copy, the path actually
// opened and the open mode. Names go through get_run_filename, which adds
// the run prefix "%04d_" to written files in multi-run mode and searches the
// output and project folders.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <span>
#include <string_view>

#include "core/text.h"

namespace nivra {

inline constexpr std::size_t file_name_width = 1024;

class guarded_file {
 public:
  guarded_file() = default;
  ~guarded_file();
  guarded_file(const guarded_file&) = delete;
  guarded_file& operator=(const guarded_file&) = delete;
  guarded_file(guarded_file&& o) noexcept;
  guarded_file& operator=(guarded_file&& o) noexcept;

  bool is_open() const { return fp != nullptr; }

  std::FILE* fp = nullptr;
  std::FILE* fp_guard = nullptr;   // copy of fp; a difference means the handle is damaged
  fixed_text<file_name_width> name;  // the resolved path that was opened
  fixed_text<6> mode;
  bool failure_reported = false;   // a failed write was named before the close
};

// Opens name in mode after resolving it; true on success. An open handle is
// closed first (with a warning).
bool open_guarded_file(guarded_file& f, std::string_view name, const char* mode);

// Opens an input file for reading: open_guarded_file in mode "r", after
// which the file must be a regular file (not a folder or a device), hold
// something besides blanks and be text (no zero byte or other control
// character but tab, line feed, carriage return, form feed and vertical
// tab within its first 4096 bytes). A file that opens but is refused is
// named with the reason on the console, closed, and sets refused when given;
// false then, and when the file cannot be opened.
bool open_input_file(guarded_file& f, std::string_view name, bool* refused = nullptr);

// An input that need not be there (the companion of a hot-start written
// before companions were): opened as open_input_file when a file of that
// name is found, false without a word when none is.
bool open_optional_input(guarded_file& f, std::string_view name, bool* refused = nullptr);

// Opens a record a search keeps over its trials (a cost or observation
// log, a results table) as open_guarded_file does; one that cannot be
// opened is a record lost: the file is named on the error stream with the
// system's reason and counted among the files the run could not write
// (process.write_failures), so the search ends as a failure. False then.
bool open_record_file(guarded_file& f, std::string_view name, const char* mode);

// Closes an open handle; a closed handle is left alone. A file written
// through the handle is flushed first: when a write to it failed (its
// stream's error flag, the flush or the close), the file is incomplete, and
// the close names it with the system's reason ("No space left on device")
// on the error stream, counts it in process.write_failures and, when no
// other error is waiting, leaves code 4000 in the error block so that the
// error test after the step stops the run. False then; true otherwise.
bool close_guarded_file(guarded_file& f);

// Whether every write to the open files given has gone through so far: each
// written one is flushed, and one whose write failed is reported as its
// close would report it (named with the system's reason on the error stream,
// counted in process.write_failures, code 4000 left when no other error is
// waiting), once: its close then says no more of it. Closed handles (null
// ones too) and files only read pass.
bool writes_complete(std::span<guarded_file* const> files);

// Checks the guard, closes when open (as close_guarded_file, failed writes
// reported) and clears the handle; returns 0.
int reset_guarded_file(guarded_file& f);

// The prefix "%04d_" of the current run's number that a batch or
// calibration run puts on the names of the files it writes.
std::string run_prefix();

// The path that open_guarded_file will open for name in mode ("" when the
// name is empty).
std::string get_run_filename(std::string_view name, const char* mode);

// The path, as the host names it, where the run writes the output `name`
// (a relative name in the project folder, or in its OUTPUT_FOLDER folder
// when that is there, else from the working folder; under the run prefix
// in a batch run), as the folder search finds it, worked out without
// opening or making anything.
std::string output_path_of(std::string_view name);

// The path, as the host names it, of the file the run reads as `name` (a
// relative name from the working folder when a file of that name is there,
// else from the project folder's OUTPUT_FOLDER folder or the project
// folder), as the folder search finds it, without opening anything.
std::string input_path_of(std::string_view name);

// Whether an output's name is that of a folder standing where the run
// writes the file first (in the project folder for a relative name, under
// the run prefix in a batch run); the folder's path then, in `folder`.
bool output_names_folder(std::string_view name, std::string& folder);

// An output the run was asked for that cannot be made where the run
// writes it: `card` ("the PAV_HYDRO card", with its line where it is
// known) is named with the file, as a folder when one stands in the
// file's place ("... names the folder x: the card takes the file <takes>.
// Name a file."), else as a file that cannot be written ("... names the
// file x, which cannot be written: <lost>."). The run stops: the error
// block holds code 4000 (the text is printed) and the stop flag.
void stop_on_unmade_output(std::string_view card, std::string_view name, std::string_view takes,
                           std::string_view lost);

// The folder search: the first candidate that opens in mode wins. A file to
// be written is tried beside the project (in `folder`, the run's
// OUTPUT_FOLDER, below the project folder), then under its own name; when
// neither opens, the folders of the first are made and it is tried again,
// then the project folder itself. When the OUTPUT_FOLDER folder was not
// there as it was set (process.output_folder_there), every file written
// goes under its own name from the working folder, its folders made there;
// so does an absolute name, where it puts it. The run never makes the
// OUTPUT_FOLDER folder. A file to be read is tried under its own name,
// then in the OUTPUT_FOLDER folder (the project folder without one).
bool resolve_file_path(std::string_view project_folder, std::string_view folder,
                       std::string_view name, const char* mode, bool for_writing,
                       std::string& out_path);

// Sets the OUTPUT_FOLDER (a folder of the project folder; a path inside
// the project folder is taken as the folder below it) and looks at once at
// whether it is there (process.output_folder_there).
void set_output_folder(std::string_view path);
// Sets the folder the project's relative names are found in; a path that
// does not fit (1,024 characters with its separator, once made absolute)
// is named on the console and leaves the folder as it was: false then.
bool set_project_folder(std::string_view path);

// Console output silenced by the SUPER_QUIET card.
int msg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace nivra
