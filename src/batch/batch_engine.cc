#include "batch/batch_engine.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "batch/job_steps.h"
#include "batch/native_census.h"
#include "charset/cp860.h"
#include "files/files.h"
#include "formula/decompiler.h"
#include "conversions/native_order.h"
#include "console/texts.h"
#include "os/fatal_signals.h"
#include "sheet/settings.h"
#include "sheet/worker_pool.h"

namespace conv::batch {

using namespace conv::charset;
using namespace conv::conversions;
using namespace conv::files;
namespace text = console::text;

namespace {

// Sent to the workers to end a system call that waits (a fifo's open, a read of a pipe): its
// default action is to be ignored, so one that comes late is harmless.
constexpr int kWakeSignal = SIGURG;

// The menu's texts are code page 860; the command line speaks UTF-8. A text that follows the
// source name on the screen loses its blank here, where the name ends in a colon, and so do
// the blanks that clear the rest of a screen row.
std::string words(std::string_view cp860) {
  if (!cp860.empty() && cp860.front() == ' ') cp860.remove_prefix(1);
  while (!cp860.empty() && cp860.back() == ' ') cp860.remove_suffix(1);
  return cp860_to_utf8(cp860);
}

// The same texts as the menu's dialogues show them after the source name.
std::string_view not_this_format(Format f) {
  const std::string_view refusal = format_info(f).not_this_format;
  return refusal.empty() ? text::kSourceUnreadable : refusal;
}

std::string at_byte(std::uint64_t offset) { return " (byte " + std::to_string(offset) + ")"; }

std::string with_reason(std::string_view cp860, int error) {
  std::string s = words(cp860);
  if (error != 0) s += " (" + reason_of(error) + ")";
  return s;
}

// A destination that could not be made, written or put in place: "Disco cheio" where it is.
std::string destination_failed(int error) {
  if (error == ENOSPC) return words(text::kDiskFull);
  if (error == EDQUOT) return with_reason(text::kDiskFull, error);
  return "Destino n\xC3\xA3o gravado" + (error != 0 ? " (" + reason_of(error) + ")" : std::string());
}

// A source that could not be opened.
std::string source_failed(int error) {
  if (error == ENOENT) return words(text::kSourceMissing);
  return with_reason(text::kSourceUnreadable, error);
}

// A1 to IV2048; a place outside the sheet by its numbers.
std::string cell_name(const sheet::CellPosition& at) {
  const std::string letters = formula::column_letters(at.column);  // rows past 2048 keep their name
  if (letters.empty() || at.row < 1) return "linha " + std::to_string(at.row) + ", coluna " + std::to_string(at.column);
  return letters + std::to_string(at.row);
}

std::string problem_of(const Conversion& c, const sheet::Error& e) {
  switch (e.fault) {
    case sheet::Fault::kNotNativeSheet:
    case sheet::Fault::kBadHeader:
      return words(not_this_format(c.from)) + (e.offset > 0 ? at_byte(e.offset) : "");
    case sheet::Fault::kTruncated:
      return words(text::kSourceTruncated) + at_byte(e.offset);
    case sheet::Fault::kOutOfMemory:
      return words("Mem\xA2ria insuficiente");
    case sheet::Fault::kCodeTooLong:
      return "F\xC3\xB3rmula longa demais para a c\xC3\xA9lula" + at_byte(e.offset);
    case sheet::Fault::kUnknownOldFunction:
      return words(text::kUnknownFunction) + at_byte(e.offset);
    case sheet::Fault::kWriteFailed:
      return words(text::kDiskFull);  // with the core's own words, where it has some
    case sheet::Fault::kLibraryMissing:
      return "Biblioteca de XLSX indispon\xC3\xADvel";  // with the loader's words
    case sheet::Fault::kLineTooLong:
      return "Arquivo origem n\xC3\xA3o cabe numa planilha (uma linha de mais de " + std::to_string(sheet::kMaxTextLine >> 20) +
             " MB" + at_byte(e.offset).replace(0, 2, ", ");
    case sheet::Fault::kNone:
      break;
  }
  return {};
}

std::string problem_of(const SortedSheet& s) {
  const std::string not_native = words(text::kNotNative);
  switch (s.problem) {
    case SortedSheet::Problem::kOutside:
      return not_native + " (c\xC3\xA9lula fora da planilha: " + cell_name(s.cell) + ", byte " + std::to_string(s.offset) +
             "; as c\xC3\xA9lulas v\xC3\xA3o de A1 a IV2048)";
    case SortedSheet::Problem::kTwice:
      return not_native + " (duas c\xC3\xA9lulas em " + cell_name(s.cell) + ", a segunda no byte " +
             std::to_string(s.offset) + ")";
    case SortedSheet::Problem::kTruncated:
      return words(text::kSourceTruncated) + at_byte(s.offset);
    case SortedSheet::Problem::kNone:
      break;
  }
  return {};
}

std::string name_taken() { return words("Arquivo destino ja' existe") + " (--force para substitu\xC3\xAD-lo)"; }
std::string name_kept() { return words("Arquivo destino ja' existe") + " (mantido)"; }

JobResult ended(Outcome outcome, std::string problem) {
  JobResult r;
  r.outcome = outcome;
  r.problem = std::move(problem);
  return r;
}

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// false on a read error, or when `stop` is set. Standard input is held in memory: past
// kMaxTextSource, more than any source that a sheet can come from, it is not read further.
bool read_all(std::FILE* f, std::vector<std::uint8_t>& bytes, const std::atomic<bool>* stop, bool& too_large) {
  std::uint8_t block[65536];
  std::size_t n;
  while (!stopped(stop) && (n = std::fread(block, 1, sizeof block, f)) > 0) {
    bytes.insert(bytes.end(), block, block + n);
    if (bytes.size() > sheet::kMaxTextSource) {
      too_large = true;
      return false;
    }
  }
  return !std::ferror(f) && !stopped(stop);
}

JobResult convert_job(const Job& job, const BatchOptions& options, const std::atomic<bool>* stop) {
  if (job.decided != Outcome::kNotDone || !job.refusal.empty()) {
    JobResult r = ended(job.decided == Outcome::kNotDone ? Outcome::kRefused : job.decided, job.refusal);
    r.format = job.format;
    return r;
  }
  const bool from_input = job.source == kStandardStream;
  const bool to_output = job.destination == kStandardStream;
  const auto with_format = [&](JobResult r) {
    r.format = job.format;
    return r;
  };
  // Kept without a look at the source, so that a resumed run reads only what is left to do.
  if (options.skip_existing && !to_output && batch::name_taken(job.destination)) return with_format(ended(Outcome::kExists, name_kept()));
  Files files(DestinationRules{.dangling_link_taken = true, .keep_name_taken_meanwhile = true,
                               .replace_taken_meanwhile = options.force, .stop = stop});
  std::vector<std::uint8_t> input;  // standard input, read whole: a pipe cannot be read twice
  std::optional<sheet::MemorySource> from_memory;
  if (from_input) {
    bool too_large = false;
    if (!read_all(stdin, input, stop, too_large)) {
      if (too_large) return ended(Outcome::kRefused, "Entrada padr\xC3\xA3o de mais de 1 GB: d\xC3\xAA o nome de um arquivo");
      return ended(Outcome::kFailed, source_failed(errno));
    }
    from_memory.emplace(input);
  } else if (const FileStatus opened = files.open_source(job.source); !opened) {
    return with_format(ended(Outcome::kFailed, source_failed(opened.error)));
  }
  sheet::ByteSource& in = from_input ? static_cast<sheet::ByteSource&>(*from_memory) : files.ARQ_FTE();

  JobResult r;
  r.format = job.format;
  r.bytes_read = from_input ? input.size() : 0;
  if (options.census && !from_input) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(job.source, ec);
    r.bytes_read = ec ? 0 : size;
  }
  // A ".slv" of either edition: the current one when its header holds.
  conversions::Route route = job.route;
  bool older = false;
  if (job.by_content) {
    const Edition edition = edition_of(in);
    if (edition == Edition::kUnreadable || (!from_input && files.source_failed())) {
      return with_format(ended(Outcome::kFailed, words(text::kSourceUnreadable)));
    }
    older = edition == Edition::kOlder;
    if (older) route = job.older;
    r.format = older ? Format::kOldNative : Format::kNative;
    if (route.empty()) {  // a native sheet to a native sheet
      JobResult skipped = ended(Outcome::kSkipped, "j\xC3\xA1 est\xC3\xA1 no formato de destino");
      skipped.format = r.format;
      skipped.bytes_read = r.bytes_read;
      return skipped;
    }
  }
  const Conversion& c = *route.first;
  // The words of a source that is neither edition's sheet, where only its bytes were to tell.
  const auto refusal_of = [&](const Conversion& stage, const sheet::Error& e) {
    if (older && stage.from == Format::kOldNative && e.fault == sheet::Fault::kNotNativeSheet) {
      r.format = job.format;  // no edition found
      return words(not_this_format(Format::kNative)) + " (nem da edi\xC3\xA7\xC3\xA3o anterior)";
    }
    return problem_of(stage, e);
  };
  const auto finished = [&](JobResult e) {
    e.format = r.format;
    e.bytes_read = r.bytes_read;
    return e;
  };
  std::optional<sheet::MemorySink> to_memory;  // standard output, written once all is converted
  const auto open_destination = [&]() -> std::optional<JobResult> {
    if (to_output) {
      to_memory.emplace();
      return std::nullopt;
    }
    const std::string folder = std::filesystem::path(job.destination).parent_path().string();
    for (const std::string& make : {options.folder_to_make, job.make_folders ? folder : std::string()}) {
      if (make.empty()) continue;
      std::error_code ec;
      std::filesystem::create_directories(make, ec);
      const int made = ec.value();
      if (made != 0 && !std::filesystem::is_directory(make, ec)) return finished(ended(Outcome::kFailed, destination_failed(made)));
    }
    const FileStatus opened = files.open_destination(job.destination, [&] { return options.force; });
    if (opened.fault == FileFault::kNotReplaced) {
      return finished(options.skip_existing ? ended(Outcome::kExists, name_kept()) : ended(Outcome::kRefused, name_taken()));
    }
    if (!opened) return finished(ended(Outcome::kFailed, destination_failed(opened.error)));
    return std::nullopt;
  };
  if (auto refused = open_destination()) return *refused;
  const auto sink = [&]() -> sheet::ByteSink& { return to_output ? static_cast<sheet::ByteSink&>(*to_memory) : files.ARQ_DST(); };

