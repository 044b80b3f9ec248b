// The report of a run: one record per source, in the order of the sources, as CSV with a
// header line or as JSON Lines, for the archive that keeps it beside the converted files.
// Texts are UTF-8: a name that is not has its stray bytes shown as U+FFFD, and its exact bytes
// percent-encoded in `source_bytes`, so that the file can still be found by it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/files.h"

namespace conv::batch {

enum class Status : std::uint8_t {
  kConverted,
  kRefused,     // not what its format says, or no way to the target
  kFailed,      // a file could not be opened, read or written
  kSkipped,     // not a source: a link, a special file, no known format, already the target's
  kExists,      // the destination was there and was kept (--skip-existing)
  kCollision,   // another source has the same destination
  kNotStarted,  // the run was interrupted before it
};
// "converted", "refused", "failed", "skipped", "exists", "collision", "not-started".
std::string_view status_name(Status status);

struct Figures {
  std::uint64_t cells = 0;               // cells written
  std::uint64_t formulas = 0;            // of them, cells with a formula
  std::uint64_t formulas_as_values = 0;  // formulas a workbook holds as their value
  std::uint64_t dates_as_text = 0;       // dates written as their text
  std::uint64_t replaced = 0;            // characters without a place, replaced
  std::uint64_t rows_cut = 0;            // rows past the sheet's last, left out
  std::uint64_t values_cut = 0;          // values past the sheet's last column, left out
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_written = 0;
};

struct Record {
  std::string source;       // as given or found; any bytes
  std::string destination;  // empty where none was named
  std::string format;       // "slv", "slv1", "csv" ..., empty where none was found
  Status status = Status::kNotStarted;
  std::string message;      // UTF-8, the words of the problem line
  Figures figures;
};

enum class ReportFormat : std::uint8_t { kCsv, kJsonLines };

// By the file's extension, any case: ".csv" or ".jsonl".
std::optional<ReportFormat> report_format_of(std::string_view path);

// The header line of the CSV form, with its line end.
std::string csv_header();
// One record as a line of either form, with its line end (CR LF for CSV, LF for JSON Lines).
void append_record(std::string& out, ReportFormat format, const Record& record);

// The whole report, written through the temporary-file path of Files: an existing report is
// replaced only once the new one is complete.
files::FileStatus write_report(const std::string& path, ReportFormat format, std::span<const Record> records);

// `text` with every byte that is not part of a UTF-8 character given as U+FFFD; `valid` tells
// whether there was none.
std::string as_utf8(std::string_view text, bool* valid = nullptr);

}  // namespace conv::batch
