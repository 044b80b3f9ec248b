// slvconv convert over many sources: names given outright, folders walked with -r, names read
// from a list with --files-from; each source planned on its own (a skipped name, a collision, a
// name too long is that source's outcome, and everything else is converted), run by the batch
// engine, and reported file by file with --report.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "batch/batch_engine.h"
#include "batch/report.h"
#include "conversions/conversions.h"

namespace conv::cli {

struct TreeRun {
  std::vector<std::string> names;          // given outright
  std::optional<std::string> files_from;   // a list of names, "-" for standard input
  bool nul = false;                        // the list's names are ended by NUL
  bool recursive = false;                  // folders among `names` are walked
  std::optional<std::string> folder;       // -o; otherwise each destination beside its source
  std::optional<conversions::Format> from;
  conversions::Format to = conversions::Format::kNative;
  std::optional<std::string> report;       // --report, its form checked already
  // The words for a name given outright whose format nothing tells, where there are better
  // ones than "formato desconhecido".
  std::function<std::optional<std::string>(const std::string&)> unknown_format;
};

// Exit status: 0 when every source was converted, kept (--skip-existing) or skipped as no
// source; 1 otherwise. An interrupted run writes its report, then ends by its signal.
int convert_tree(const TreeRun& run, batch::BatchOptions options, std::FILE* err);

// The records of a finished run, in the order of the jobs.
std::vector<batch::Record> report_records(std::span<const batch::Job> jobs, std::span<const batch::JobResult> results);

// Writes the report of a run to `path` (".csv" or ".jsonl"); false, with a problem line on
// `err`, when it cannot be written.
bool write_run_report(const std::string& path, std::span<const batch::Job> jobs, std::span<const batch::JobResult> results,
                      std::FILE* err);

}  // namespace conv::cli