  // The cells and formulas of the native side, counted as its bytes pass where a report asks
  // for them: a native source as it is read, a native destination as it is written, or the
  // sheet in memory between two rows.
  std::optional<CensusSource> census_in;
  if (options.census && c.from == Format::kNative) census_in.emplace(in);
  sheet::ByteSource& first_in = census_in ? static_cast<sheet::ByteSource&>(*census_in) : in;
  // The last stage, into the destination.
  const auto counted_core = [&](const Conversion& stage, sheet::ByteSource& from) {
    if (!options.census || stage.to != Format::kNative) return stage.core(from, sink(), options.convert, r.counts);
    CensusSink census_out(sink());
    ConvertResult done = stage.core(from, census_out, options.convert, r.counts);
    census_out.flush();
    r.cells = census_out.census().figures().cells;
    r.formulas = census_out.census().figures().formulas;
    return done;
  };
  // A source that could not be read to its end: the destination as it was.
  const auto unreadable = [&] {
    files.abandon();
    return finished(ended(Outcome::kFailed, words(text::kSourceUnreadable)));
  };
  // Through a native sheet in memory where the table has no row from the source to the target.
  const Conversion* stage = &c;
  sheet::ByteSource* stage_in = &first_in;
  sheet::MemorySink native;
  std::optional<sheet::MemorySource> native_in;
  if (route.then != nullptr) {
    const ConvertResult first = c.core(first_in, native, options.convert, r.counts);
    if (!from_input && files.source_failed()) return unreadable();
    if (!first.ok()) {
      files.abandon();
      return finished(ended(Outcome::kRefused, refusal_of(c, first.error)));
    }
    if (options.census) {
      NativeCensus census;
      census.feed(native.bytes());
      r.cells = census.figures().cells;
      r.formulas = census.figures().formulas;
    }
    native_in.emplace(native.bytes());
    stage = route.then;
    stage_in = &*native_in;
  }
  const ConvertCounts first_counts = r.counts;
  ConvertResult result = counted_core(*stage, *stage_in);
  const bool unread = !from_input && files.source_failed();
  if (!result.ok() && !unread && result.error.fault == sheet::Fault::kNotNativeSheet && result.error.offset > 0 &&
      stage->sorts_unordered) {
    // The cells are out of order: put in order in memory, and converted again from there.
    const SortedSheet sorted = sort_native_cells(*stage_in);
    if (!from_input && files.source_failed()) return unreadable();
    if (sorted.problem != SortedSheet::Problem::kNone) {
      files.abandon();
      return finished(ended(Outcome::kRefused, problem_of(sorted)));
    }
    files.abandon();
    if (auto refused = open_destination()) return *refused;
    sheet::MemorySource sorted_in(sorted.bytes);
    r.counts = first_counts;
    result = stage->core(sorted_in, sink(), options.convert, r.counts);
  }
  if (unread || (!from_input && files.source_failed())) return unreadable();
  if (!result.ok()) {
    const int written = to_output ? 0 : files.destination_error();
    files.abandon();
    const sheet::Error& error = result.error;
    if (error.fault == sheet::Fault::kWriteFailed && written != 0) return finished(ended(Outcome::kFailed, destination_failed(written)));
    if (error.fault == sheet::Fault::kWriteFailed) {
      // The workbook library's own failure, in its own words.
      return finished(ended(Outcome::kFailed, destination_failed(0) + (result.detail.empty() ? "" : " (biblioteca de XLSX: " + result.detail + ")")));
    }
    if (error.fault == sheet::Fault::kLibraryMissing) {
      return finished(ended(Outcome::kFailed, problem_of(*stage, error) + (result.detail.empty() ? "" : " (" + result.detail + ")")));
    }
    return finished(ended(Outcome::kRefused, refusal_of(*stage, error) + (result.detail.empty() ? "" : " (" + result.detail + ")")));
  }
  if (census_in) {
    r.cells = census_in->figures().cells;
    r.formulas = census_in->figures().formulas;
  }
  if (stopped(stop)) {  // the destination stays as it was
    files.abandon();
    return {};
  }
  r.bytes_written = sink().offset();
  if (to_output) {
    const std::vector<std::uint8_t>& bytes = to_memory->bytes();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
    files.abandon();
    if (!written) return finished(ended(Outcome::kFailed, destination_failed(errno)));
  } else if (const FileStatus placed = files.commit(); placed.fault == FileFault::kNotReplaced) {
    // by another program, while this one converted
    return finished(options.skip_existing ? ended(Outcome::kExists, name_kept()) : ended(Outcome::kRefused, name_taken()));
  } else if (!placed) {
    return finished(ended(Outcome::kFailed, destination_failed(placed.error)));
  }
  r.outcome = Outcome::kConverted;
  if (options.keep_times && !from_input && !to_output) {
    if (const int error = keep_time(job.source, job.destination); error != 0) {
      r.problem = "hora de modifica\xC3\xA7\xC3\xA3o da origem n\xC3\xA3o dada ao destino (" + reason_of(error) + ")";
    }
  }
  return r;
}

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// What the limits of the sheet or of a character set left out, for a file's line and the
// summary; empty when nothing was.
std::string losses(const ConvertCounts& n, bool summary) {
  std::string s;
  const auto add = [&s](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  if (n.replaced > 0) add(counted(n.replaced, "caractere sem lugar trocado por ?", "caracteres sem lugar trocados por ?"));
  if (n.not_utf8 > 0) {
    add(counted(n.not_utf8, "byte que n\xC3\xA3o \xC3\xA9 UTF-8 trocado por ?", "bytes que n\xC3\xA3o s\xC3\xA3o UTF-8 trocados por ?") +
        " (o arquivo n\xC3\xA3o \xC3\xA9 UTF-8: leia-o com --encoding latin1 ou cp860)");
  }
  if (n.rows_cut > 0) {
    add(counted(n.rows_cut, "linha al\xC3\xA9m da 2048 deixada de fora", "linhas al\xC3\xA9m da 2048 deixadas de fora") +
        (n.counts_stopped > 0 ? " (contadas no primeiro GB da origem, que n\xC3\xA3o foi lida al\xC3\xA9m dele)" : ""));
  }
  if (n.cells_cut > 0) add(counted(n.cells_cut, "valor al\xC3\xA9m da coluna 256 deixado de fora", "valores al\xC3\xA9m da coluna 256 deixados de fora"));
  if (n.formulas_as_values > 0) {
    add(counted(n.formulas_as_values, "f\xC3\xB3rmula sem tradu\xC3\xA7\xC3\xA3o fiel mantida como valor, com coment\xC3\xA1rio",
                "f\xC3\xB3rmulas sem tradu\xC3\xA7\xC3\xA3o fiel mantidas como valor, com coment\xC3\xA1rio"));
  }
  if (n.formulas_cached > 0) {
    add(counted(n.formulas_cached, "f\xC3\xB3rmula sem forma nativa fiel mantida como valor",
                "f\xC3\xB3rmulas sem forma nativa fiel mantidas como valor"));
  }
  if (n.formulas_unvalued > 0) {
    add(counted(n.formulas_unvalued, "f\xC3\xB3rmula sem valor calculado escrita como erro",
                "f\xC3\xB3rmulas sem valor calculado escritas como erro"));
  }
  if (!n.sheet_taken.empty()) add("folha " + n.sheet_taken);
  if (n.dates_as_text > 0) add(counted(n.dates_as_text, "data inv\xC3\xA1lida escrita como texto", "datas inv\xC3\xA1lidas escritas como texto"));
  if (n.texts_cut > 0) {
    add(counted(n.texts_cut, "texto cortado em " + std::to_string(sheet::kMaxText) + " caracteres",
                "textos cortados em " + std::to_string(sheet::kMaxText) + " caracteres"));
  }
  if (n.numbers_as_text > 0) {
    add(counted(n.numbers_as_text, "n\xC3\xBAmero fora da faixa da planilha mantido como texto",
                "n\xC3\xBAmeros fora da faixa da planilha mantidos como texto"));
  }
  if (n.cells_outside > 0) {
    add(counted(n.cells_outside, "c\xC3\xA9lula fora de A1:IV2048 deixada de fora", "c\xC3\xA9lulas fora de A1:IV2048 deixadas de fora"));
  }
  if (n.error_cells > 0) {
    add(counted(n.error_cells, "c\xC3\xA9lula de erro ou n\xC3\xA3o dispon\xC3\xADvel escrita como #VALUE! ou #N/A",
                "c\xC3\xA9lulas de erro ou n\xC3\xA3o dispon\xC3\xADveis escritas como #VALUE! ou #N/A"));
  }
  // A file's own line tells its end apart: "Arquivo origem incompleto".
  if (n.unended > 0 && summary) add(counted(n.unended, "arquivo origem incompleto (DIF sem EOD)", "arquivos origem incompletos (DIF sem EOD)"));
  if (n.graphs_not_drawn > 0) {
    add(counted(n.graphs_not_drawn, "gr\xC3\xA1""fico sem dados deixado de fora", "gr\xC3\xA1""ficos sem dados deixados de fora"));
  }
  return s;
}

// "12,3 MB"
std::string megabytes(double bytes) {
  const long tenths = static_cast<long>(bytes / 1e5 + 0.5);
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " MB";
}

void put(std::FILE* err, const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), err);
  std::fflush(err);
}

