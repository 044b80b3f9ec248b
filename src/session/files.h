// Naming and opening the two files of a conversion. The destination is written to a temporary
// file beside it, which takes the destination's place only when the conversion has succeeded:
// a failed conversion leaves an existing file as it was, and a source may name the same file
// as its destination.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sheet/byte_stream.h"
#include "sheet/error.h"
#include "session/console.h"

namespace conv::session {

// Completes `name` with `extension` (".CSV"): appended when the name has no point at all; a
// name that ends in its first point loses it; otherwise the name stays as typed.
void EXT_ARQ(std::string& name, std::string_view extension);

// `path` when it exists; otherwise the one file of its folder whose name is the same but for
// case, if there is exactly one; otherwise `path`.
std::string find_ignoring_case(const std::string& path);

class Files {
 public:
  Files() = default;
  ~Files();  // an open conversion that was never committed is abandoned
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Opens the source and a temporary destination, with the dialogue's messages. 1: both open.
  // 0: reported, nothing open, nothing created. A name that does not exist as typed finds the
  // file it names in another case (DADOS.CSV finds dados.csv).
  int ABREARQ(Console& con, const std::string& source, const std::string& destination);

  sheet::ByteSource& ARQ_FTE() { return *source_; }
  sheet::ByteSink& ARQ_DST() { return *sink_; }
  bool is_open() const { return source_file_ != nullptr; }
  // The source could not be read to its end (an I/O error, not the end of the file).
  bool source_failed() const;

  // Closes both; the destination takes its place only when everything was written. false: it
  // could not be (disk full, I/O error), the temporary file is gone and the destination is as
  // it was.
  [[nodiscard]] bool commit();
  // Closes both and removes the temporary file.
  void abandon();

 private:
  void close_source();
  std::FILE* source_file_ = nullptr;
  std::FILE* temp_file_ = nullptr;
  std::optional<sheet::FileSource> source_;
  std::optional<sheet::FileSink> sink_;
  std::string temp_path_, final_path_;
  bool existed_ = false;
};

// Shows a failure on the status row: bell, the text padded to `width`, one key.
void report_failure(Console& con, std::string_view text, std::size_t width);

// The report of a source that could not be read to its end: the message on the status row,
// both files closed, the destination as it was. Always 0.
int report_unreadable_source(Console& con, Files& files);

// The report of a native source that an export could not read: not a native sheet, ended
// before its last cell, or unreadable. Both files are closed, the destination as it was.
// Always 0.
int report_native_source(Console& con, Files& files, const std::string& source, sheet::Fault fault);

}  // namespace conv::session
