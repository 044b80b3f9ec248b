// Naming and opening the two files of a conversion. The destination is written to a temporary
// file beside it, which takes the destination's place only when the conversion has succeeded:
// a failed conversion leaves an existing file as it was, and a source may name the same file
// as its destination.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sheet/byte_stream.h"
#include "sheet/error.h"
#include "console/console.h"
#include "console/option.h"

namespace conv::files {

// Completes `name` with `extension` (".CSV"): appended when the name has no point at all; a
// name that ends in its first point loses it; otherwise the name stays as typed.
void EXT_ARQ(std::string& name, std::string_view extension);

// `path` when it exists; otherwise the one file of its folder whose name is the same but for
// case, if there is exactly one; otherwise `path`.
std::string find_ignoring_case(const std::string& path);

// What went wrong in opening or putting in place the files of a conversion, for the caller to
// tell in its own words; `error` is the errno of the failed call, where there was one.
enum class FileFault : std::uint8_t {
  kNone,
  kSourceMissing,  // the source cannot be opened for reading, or is a folder
  kNotReplaced,    // the destination exists and the caller chose to keep it
  kDestination,    // the destination cannot be created, written or put in place
};
struct [[nodiscard]] FileStatus {
  FileFault fault = FileFault::kNone;
  int error = 0;
  bool ok() const { return fault == FileFault::kNone; }
  explicit operator bool() const { return ok(); }
};

// The two files of one conversion. Without a console: open_source, open_destination, the
// conversion on ARQ_FTE and ARQ_DST, then commit or abandon; nothing is shown. ABREARQ is the
// menu's dialogue over the same calls.
//
// A regular destination is written to a file without a name in its folder (O_TMPFILE), which
// gets the destination's name only when commit has written all of it: linked to that name when
// nothing has it yet, otherwise linked to a short temporary name and renamed over the old file,
// whose mode, owner and group it takes where it can. So a failed or interrupted conversion,
// even one killed outright, leaves an existing file as it was and no file beside it. Where the
// folder's file system refuses a file without a name (or /proc, through which it is named, is
// missing), a named one takes its place (".NAME.XXXXXX",
// the name cut so that it keeps within the file system's limit); it is removed at abandon, at
// exit() and at SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE, and only a kill that cannot be
// caught leaves it. A destination that exists but is no regular file (a device, a fifo) is
// opened for writing and written directly; a folder is refused, and so is a file that the
// kernel would not let the user open for writing.
// Where the command line is stricter than the menu's dialogue, which keeps its own rules.
struct DestinationRules {
  // A link that leads nowhere is a name taken, as any other: replaced only when
  // replace_existing says so.
  bool dangling_link_taken = false;
  // A name that nothing had at the start but something has at commit is kept unless
  // `replace_taken_meanwhile`: commit gives kNotReplaced and drops the new file.
  bool keep_name_taken_meanwhile = false;
  bool replace_taken_meanwhile = false;
  // Once set, the files' streams fail at their next block: the conversion is to be abandoned.
  const std::atomic<bool>* stop = nullptr;
};

class Files {
 public:
  Files() = default;
  explicit Files(const DestinationRules& rules) : rules_(rules) {}
  ~Files();  // an open conversion that was never committed is abandoned
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Opens `path` for reading, exactly as named.
  FileStatus open_source(const std::string& path);
  // Prepares the destination `path` (a link is followed); once the source is open. When it
  // exists, `replace_existing` is asked first (without ever opening the file): false gives
  // kNotReplaced. On any failure the source is closed again and nothing is created.
  FileStatus open_destination(const std::string& path, const std::function<bool()>& replace_existing);

  // Opens the source and a temporary destination, with the dialogue's messages. 1: both open.
  // 0: reported, nothing open, nothing created. A name that does not exist as typed finds the
  // file it names in another case (DADOS.CSV finds dados.csv). The console's output is written
  // out before the conversion first takes a stream, so that its working message is seen while
  // it works.
  int ABREARQ(console::Console& con, const std::string& source, const std::string& destination);

  sheet::ByteSource& ARQ_FTE() {
    show_screen();
    return *source_;
  }
  sheet::ByteSink& ARQ_DST() {
    show_screen();
    return *sink_;
  }
  bool is_open() const { return source_file_ != nullptr; }
  // The source could not be read to its end (an I/O error, not the end of the file).
  bool source_failed() const;
  // The errno of the destination's first failed write, while it is open; 0 when none failed.
  int destination_error() const { return sink_ ? sink_->error() : 0; }

  // Closes both; the destination takes its place only when everything was written. A failure
  // (disk full, I/O error) leaves no temporary file and the destination as it was; so does
  // kNotReplaced, under keep_name_taken_meanwhile.
  FileStatus commit();
  // Closes both and removes the temporary file.
  void abandon();

 private:
  void close_source();
  bool close_destination();  // false: closing the destination failed
  bool take_destination(int fd);
  void show_screen() {
    if (screen_ != nullptr) screen_->flush();
    screen_ = nullptr;
  }
  FileStatus put_in_place();

  DestinationRules rules_;
  std::FILE* source_file_ = nullptr;
  std::FILE* temp_file_ = nullptr;
  std::optional<sheet::FileSource> source_;
  std::optional<sheet::FileSink> sink_;
  console::Console* screen_ = nullptr;  // written out before the first stream is taken
  std::string final_path_;     // where the destination ends up
  std::string final_name_;     // its name in `folder_fd_`
  std::string temp_name_;      // a named temporary file in `folder_fd_`, while there is one
  int folder_fd_ = -1;
  int removal_slot_ = -1;      // the named temporary file's entry for the fatal signals
  bool unnamed_ = false;       // the destination is a file without a name until commit
  bool direct_ = false;        // the destination is written where it is (a device, a fifo)
  bool existed_ = false;
};

// Shows a failure on the status row: bell, the text padded to `width`, one key.
void report_failure(console::Console& con, std::string_view text, std::size_t width);

// How each menu dialogue opens: the option's extensions given to names that have none, both
// files opened (ABREARQ), then the working message on the status row. false when ABREARQ has
// reported its failure and closed what it opened.
bool open_for_option(console::Console& con, Files& files, const console::Option& option, std::string& source,
                     std::string& destination);

// The report of a source that could not be read to its end: the message on the status row,
// both files closed, the destination as it was. Always 0.
int report_unreadable_source(console::Console& con, Files& files);

// The report of a native source that an export could not read: not a native sheet, ended
// before its last cell, or unreadable. Both files are closed, the destination as it was.
// Always 0.
int report_native_source(console::Console& con, Files& files, const std::string& source, sheet::Fault fault);

}  // namespace conv::files