sigset_t held_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : os::fatal::kInterruptSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

JobResult run_job(const Job& job, const BatchOptions& options, const std::atomic<bool>* stop) {
  JobResult r = convert_job(job, options, stop);
  // Whatever a conversion that was stopped says of itself, it was not done.
  if (r.outcome != Outcome::kConverted && stopped(stop)) r = JobResult{};
  return r;
}

BatchReport run_batch(std::span<const Job> jobs, const BatchOptions& options, std::FILE* err) {
  using Clock = std::chrono::steady_clock;
  const std::size_t n = jobs.size();
  std::vector<std::uint64_t> sizes(n);
  std::uint64_t total_bytes = 0;
  for (std::size_t i = 0; i < n && options.progress; ++i) {  // the sizes are for the progress line
    std::error_code ec;
    const auto size = jobs[i].source == kStandardStream ? 0 : std::filesystem::file_size(jobs[i].source, ec);
    sizes[i] = ec ? 0 : size;
    total_bytes += sizes[i];
  }

  std::vector<JobResult> results(n);
  const auto done = std::make_unique<std::atomic<bool>[]>(n);
  std::atomic<std::size_t> next{0}, files_done{0};
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<bool> stop{false};
  std::atomic<unsigned> running{0};

  // The workers are born with the signals held, so that only the wait below takes them.
  const sigset_t held = held_set();
  // The last worker to end wakes the wait below with kEndSignal rather than leave the run's end
  // to its next tick; the signal is held with the others and taken only by that wait.
  const int kEndSignal = SIGRTMIN;
  sigset_t waited = held;
  sigaddset(&waited, kEndSignal);
  const pthread_t waiter = pthread_self();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &waited, &before);

  // The wake-up of a worker waiting in a system call: a handler that does nothing, put in
  // without SA_RESTART, so that the call ends with EINTR.
  struct sigaction wake {}, wake_before {};
  wake.sa_handler = [](int) {};
  sigemptyset(&wake.sa_mask);
  sigaction(kWakeSignal, &wake, &wake_before);

  const unsigned workers = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(options.workers, n)));
  // One conversion at a time may share a large sheet's work with threads of its own; several
  // at once already keep the cores busy.
  BatchOptions job_options = options;
  job_options.convert.threads = workers == 1 ? sheet::conversion_threads() : 1;
  std::vector<std::thread> threads;
  running = workers;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      sigset_t woken;
      sigemptyset(&woken);
      sigaddset(&woken, kWakeSignal);
      pthread_sigmask(SIG_UNBLOCK, &woken, nullptr);
      for (;;) {
        if (stop.load()) break;
        const std::size_t i = next.fetch_add(1);
        if (i >= n) break;
        try {
          results[i] = run_job(jobs[i], job_options, &stop);
        } catch (const std::bad_alloc&) {  // a sheet put in order in memory, on a machine without it
          results[i] = ended(Outcome::kFailed, words("Mem\xA2ria insuficiente"));
        }
        bytes_done += sizes[i];
        ++files_done;
        done[i].store(true);
      }
      if (--running == 0) pthread_kill(waiter, kEndSignal);
    });
  }

  BatchReport report;
  const Clock::time_point start = Clock::now();
  Clock::time_point drawn{};
  bool line_shown = false;
  std::size_t printed = 0;
  const auto clear_line = [&] {
    if (line_shown) put(err, "\r\x1b[K");
    line_shown = false;
  };
  const auto print_finished = [&] {
    std::string lines;
    for (; printed < n && done[printed].load(); ++printed) {
      const JobResult& r = results[printed];
      const std::string name = quoted_name(jobs[printed].source);
      // What is skipped or kept is no problem: the summary counts it, the report names it.
      const bool quiet = r.outcome == Outcome::kSkipped || r.outcome == Outcome::kExists;
      if (!r.problem.empty() && !quiet) lines += name + ": " + r.problem + "\n";
      if (r.counts.unended > 0) lines += name + ": " + words(text::kSourceTruncated) + " (a tabela DIF acaba sem EOD)\n";
      if (!r.counts.dialect.empty()) lines += name + ": " + r.counts.dialect + "\n";
      const std::string lost = losses(r.counts, false);
      if (!lost.empty()) lines += name + ": " + lost + "\n";
    }
    if (lines.empty()) return;
    clear_line();
    put(err, lines);
  };
  const auto draw = [&] {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double bytes = static_cast<double>(bytes_done.load());
    std::string line = std::string("\r") + std::to_string(files_done.load()) + " de " + std::to_string(n) + " arquivos, " +
                       megabytes(bytes) + " de " + megabytes(static_cast<double>(total_bytes));
    if (seconds > 0.5 && bytes > 0) {
      const double rate = bytes / seconds;
      const long left = static_cast<long>((static_cast<double>(total_bytes) - bytes) / rate + 0.5);
      line += ", " + megabytes(rate) + "/s, faltam " + std::to_string(left / 60) + ":" + (left % 60 < 10 ? "0" : "") +
              std::to_string(left % 60);
    }
    line += "\x1b[K";
    put(err, line);
    line_shown = true;
  };

  Clock::time_point stopped_at{}, woken_at{};
  bool waited_out = false;  // a conversion did not let go in time
  while (running.load() > 0) {
    // A short tick: the end of the last conversion is seen within a millisecond.
    const timespec tick{0, 1'000'000};
    const int sig = sigtimedwait(&waited, nullptr, &tick);
    if (sig > 0 && sig != kEndSignal) {
      if (report.signal != 0) {  // the second: at once
        clear_line();
        if (options.before_ending) {
          std::vector<JobResult> so_far(n);
          for (std::size_t i = 0; i < n; ++i) {
            if (done[i].load()) so_far[i] = results[i];
          }
          options.before_ending(so_far);
        }
        end_with_signal(sig);
      }
      report.signal = sig;
      stop = true;
      stopped_at = Clock::now();
    }
    if (report.signal != 0) {
      const Clock::time_point now = Clock::now();
      if (now - stopped_at >= std::chrono::milliseconds(kStopWaitMs)) {
        waited_out = true;
        break;
      }
      // Again and again: a worker may have been about to enter its wait when woken before.
      if (now - woken_at >= std::chrono::milliseconds(10)) {
        for (std::thread& t : threads) pthread_kill(t.native_handle(), kWakeSignal);
        woken_at = now;
      }
    }
    print_finished();
    if (options.progress && Clock::now() - drawn >= std::chrono::milliseconds(200)) {
      draw();
      drawn = Clock::now();
    }
  }
  if (!waited_out) {
    for (std::thread& t : threads) t.join();
    sigaction(kWakeSignal, &wake_before, nullptr);
    // An end signal that came after the wait had seen the end is still pending: taken here,
    // before the mask is put back, as its default action would end the program.
    sigset_t end;
    sigemptyset(&end);
    sigaddset(&end, kEndSignal);
    const timespec now{0, 0};
    while (sigtimedwait(&end, nullptr, &now) == kEndSignal) {
    }
  }
  print_finished();
  clear_line();

  std::string lines;
  report.results.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (done[i].load()) report.results[i] = waited_out ? results[i] : std::move(results[i]);
    const JobResult& r = report.results[i];
    report.counts += r.counts;
    switch (r.outcome) {
      case Outcome::kConverted: ++report.converted; break;
      case Outcome::kRefused:
      case Outcome::kCollision: ++report.refused; break;
      case Outcome::kFailed: ++report.failed; break;
      case Outcome::kSkipped: ++report.skipped; break;
      case Outcome::kExists: ++report.exists; break;
      case Outcome::kNotDone:
        ++report.not_done;
        lines += quoted_name(jobs[i].source) + ": " + words(text::kNotDone) + " (interrompido)\n";
        break;
    }
  }
  std::string summary = "slvconv: " + counted(report.converted, "convertido", "convertidos") + ", " +
                        counted(report.refused, "recusado", "recusados") + ", " +
                        counted(report.failed, "com falha", "com falha");
  if (report.exists > 0) summary += ", " + counted(report.exists, "mantido (j\xC3\xA1 existia)", "mantidos (j\xC3\xA1 existiam)");
  if (report.skipped > 0) summary += ", " + counted(report.skipped, "ignorado", "ignorados");
  if (report.signal != 0) summary += ", " + counted(report.not_done, "interrompido", "interrompidos");
  const std::string lost = losses(report.counts, true);
  if (!lost.empty()) summary += "; " + lost;
  report.lossy = !lost.empty();
  report.strict = options.strict;
  const bool clean = report.refused + report.failed + report.not_done == 0 && !report.lossy;
  if (!(options.quiet && clean)) put(err, lines + summary + "\n");
  if (waited_out) {
    if (options.before_ending) options.before_ending(report.results);
    // The workers still hold their streams and this frame: ended here, nothing flushed.
    for (std::thread& t : threads) t.detach();
    end_with_signal(report.signal);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return report;
}

