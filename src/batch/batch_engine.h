// Conversions of the command line: a list of jobs (a source, a destination, a row of the table
// of conversions) run side by side on threads, each with its own files and its own context,
// every destination written through the temporary-file path of Files. What went wrong is one
// line per file on the error stream, in the order of the jobs whatever the number of threads,
// and a summary ends the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversions/conversions.h"

namespace conv::batch {

// After the first signal, the longest wait for the conversions under way to let go.
inline constexpr int kStopWaitMs = 900;

// Names a job's source or destination by standard input or output.
inline constexpr std::string_view kStandardStream = "-";

enum class Outcome : std::uint8_t {
  kNotDone,    // not started: the run was interrupted first
  kConverted,
  kRefused,    // the source is not what its format says, or the destination exists
  kFailed,     // a file could not be opened, read or written
  kSkipped,    // no source: a link, a special file, a file already in the target format ...
  kExists,     // the destination was there and is kept (skip_existing)
  kCollision,  // another source of the run has the same destination
};

struct JobResult {
  Outcome outcome = Outcome::kNotDone;
  std::string problem;  // UTF-8, without the file name
  conversions::ConvertCounts counts;
  std::optional<conversions::Format> format;  // the source's, where its bytes told it
  std::uint64_t cells = 0, formulas = 0;      // of the native sheet read or written
  std::uint64_t bytes_read = 0, bytes_written = 0;
};

struct Job {
  std::string source;       // or "-"
  std::string destination;  // or "-"
  conversions::Route route;  // one row, or two through a native sheet in memory
  // A source refused before it is opened, in these words (UTF-8); nothing else is read.
  std::string refusal;
  // Where not kNotDone: the job's outcome, decided before the run (with `refusal` as its
  // words); kRefused where only `refusal` is given.
  Outcome decided = Outcome::kNotDone;
  std::optional<conversions::Format> format;  // the source's, as its name or --from tells it
  // A ".slv" whose first bytes tell its edition: `route` goes from the current one, `older`
  // from the older one, taken when the current edition's header does not hold.
  bool by_content = false;
  conversions::Route older;
  bool make_folders = false;  // the destination's folders are made when they are missing
};

struct BatchOptions {
  conversions::ConvertOptions convert;
  bool force = false;     // an existing destination is replaced
  unsigned workers = 1;   // threads; never more than the jobs
  bool progress = false;  // a progress line on the error stream, redrawn in place
  bool quiet = false;     // no summary when every source was converted whole
  std::string folder_to_make;  // made (with its parents) before the first destination is written
  bool strict = false;    // anything cut, replaced or dropped makes the exit status 1
  bool skip_existing = false;  // an existing destination is kept: kExists, not a failure
  bool keep_times = false;     // each destination gets its source's modification time
  bool census = false;         // the figures of a report: the native side's cells and formulas, bytes read
  // Called with what became of each job (kNotDone for those not done) where the engine ends
  // the program itself after a signal, for a report that must not be lost.
  std::function<void(std::span<const JobResult>)> before_ending;
};

struct BatchReport {
  std::size_t converted = 0, refused = 0, failed = 0, not_done = 0;
  std::size_t skipped = 0, exists = 0;  // neither makes the exit status 1
  std::vector<JobResult> results;       // in the order of the jobs
  conversions::ConvertCounts counts;
  int signal = 0;  // the signal that interrupted the run, or 0
  bool lossy = false;   // something was cut, replaced or dropped (counts)
  bool strict = false;  // ... and that fails the run
  // 0 when every source was converted (whole, when strict), kept or skipped, 1 otherwise.
  // Collisions count as refused.
  int exit_status() const { return refused + failed + not_done == 0 && !(strict && lossy) ? 0 : 1; }
};

// One job on the calling thread. Once `stop` is set, the conversion under way is abandoned at
// its next block, its destination left as it was: kNotDone.
JobResult run_job(const Job& job, const BatchOptions& options, const std::atomic<bool>* stop = nullptr);

// Every job, then the summary. SIGINT, SIGTERM, SIGHUP and SIGQUIT are held for the run: the
// first one abandons the conversions under way (a worker waiting for a source or a destination
// that does not come is woken) and starts no other; each destination stays as it was. The
// summary names the files that were not done, and report.signal is set for the caller to end
// with it (end_with_signal). A conversion that has not let go within kStopWaitMs of the signal
// is not waited for: the summary is written and the program ends by the signal at once, as it
// does at a second one; its temporary files are removed.
BatchReport run_batch(std::span<const Job> jobs, const BatchOptions& options, std::FILE* err);

// `name` as a problem line shows it: as it stands, or, where it holds a control character (a
// line break, an escape), between double quotes with those written as \n, \r, \t, \xNN and a
// quote or backslash of its own after a backslash.
std::string quoted_name(std::string_view name);

// What the system's error number `error` means, in a few words of Portuguese ("sem
// permissão", "disco cheio").
std::string reason_of(int error);

// Ends the program by `signal` with its default action, as if it had never been held.
[[noreturn]] void end_with_signal(int signal);

}  // namespace conv::batch
