#include "batch/tree_plan.h"

#include <cctype>
#include <filesystem>

#include "batch/batch_engine.h"

namespace conv::batch {

namespace fs = std::filesystem;
using conversions::Format;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A format some row of the table converts from.
bool is_source_format(Format f) {
  for (const conversions::Conversion& c : conversions::conversions()) {
    if (c.from == f) return true;
  }
  return false;
}

std::string skip_words(const TreeEntry& e) {
  switch (e.skip) {
    case Skip::kLink: return "liga\xC3\xA7\xC3\xA3o simb\xC3\xB3lica, n\xC3\xA3o seguida";
    case Skip::kSpecial: return "n\xC3\xA3o \xC3\xA9 um arquivo comum";
    case Skip::kOther: return "formato desconhecido";
    case Skip::kTargetFormat: return "j\xC3\xA1 est\xC3\xA1 no formato de destino";
    case Skip::kUnreadable:
      if (e.error == ENOENT) return "Arquivo origem n\xC3\xA3o existe";
      return "Erro de leitura no arquivo origem (" + reason_of(e.error) + ")";
    case Skip::kNone: break;
  }
  return {};
}

}  // namespace

ClassifyName classify_for(Format to) {
  return [to](std::string_view name) {
    const std::optional<Format> f = conversions::format_of_path(name);
    if (!f) return NameKind::kOther;
    if (*f == Format::kNative) return NameKind::kSource;  // either edition: its bytes tell
    if (*f == to) return NameKind::kTargetFormat;
    return is_source_format(*f) ? NameKind::kSource : NameKind::kOther;
  };
}

std::vector<PlannedSource> plan_sources(const SourceList& list, const PlanRequest& request) {
  const std::string extension = lower(conversions::format_info(request.to).extension);
  std::vector<PlannedSource> planned;
  planned.reserve(list.entries.size());
  std::vector<std::string> keys;  // of the sources that are converted, with their index
  std::vector<std::size_t> keyed;
  for (const TreeEntry& e : list.entries) {
    PlannedSource p;
    p.source = e.path;
    p.format = request.from ? request.from : conversions::format_of_path(e.path);
    p.by_content = !request.from && p.format == Format::kNative && e.path != "-";
    if (e.skip != Skip::kNone) {
      p.decided = e.skip == Skip::kUnreadable ? Status::kFailed : Status::kSkipped;
      p.message = skip_words(e);
      if (e.skip != Skip::kTargetFormat && e.skip != Skip::kUnreadable) p.format.reset();
      planned.push_back(std::move(p));
      continue;
    }
    if (!p.format) {
      p.decided = Status::kRefused;
      p.message = "formato desconhecido (diga-o com --from)";
      planned.push_back(std::move(p));
      continue;
    }
    if (e.path == "-") {
      p.destination = "-";
      planned.push_back(std::move(p));
      continue;
    }
    const std::optional<std::string> relative = destination_relative(request.folder ? e.relative : e.path, extension);
    if (!relative) {
      p.decided = Status::kRefused;
      p.message = "nome do destino longo demais (mais de " + std::to_string(kNameMax) + " bytes)";
      planned.push_back(std::move(p));
      continue;
    }
    p.destination = request.folder ? (fs::path(*request.folder) / *relative).string() : *relative;
    // Below -o every folder is made by the run, so a case-blind file system would make one of
    // two names; beside the sources the folders are there already, and only names are compared.
    const fs::path normal = fs::path(*relative).lexically_normal();
    keys.push_back(request.folder ? fold_case(*relative)
                                  : normal.parent_path().string() + "/" + fold_case(normal.filename().string()));
    keyed.push_back(planned.size());
    planned.push_back(std::move(p));
  }
  const std::vector<std::optional<std::size_t>> other = find_collisions(keys);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (!other[k]) continue;
    PlannedSource& p = planned[keyed[k]];
    p.decided = Status::kCollision;
    p.message = "o mesmo destino que " + planned[keyed[*other[k]]].source + " (" + p.destination + ")";
  }
  return planned;
}

}  // namespace conv::batch