std::string quoted_name(std::string_view name) {
  const auto control = [](unsigned char b) { return b < 0x20 || b == 0x7F; };
  if (std::none_of(name.begin(), name.end(), [&](char c) { return control(static_cast<unsigned char>(c)); })) {
    return std::string(name);
  }
  std::string s = "\"";
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\t') {
      s += "\\t";
    } else if (control(b)) {
      static constexpr char kHex[] = "0123456789abcdef";
      s += "\\x";
      s += kHex[b >> 4];
      s += kHex[b & 15];
    } else {
      s += c;
    }
  }
  return s + "\"";
}

std::string reason_of(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "sem permiss\xC3\xA3o";
    case ENOENT: return "a pasta n\xC3\xA3o existe";
    case ENOTDIR: return "um nome do caminho n\xC3\xA3o \xC3\xA9 uma pasta";
    case EISDIR: return "\xC3\xA9 uma pasta";
    case ENOSPC: return "disco cheio";
    case EDQUOT: return "cota de disco esgotada";
    case EFBIG: return "arquivo maior do que o permitido";
    case ENAMETOOLONG: return "nome longo demais";
    case ELOOP: return "liga\xC3\xA7\xC3\xB5" "es simb\xC3\xB3licas em c\xC3\xADrculo";
    case EROFS: return "sistema de arquivos s\xC3\xB3 de leitura";
    case EIO: return "erro de entrada e sa\xC3\xAD" "da no disco";
    case ETXTBSY:
    case EBUSY: return "arquivo em uso";
    case EMFILE:
    case ENFILE: return "arquivos abertos demais";
    case EEXIST: return "o nome j\xC3\xA1 existe";
    case ENXIO:
    case ENODEV: return "dispositivo indispon\xC3\xADvel";
    case EPIPE: return "ningu\xC3\xA9m l\xC3\xAA a sa\xC3\xAD" "da";
    case EINTR: return "interrompido";
    case ENOMEM: return "mem\xC3\xB3ria insuficiente";
    case EINVAL: return "o sistema de arquivos n\xC3\xA3o aceita o nome ou a opera\xC3\xA7\xC3\xA3o";
    default: return "erro " + std::to_string(error) + " do sistema";
  }
}

void end_with_signal(int signal) {
  // No stream is flushed here: a worker waiting for its source (a pipe, a fifo) holds that
  // stream's lock, and fflush of every stream would wait for it, so the end would not come.
  // What the batch tells goes to standard error, which keeps no buffer. The temporary files
  // are removed by the table of what a fatal signal undoes.
  os::fatal::die_by(signal);
}

}  // namespace conv::batch
