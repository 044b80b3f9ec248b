// What each source of a run becomes before anything is converted: its destination, its format
// as far as the name tells it, and for the sources that are not converted (skipped, names too
// long for a file system, no format, two sources with one destination) the outcome and its
// words, decided here so that everything else is converted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/report.h"
#include "batch/source_tree.h"
#include "conversions/conversions.h"

namespace conv::batch {

struct PlannedSource {
  std::string source;       // to open, or "-"
  std::string destination;  // empty where the source is not converted before one is named
  std::optional<conversions::Format> format;  // by --from or by the name
  bool by_content = false;  // a ".slv": its bytes tell which edition, at run time
  std::optional<Status> decided;  // not converted: skipped, refused, failed, collision
  std::string message;            // UTF-8, the words of a decided outcome
};

struct PlanRequest {
  std::optional<conversions::Format> from;  // --from: every source is of it
  conversions::Format to;
  std::optional<std::string> folder;  // -o: destinations at their path below it
};

// The classification of names found in folders and lists for a run to `to`: the formats of the
// table by their extension are sources; a name in the target's own format is skipped, but a
// ".slv" is a source whatever the target, as only its bytes tell its edition.
ClassifyName classify_for(conversions::Format to);

// One planned source per entry, in order. Destinations are compared as a file system that
// ignores case would: each source of a shared destination is a collision naming another.
std::vector<PlannedSource> plan_sources(const SourceList& list, const PlanRequest& request);

}  // namespace conv::batch
