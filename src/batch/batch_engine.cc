#include "batch/batch_engine.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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

#include "charset/cp860.h"
#include "files/files.h"
#include "conversions/native_order.h"
#include "console/texts.h"
#include "sheet/settings.h"

namespace conv::batch {

using namespace conv::charset;
using namespace conv::conversions;
using namespace conv::files;
namespace text = console::text;

namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
  if (error != 0) s += std::string(" (") + std::strerror(error) + ")";
  return s;
}

// A1 to IV2048; a place outside the sheet by its numbers.
std::string cell_name(const sheet::CellPosition& at) {
  if (at.column < 1 || at.column > sheet::kMaxColumn || at.row < 1) {
    return "linha " + std::to_string(at.row) + ", coluna " + std::to_string(at.column);
  }
  std::string letters;
  for (int c = at.column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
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

JobResult ended(Outcome outcome, std::string problem) {
  JobResult r;
  r.outcome = outcome;
  r.problem = std::move(problem);
  return r;
}

bool read_all(std::FILE* f, std::vector<std::uint8_t>& bytes) {
  std::uint8_t block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
  return !std::ferror(f);
}

}  // namespace

JobResult run_job(const Job& job, const BatchOptions& options) {
  const Conversion& c = *job.route.first;
  const bool from_input = job.source == kStandardStream;
  const bool to_output = job.destination == kStandardStream;
  Files files;
  std::vector<std::uint8_t> input;  // standard input, read whole: a pipe cannot be read twice
  std::optional<sheet::MemorySource> from_memory;
  if (from_input) {
    if (!read_all(stdin, input)) return ended(Outcome::kFailed, with_reason(text::kSourceUnreadable, errno));
    from_memory.emplace(input);
  } else if (const FileStatus opened = files.open_source(job.source); !opened) {
    return ended(Outcome::kFailed, with_reason(text::kSourceMissing, opened.error == ENOENT ? 0 : opened.error));
  }
  std::optional<sheet::MemorySink> to_memory;  // standard output, written once all is converted
  const auto open_destination = [&]() -> std::optional<JobResult> {
    if (to_output) {
      to_memory.emplace();
      return std::nullopt;
    }
    const FileStatus opened = files.open_destination(job.destination, [&] { return options.force; });
    if (opened.fault == FileFault::kNotReplaced) {
      return ended(Outcome::kRefused, words("Arquivo destino ja' existe") + " (--force para substitu\xC3\xAD-lo)");
    }
    if (!opened) return ended(Outcome::kFailed, with_reason(text::kDiskFull, opened.error));
    return std::nullopt;
  };
  if (auto refused = open_destination()) return *refused;
  const auto sink = [&]() -> sheet::ByteSink& { return to_output ? static_cast<sheet::ByteSink&>(*to_memory) : files.ARQ_DST(); };
  sheet::ByteSource& in = from_input ? static_cast<sheet::ByteSource&>(*from_memory) : files.ARQ_FTE();

  JobResult r;
  // Through a native sheet in memory where the table has no row from the source to the target.
  const Conversion* stage = &c;
  sheet::ByteSource* stage_in = &in;
  sheet::MemorySink native;
  std::optional<sheet::MemorySource> native_in;
  if (job.route.then != nullptr) {
    const ConvertResult first = c.core(in, native, options.convert, r.counts);
    if (!from_input && files.source_failed()) {
      files.abandon();
      return ended(Outcome::kFailed, words(text::kSourceUnreadable));
    }
    if (!first.ok()) {
      files.abandon();
      return ended(Outcome::kRefused, problem_of(c, first.error));
    }
    native_in.emplace(native.bytes());
    stage = job.route.then;
    stage_in = &*native_in;
  }
  const ConvertCounts first_counts = r.counts;
  ConvertResult result = stage->core(*stage_in, sink(), options.convert, r.counts);
  const bool unread = !from_input && files.source_failed();
  if (!result.ok() && !unread && result.error.fault == sheet::Fault::kNotNativeSheet && result.error.offset > 0 &&
      stage->sorts_unordered) {
    // The cells are out of order: put in order in memory, and converted again from there.
    const SortedSheet sorted = sort_native_cells(*stage_in);
    if (!from_input && files.source_failed()) {
      files.abandon();
      return ended(Outcome::kFailed, words(text::kSourceUnreadable));
    }
    if (sorted.problem != SortedSheet::Problem::kNone) {
      files.abandon();
      return ended(Outcome::kRefused, problem_of(sorted));
    }
    files.abandon();
    if (auto refused = open_destination()) return *refused;
    sheet::MemorySource sorted_in(sorted.bytes);
    r.counts = first_counts;
    result = stage->core(sorted_in, sink(), options.convert, r.counts);
  }
  if (unread || (!from_input && files.source_failed())) {
    files.abandon();
    return ended(Outcome::kFailed, words(text::kSourceUnreadable));
  }
  if (!result.ok()) {
    files.abandon();
    const sheet::Error& error = result.error;
    if (error.fault == sheet::Fault::kWriteFailed || error.fault == sheet::Fault::kLibraryMissing) {
      return ended(Outcome::kFailed, problem_of(*stage, error) + (result.detail.empty() ? "" : " (" + result.detail + ")"));
    }
    return ended(Outcome::kRefused, problem_of(*stage, error) + (result.detail.empty() ? "" : " (" + result.detail + ")"));
  }
  if (to_output) {
    const std::vector<std::uint8_t>& bytes = to_memory->bytes();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
    files.abandon();
    if (!written) return ended(Outcome::kFailed, with_reason(text::kDiskFull, errno));
  } else if (const FileStatus placed = files.commit(); !placed) {
    return ended(Outcome::kFailed, with_reason(text::kDiskFull, placed.error));
  }
  r.outcome = Outcome::kConverted;
  return r;
}

namespace {

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// What the limits of the sheet or of a character set left out, for a file's line and the
// summary; empty when nothing was.
std::string losses(const ConvertCounts& n) {
  std::string s;
  const auto add = [&s](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  if (n.replaced > 0) add(counted(n.replaced, "caractere sem lugar trocado por ?", "caracteres sem lugar trocados por ?"));
  if (n.rows_cut > 0) add(counted(n.rows_cut, "linha al\xC3\xA9m da 2048 deixada de fora", "linhas al\xC3\xA9m da 2048 deixadas de fora"));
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
  for (int sig : kHeldSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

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
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &held, &before);

  const unsigned workers = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(options.workers, n)));
  std::vector<std::thread> threads;
  running = workers;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (;;) {
        if (stop.load()) break;
        const std::size_t i = next.fetch_add(1);
        if (i >= n) break;
        try {
          results[i] = run_job(jobs[i], options);
        } catch (const std::bad_alloc&) {  // a sheet put in order in memory, on a machine without it
          results[i] = ended(Outcome::kFailed, words("Mem\xA2ria insuficiente"));
        }
        bytes_done += sizes[i];
        ++files_done;
        done[i].store(true);
      }
      --running;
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
      const std::string& name = jobs[printed].source;
      if (!r.problem.empty()) lines += name + ": " + r.problem + "\n";
      if (!r.counts.dialect.empty()) lines += name + ": " + r.counts.dialect + "\n";
      const std::string lost = losses(r.counts);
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

  while (running.load() > 0) {
    // A short tick: the end of the last conversion is seen within a millisecond.
    const timespec tick{0, 1'000'000};
    const int sig = sigtimedwait(&held, nullptr, &tick);
    if (sig > 0) {
      if (report.signal != 0) {  // the second: at once
        clear_line();
        end_with_signal(sig);
      }
      report.signal = sig;
      stop = true;
    }
    print_finished();
    if (options.progress && Clock::now() - drawn >= std::chrono::milliseconds(200)) {
      draw();
      drawn = Clock::now();
    }
  }
  for (std::thread& t : threads) t.join();
  print_finished();
  clear_line();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);

  std::string lines;
  for (std::size_t i = 0; i < n; ++i) {
    const JobResult& r = results[i];
    report.counts += r.counts;
    switch (r.outcome) {
      case Outcome::kConverted: ++report.converted; break;
      case Outcome::kRefused: ++report.refused; break;
      case Outcome::kFailed: ++report.failed; break;
      case Outcome::kNotDone:
        ++report.not_done;
        lines += jobs[i].source + ": " + words(text::kNotDone) + " (interrompido)\n";
        break;
    }
  }
  std::string summary = "slvconv: " + counted(report.converted, "convertido", "convertidos") + ", " +
                        counted(report.refused, "recusado", "recusados") + ", " +
                        counted(report.failed, "com falha", "com falha");
  if (report.signal != 0) summary += ", " + counted(report.not_done, "interrompido", "interrompidos");
  const std::string lost = losses(report.counts);
  if (!lost.empty()) summary += "; " + lost;
  put(err, lines + summary + "\n");
  return report;
}

void end_with_signal(int signal) {
  // No stream is flushed here: a worker waiting for its source (a pipe, a fifo) holds that
  // stream's lock, and fflush of every stream would wait for it, so the end would not come.
  // What the batch tells goes to standard error, which keeps no buffer.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // Whatever handler the program has for it (the removal of temporary files) runs first.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  std::signal(signal, SIG_DFL);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace conv::batch
