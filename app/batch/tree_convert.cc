#include "tree_convert.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "batch/source_tree.h"
#include "batch/tree_plan.h"

namespace conv::cli {

namespace fs = std::filesystem;
using conversions::Format;

namespace {

void put(std::FILE* err, const std::string& line) { std::fwrite(line.data(), 1, line.size(), err); }

batch::Status status_of(batch::Outcome outcome) {
  switch (outcome) {
    case batch::Outcome::kConverted: return batch::Status::kConverted;
    case batch::Outcome::kRefused: return batch::Status::kRefused;
    case batch::Outcome::kFailed: return batch::Status::kFailed;
    case batch::Outcome::kSkipped: return batch::Status::kSkipped;
    case batch::Outcome::kExists: return batch::Status::kExists;
    case batch::Outcome::kCollision: return batch::Status::kCollision;
    case batch::Outcome::kNotDone: break;
  }
  return batch::Status::kNotStarted;
}

batch::Outcome outcome_of(batch::Status status) {
  switch (status) {
    case batch::Status::kConverted: return batch::Outcome::kConverted;
    case batch::Status::kRefused: return batch::Outcome::kRefused;
    case batch::Status::kFailed: return batch::Outcome::kFailed;
    case batch::Status::kSkipped: return batch::Outcome::kSkipped;
    case batch::Status::kExists: return batch::Outcome::kExists;
    case batch::Status::kCollision: return batch::Outcome::kCollision;
    case batch::Status::kNotStarted: break;
  }
  return batch::Outcome::kNotDone;
}

// The job of a planned source: the way from its format to the target, and for a ".slv" the
// ways from both editions, the one taken decided by its bytes.
batch::Job job_of(batch::PlannedSource&& p, Format to, bool make_folders) {
  batch::Job job;
  job.source = std::move(p.source);
  job.destination = std::move(p.destination);
  job.format = p.format;
  job.make_folders = make_folders;
  if (p.decided) {
    job.decided = outcome_of(*p.decided);
    job.refusal = std::move(p.message);
    return job;
  }
  job.route = conversions::plan(*p.format, to);
  if (p.by_content) {
    job.by_content = true;
    job.older = conversions::plan(Format::kOldNative, to);
  }
  if (job.route.empty() && job.older.empty()) {
    job.decided = batch::Outcome::kRefused;
    job.refusal = "n\xC3\xA3o h\xC3\xA1 convers\xC3\xA3o de " + std::string(conversions::format_info(*p.format).name) +
                  " para " + std::string(conversions::format_info(to).name);
  }
  return job;
}

}  // namespace

std::vector<batch::Record> report_records(std::span<const batch::Job> jobs, std::span<const batch::JobResult> results) {
  std::vector<batch::Record> records;
  records.reserve(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const batch::Job& job = jobs[i];
    const batch::JobResult& r = i < results.size() ? results[i] : batch::JobResult{};
    batch::Record record;
    record.source = job.source;
    record.destination = job.destination;
    const std::optional<Format> format = r.format ? r.format : job.format;
    if (format) record.format = conversions::format_info(*format).name;
    record.status = status_of(r.outcome);
    record.message = r.problem;
    record.figures.cells = r.cells;
    record.figures.formulas = r.formulas;
    record.figures.bytes_read = r.bytes_read;
    record.figures.bytes_written = r.bytes_written;
    record.figures.formulas_as_values = r.counts.formulas_as_values;
    record.figures.dates_as_text = r.counts.dates_as_text;
    record.figures.replaced = r.counts.replaced;
    record.figures.rows_cut = r.counts.rows_cut;
    record.figures.values_cut = r.counts.cells_cut;
    records.push_back(std::move(record));
  }
  return records;
}

bool write_run_report(const std::string& path, std::span<const batch::Job> jobs, std::span<const batch::JobResult> results,
                      std::FILE* err) {
  const std::optional<batch::ReportFormat> form = batch::report_format_of(path);
  const files::FileStatus written =
      batch::write_report(path, form.value_or(batch::ReportFormat::kJsonLines), report_records(jobs, results));
  if (written.ok()) return true;
  put(err, batch::quoted_name(path) + ": o relat\xC3\xB3rio n\xC3\xA3o p\xC3\xB4" "de ser escrito (" + batch::reason_of(written.error) + ")\n");
  return false;
}

int run_and_report(std::span<const batch::Job> jobs, batch::BatchOptions& options,
                   const std::optional<std::string>& report_path, std::FILE* err) {
  if (report_path) {
    options.census = true;
    options.before_ending = [&](std::span<const batch::JobResult> results) {
      write_run_report(*report_path, jobs, results, err);
    };
  }
  const batch::BatchReport report = batch::run_batch(jobs, options, err);
  const bool reported = !report_path || write_run_report(*report_path, jobs, report.results, err);
  if (report.signal != 0) {
    std::fflush(nullptr);  // every worker has ended: no stream is held
    batch::end_with_signal(report.signal);
  }
  return reported ? report.exit_status() : 1;
}

int convert_tree(const TreeRun& run, batch::BatchOptions options, std::FILE* err) {
  batch::WalkOptions walk{run.recursive, run.folder, batch::classify_for(run.to)};
  batch::SourceList list = batch::walk_sources(run.names, walk);
  if (run.files_from) {
    const batch::ListFile file = batch::read_list_file(*run.files_from);
    if (file.error != 0) {
      put(err, batch::quoted_name(*run.files_from) + ": a lista de origens n\xC3\xA3o p\xC3\xB4" "de ser lida (" + batch::reason_of(file.error) + ")\n");
      return 1;
    }
    const std::vector<std::string> names = batch::split_name_list(file.bytes, run.nul);
    batch::SourceList listed = batch::listed_sources(names, walk);
    list.entries.insert(list.entries.end(), std::make_move_iterator(listed.entries.begin()),
                        std::make_move_iterator(listed.entries.end()));
  }
  // The report of an earlier run inside a source folder is no source.
  if (run.report) {
    std::erase_if(list.entries, [&](const batch::TreeEntry& e) {
      std::error_code ec;
      return e.skip == batch::Skip::kNone && fs::path(e.path).filename() == fs::path(*run.report).filename() &&
             fs::equivalent(e.path, *run.report, ec);
    });
  }

  if (run.folder) {
    std::error_code ec;
    const fs::file_status st = fs::status(*run.folder, ec);
    if (fs::exists(st) && !fs::is_directory(st)) {
      put(err, batch::quoted_name(*run.folder) + ": Destino n\xC3\xA3o gravado (" + batch::reason_of(ENOTDIR) + ")\n");
      return 1;
    }
  }
  std::vector<batch::PlannedSource> planned = batch::plan_sources(list, {run.from, run.to, run.folder});
  for (batch::PlannedSource& p : planned) {
    if (p.decided == batch::Status::kRefused && !p.format && run.unknown_format) {
      if (const std::optional<std::string> words = run.unknown_format(p.source)) p.message = *words;
    }
  }
  std::vector<batch::Job> jobs;
  jobs.reserve(planned.size());
  for (batch::PlannedSource& p : planned) jobs.push_back(job_of(std::move(p), run.to, run.folder.has_value()));

  return run_and_report(jobs, options, run.report, err);
}

}  // namespace conv::cli
