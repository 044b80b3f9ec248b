// Conversions of the command line: a list of jobs (a source, a destination, a row of the table
// of conversions) run side by side on threads, each with its own files and its own context,
// every destination written through the temporary-file path of Files. What went wrong is one
// line per file on the error stream, in the order of the jobs whatever the number of threads,
// and a summary ends the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "conversions/conversions.h"

namespace conv::batch {

// Names a job's source or destination by standard input or output.
inline constexpr std::string_view kStandardStream = "-";

struct Job {
  std::string source;       // or "-"
  std::string destination;  // or "-"
  conversions::Route route;  // one row, or two through a native sheet in memory
};

struct BatchOptions {
  conversions::ConvertOptions convert;
  bool force = false;     // an existing destination is replaced
  unsigned workers = 1;   // threads; never more than the jobs
  bool progress = false;  // a progress line on the error stream, redrawn in place
};

enum class Outcome : std::uint8_t {
  kNotDone,    // not started: the run was interrupted first
  kConverted,
  kRefused,    // the source is not what its format says, or the destination exists
  kFailed,     // a file could not be opened, read or written
};

struct JobResult {
  Outcome outcome = Outcome::kNotDone;
  std::string problem;  // UTF-8, without the file name
  conversions::ConvertCounts counts;
};

struct BatchReport {
  std::size_t converted = 0, refused = 0, failed = 0, not_done = 0;
  conversions::ConvertCounts counts;
  int signal = 0;  // the signal that interrupted the run, or 0
  // 0 when every source was converted, 1 otherwise.
  int exit_status() const { return refused + failed + not_done == 0 ? 0 : 1; }
};

// One job on the calling thread. An interrupted conversion is not possible here: the signals
// are the caller's business.
JobResult run_job(const Job& job, const BatchOptions& options);

// Every job, then the summary. SIGINT, SIGTERM, SIGHUP and SIGQUIT are held for the run: the
// first one lets the conversions under way end (each destination is then complete or as it
// was) and starts no other; the summary names the files that were not done, and report.signal
// is set for the caller to end with it (end_with_signal). A second one ends the program at
// once, its temporary files removed.
BatchReport run_batch(std::span<const Job> jobs, const BatchOptions& options, std::FILE* err);

// Ends the program by `signal` with its default action, as if it had never been held.
[[noreturn]] void end_with_signal(int signal);

}  // namespace conv::batch
