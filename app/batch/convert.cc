#include "convert.h"

#include <getopt.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_engine.h"
#include "conversions/conversions.h"
#include "format_help.h"
#include "tree_convert.h"

namespace conv::cli {

namespace fs = std::filesystem;
using batch::quoted_name;
using conversions::Format;

const std::string_view kConvertSynopsis =
    "     slvconv convert [op\xC3\xA7\xC3\xB5" "es] ORIGEM [DESTINO]\n"
    "     slvconv convert [op\xC3\xA7\xC3\xB5" "es] ORIGEM... -o PASTA\n"
    "     slvconv convert [op\xC3\xA7\xC3\xB5" "es] -r PASTA... [--files-from LISTA] -o PASTA\n";
// The formats and their lists come from the table of conversions.
std::string convert_usage() {
  return format_help::ways() +
         "Os "
         "formatos v\xC3\xAAm das extens\xC3\xB5" "es (em qualquer caixa); - \xC3\xA9 a entrada ou a sa\xC3\xAD" "da padr\xC3\xA3o.\n"
         "Sem DESTINO, o destino \xC3\xA9 a ORIGEM com a extens\xC3\xA3o do formato de destino.\n"
         "  -o PASTA          cada ORIGEM vai para PASTA com a extens\xC3\xA3o do destino\n"
         "  --from FORMATO    formato das origens: " + format_help::sources() + "\n"
         "  --to FORMATO      formato dos destinos: " + format_help::targets() + "\n"
         "  -f, --force       substitui destinos que j\xC3\xA1 existem\n"
         "  -j N              no m\xC3\xA1ximo N convers\xC3\xB5" "es ao mesmo tempo (sen\xC3\xA3o, uma por n\xC3\xBA" "cleo)\n"
         "  --encoding COD    texto de .csv e .dif em utf-8 (o normal), cp860 ou latin1\n"
         "  --dos             .csv e .dif com os bytes do menu (c\xC3\xB3" "digo 860, byte 26 no fim)\n"
         "  --separator S     separador de campos do .csv: , ; tab ou | (sen\xC3\xA3o, achado nas primeiras linhas)\n"
         "  --decimal D       marca decimal dos n\xC3\xBAmeros do .csv: . ou ,\n"
         "  --bom             o .csv em utf-8 come\xC3\xA7" "a com a marca de ordem de bytes\n"
         "  --sheet NOME|N    de uma pasta de trabalho .xlsx, a folha de nome NOME ou a N-\xC3\xA9sima (sen\xC3\xA3o, a primeira)\n"
         "  -q, --quiet       sem o resumo quando nada deu errado\n"
         "  --strict          sa\xC3\xAD" "da 1 tamb\xC3\xA9m quando algo foi cortado, trocado ou deixado de fora\n"
         "  --list-formats    os formatos e as convers\xC3\xB5" "es, um por linha\n"
         "  -r, --recursive   cada ORIGEM que \xC3\xA9 pasta \xC3\xA9 percorrida; os destinos no mesmo caminho abaixo de -o\n"
         "  --files-from LISTA  as origens lidas de LISTA (- l\xC3\xAA a entrada), uma por linha\n"
         "  -0, --null        os nomes de LISTA terminam com NUL (find -print0)\n"
         "  --skip-existing   um destino que j\xC3\xA1 existe fica como est\xC3\xA1, sem erro (para retomar)\n"
         "  --keep-times      cada destino com a hora de modifica\xC3\xA7\xC3\xA3o da sua origem\n"
         "  --report ARQ      um registro por origem em ARQ, CSV (.csv) ou JSON Lines (.jsonl)\n";
}

namespace {

constexpr std::string_view kProgram = "slvconv";

// The status must agree with kExitUsage in batch.h, since run returns what convert gives
// unchanged.
int usage_error(std::FILE* err, const std::string& what) {
  const std::string line = std::string(kProgram) + ": " + what + " (veja slvconv --help)\n";
  std::fwrite(line.data(), 1, line.size(), err);
  return 2;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, and bytes of accented letters are negative where
  // char is signed; hence the cast first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The name of the destination of `source` with the extension of `to`: in `folder`, or beside
// the source.
std::string destination_for(const std::string& source, Format to, const std::optional<std::string>& folder) {
  const fs::path p(source);
  const std::string name = p.stem().string() + lower(conversions::format_info(to).extension);
  if (folder) return (fs::path(*folder) / name).string();
  return (p.parent_path() / name).string();
}

// A worksheet of a later release of Lotus 1-2-3, by its extension.
bool later_worksheet(const std::string& source) {
  const std::string extension = lower(fs::path(source).extension().string());
  return extension == ".wk1" || extension == ".wk3" || extension == ".wk4" || extension == ".wr1" || extension == ".123";
}

// Two names of one file compare equal: the folder by its real path (asked once per folder, as a
// batch has thousands of names in a few folders), then the name, or where a link leads.
class Identities {
 public:
  std::string of(const std::string& path) {
    std::error_code ec;
    const fs::path p(path);
    // symlink_status looks at the link itself instead of following it. A link is resolved whole,
    // so that it compares equal to the file it leads to; weakly_canonical also accepts a target
    // that does not exist yet.
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
      const fs::path target = fs::weakly_canonical(fs::absolute(p, ec), ec);
      if (!ec) return target.string();
    }
    const std::string parent = p.parent_path().string();
    // Finds the folder or adds it with an empty value in one step; `fresh` is true only the first
    // time, when the real path still has to be asked for.
    auto [at, fresh] = folders_.try_emplace(parent);
    if (fresh) {
      // A bare name has an empty parent, which stands for the current folder: a.slv and ./a.slv
      // thus get one identity. If the path can't be resolved, the parent is kept as written, and
      // that answer is remembered too.
      const fs::path real = fs::weakly_canonical(fs::absolute(parent.empty() ? fs::path(".") : fs::path(parent), ec), ec);
      at->second = ec ? parent : real.string();
    }
    return at->second + "/" + p.filename().string();
  }

 private:
  std::map<std::string, std::string> folders_;
};

// Each format of the table with the targets it converts to (directly or through a native
// sheet in memory), one line each in the table's order: "csv .csv: slv xlsx".
std::string format_list() {
  std::string lines;
  for (const conversions::FormatInfo& from : conversions::formats()) {
    std::string targets;
    for (const conversions::FormatInfo& to : conversions::formats()) {
      if (from.source && to.target && to.format != from.format && !conversions::plan(from.format, to.format).empty()) {
        targets.append(" ").append(to.name);
      }
    }
    lines.append(from.name).append(" ").append(lower(from.extension)).append(":");
    lines.append(targets.empty() ? std::string(" (s\xC3\xB3 destino)") : targets).append("\n");
  }
  return lines;
}

}  // namespace

int list_formats(std::FILE* out, std::FILE* err) {
  const std::string lines = format_list();
  if (std::fwrite(lines.data(), 1, lines.size(), out) != lines.size() || std::fflush(out) != 0) {
    const std::string line = std::string(kProgram) + ": erro de escrita na sa\xC3\xAD" "da (" + batch::reason_of(errno) + ")\n";
    std::fwrite(line.data(), 1, line.size(), err);
    return 1;
  }
  return 0;
}

int convert(std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
  std::vector<std::string> names;
  std::optional<std::string> folder;
  std::optional<Format> from, to;
  batch::BatchOptions options;
  options.convert.text = charset::TextEncoding::kUtf8;
  bool encoding_given = false, dos = false;
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());

  // getopt_long over a copy of the arguments, which it puts in order: the options, wherever
  // they stood, then the names ("--" ends the options, "-" is a name).
  std::vector<std::string> argument_texts = {"slvconv convert"};
  for (const std::string_view a : args) argument_texts.emplace_back(a);
  std::vector<char*> argv;
  for (std::string& a : argument_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  enum : int { kFrom = 256, kTo, kEncoding, kDos, kStrict, kListFormats, kBom, kSeparator, kDecimal, kSheet,
               kFilesFrom, kSkipExisting, kKeepTimes, kReport };
  TreeRun tree;  // -r, --files-from, -0, --report
  static const option kLong[] = {
      {"output", required_argument, nullptr, 'o'}, {"force", no_argument, nullptr, 'f'},
      {"jobs", required_argument, nullptr, 'j'},   {"quiet", no_argument, nullptr, 'q'},
      {"from", required_argument, nullptr, kFrom}, {"to", required_argument, nullptr, kTo},
      {"encoding", required_argument, nullptr, kEncoding}, {"dos", no_argument, nullptr, kDos},
      {"strict", no_argument, nullptr, kStrict},   {"list-formats", no_argument, nullptr, kListFormats},
      {"bom", no_argument, nullptr, kBom},         {"separator", required_argument, nullptr, kSeparator},
      {"decimal", required_argument, nullptr, kDecimal}, {"sheet", required_argument, nullptr, kSheet},
      {"recursive", no_argument, nullptr, 'r'},    {"files-from", required_argument, nullptr, kFilesFrom},
      {"null", no_argument, nullptr, '0'},         {"skip-existing", no_argument, nullptr, kSkipExisting},
      {"keep-times", no_argument, nullptr, kKeepTimes}, {"report", required_argument, nullptr, kReport},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // the messages are ours
  optind = 0;  // from the start, whatever was parsed before
  const int argc = static_cast<int>(argv.size() - 1);
  for (int c; (c = ::getopt_long(argc, argv.data(), ":o:fj:qr0", kLong, nullptr)) != -1;) {
    const std::string value = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'o':
        if (folder) return usage_error(err, "-o aparece duas vezes: diga uma pasta s\xC3\xB3");
        folder = value;
        break;
      case 'f':
        options.force = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case kDos:
        dos = true;
        break;
      case kStrict:
        options.strict = true;
        break;
      case kListFormats:
        return list_formats(out, err);
      case kBom:  // the dialect of delimited text
        options.convert.bom = true;
        break;
      case kSeparator:
      case kDecimal: {
        const bool separator = c == kSeparator;
        const std::string v = value == "tab" ? "\t" : value;
        const std::string_view allowed = separator ? ",;\t|" : ".,";
        if (v.size() != 1 || allowed.find(v[0]) == std::string_view::npos) {
          return usage_error(err, std::string(separator ? "--separator precisa de , ; tab ou |" : "--decimal precisa de . ou ,"));
        }
        (separator ? options.convert.separator : options.convert.decimal) = v[0];
        break;
      }
      case kSheet:
        options.convert.sheet = value;
        break;
      case 'r': tree.recursive = true; break;
      case '0': tree.nul = true; break;
      case kFilesFrom: tree.files_from = value; break;
      case kSkipExisting: options.skip_existing = true; break;
      case kKeepTimes: options.keep_times = true; break;
      case kReport:
        if (!batch::report_format_of(value)) return usage_error(err, "--report precisa de um arquivo .csv ou .jsonl");
        tree.report = value;
        break;
      case kFrom:
      case kTo: {
        const std::optional<Format> f = conversions::format_named(value);
        if (!f) return usage_error(err, "formato desconhecido: " + value);
        (c == kFrom ? from : to) = *f;
        break;
      }
      case 'j': {
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != 0 || n < 1 || n > 1024) return usage_error(err, "-j precisa de um n\xC3\xBAmero de 1 a 1024");
        workers = static_cast<unsigned>(n);
        break;
      }
      case kEncoding: {
        const std::optional<charset::TextEncoding> e = charset::encoding_named(value);
        if (!e) return usage_error(err, "codifica\xC3\xA7\xC3\xA3o desconhecida: " + value + " (utf-8, cp860 ou latin1)");
        options.convert.text = *e;
        options.convert.text_given = true;
        encoding_given = true;
        break;
      }
      case ':':
        return usage_error(err, std::string(argv[optind - 1]) + " precisa de um valor");
      default: {
        // An unknown short option is told by its letter, a long one as it was written.
        const std::string given = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
        return usage_error(err, "op\xC3\xA7\xC3\xA3o desconhecida: " + given);
      }
    }
  }
  for (int i = optind; i < argc; ++i) names.emplace_back(argv[static_cast<std::size_t>(i)]);
  if (dos && encoding_given) return usage_error(err, "--dos e --encoding n\xC3\xA3o v\xC3\xA3o juntos");
  if (dos) options.convert.text = charset::TextEncoding::kDos;
  if (options.convert.separator != 0 && options.convert.separator == options.convert.decimal) {
    return usage_error(err, "--separator e --decimal n\xC3\xA3o podem ser o mesmo caractere");
  }
  if (options.convert.bom && options.convert.text != charset::TextEncoding::kUtf8) {
    return usage_error(err, "--bom s\xC3\xB3 vale para texto em utf-8");
  }
  if (names.empty() && !tree.files_from) return usage_error(err, "convert precisa de um arquivo de origem");
  if (folder && *folder == batch::kStandardStream) return usage_error(err, "-o precisa de uma pasta");
  if (options.skip_existing && options.force) return usage_error(err, "--skip-existing e --force n\xC3\xA3o v\xC3\xA3o juntos");
  if (tree.nul && !tree.files_from) return usage_error(err, "-0 vale para os nomes de --files-from");
  // Trees, lists and folders of destinations: each source planned and refused on its own, and
  // everything else converted (tree_convert).
  if (std::error_code ec; tree.recursive || tree.files_from || folder ||
                          (names.size() == 2 && names[1] != batch::kStandardStream && fs::is_directory(names[1], ec))) {
    if (!folder && !tree.recursive && !tree.files_from) folder = names.back(), names.pop_back();
    for (const std::string& name : names) {
      if (name == batch::kStandardStream) return usage_error(err, "-o precisa de origens com nome, n\xC3\xA3o de -");
      const std::optional<Format> f = from ? from : conversions::format_of_path(name);
      if (!to && f && conversions::plan(*f, Format::kNative).empty() && !fs::is_directory(name, ec)) {
        return usage_error(err, quoted_name(name) + ": diga o formato de destino com --to");
      }
    }
    if (tree.files_from && *tree.files_from == batch::kStandardStream && std::count(names.begin(), names.end(), "-") > 0) {
      return usage_error(err, "a entrada padr\xC3\xA3o s\xC3\xB3 pode ser lida uma vez");
    }
    tree.names = std::move(names);
    tree.folder = folder;
    tree.from = from;
    tree.to = to.value_or(Format::kNative);  // without --to, everything to native sheets
    tree.unknown_format = [](const std::string& name) -> std::optional<std::string> {
      if (!later_worksheet(name)) return std::nullopt;
      return "planilha do Lotus 1-2-3 release 2 ou posterior (" + lower(fs::path(name).extension().string()) +
             "): s\xC3\xB3 a release 1 (.wks) \xC3\xA9 lida";
    };
    options.workers = workers;
    options.progress = ::isatty(::fileno(err)) == 1;
    ::mallopt(M_MMAP_THRESHOLD, 8 << 20);  // as below
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return convert_tree(tree, options, err);
  }

  std::vector<std::string> sources;
  std::optional<std::string> destination;  // named outright
  if (folder) {
    sources = names;
  } else if (names.size() == 1) {
    sources = names;
  } else if (std::error_code ec; names.size() == 2 && names[1] != batch::kStandardStream && fs::is_directory(names[1], ec)) {
    sources = {names[0]};  // into an existing folder, as with -o
    folder = names[1];
  } else if (names.size() == 2) {
    sources = {names[0]};
    destination = names[1];
  } else {
    return usage_error(err, "v\xC3\xA1rias origens: diga a pasta de destino com -o");
  }

  std::vector<batch::Job> jobs;
  std::set<std::string> destinations;
  Identities identities;
  bool standard_input = false;
  for (const std::string& source : sources) {
    const bool piped = source == batch::kStandardStream;
    if (piped && standard_input) return usage_error(err, "a entrada padr\xC3\xA3o s\xC3\xB3 pode ser lida uma vez");
    standard_input = standard_input || piped;
    if (piped && folder) return usage_error(err, "-o precisa de origens com nome, n\xC3\xA3o de -");
    const std::optional<Format> source_format = from ? from : conversions::format_of_path(source);
    if (!source_format && later_worksheet(source)) {  // refused alone; the others are converted
      jobs.emplace_back().source = source;
      jobs.back().refusal = "planilha do Lotus 1-2-3 release 2 ou posterior (" + lower(fs::path(source).extension().string()) +
                            "): s\xC3\xB3 a release 1 (.wks) \xC3\xA9 lida";
      continue;
    }
    if (!source_format) return usage_error(err, quoted_name(source) + ": formato desconhecido; diga-o com --from");
    std::optional<Format> target = to;
    if (!target && destination && *destination != batch::kStandardStream) target = conversions::format_of_path(*destination);
    if (!target) {  // the one conversion from the source's format, if it has only one
      const conversions::Conversion* only = nullptr;
      int found = 0;
      for (const conversions::Conversion& c : conversions::conversions()) {
        if (c.from == *source_format) only = &c, ++found;
      }
      if (found == 1) target = only->to;
    }
    if (!target) return usage_error(err, quoted_name(source) + ": diga o formato de destino com --to");
    const conversions::Route route = conversions::plan(*source_format, *target);
    // A ".slv" is of either edition, as its first bytes tell.
    const bool by_content = !from && !piped && *source_format == Format::kNative;
    const conversions::Route older = by_content ? conversions::plan(Format::kOldNative, *target) : conversions::Route{};
    if (route.empty() && older.empty()) {
      return usage_error(err, quoted_name(source) + ": n\xC3\xA3o h\xC3\xA1 convers\xC3\xA3o de " +
                                  std::string(conversions::format_info(*source_format).name) + " para " +
                                  std::string(conversions::format_info(*target).name));
    }
    std::string dest = destination ? *destination
                       : piped     ? std::string(batch::kStandardStream)
                                   : destination_for(source, *target, folder);
    const std::string identity = dest == batch::kStandardStream ? dest : identities.of(dest);
    if (!destinations.insert(identity).second) {
      return usage_error(err, quoted_name(dest) + ": o mesmo destino aparece duas vezes");
    }
    batch::Job& job = jobs.emplace_back();
    job.source = source;
    job.destination = std::move(dest);
    job.route = route;
    job.format = source_format;
    job.by_content = by_content;
    job.older = older;
  }

  if (folder) {
    // Made by the first conversion that writes into it, so that a run that writes nothing
    // leaves nothing; a name that is something else is told at once.
    std::error_code ec;
    const fs::file_status st = fs::status(*folder, ec);
    if (fs::exists(st) && !fs::is_directory(st)) {
      const std::string line = quoted_name(*folder) + ": Destino n\xC3\xA3o gravado (" + batch::reason_of(ENOTDIR) + ")\n";
      std::fwrite(line.data(), 1, line.size(), err);
      return 1;
    }
    if (!fs::is_directory(st)) options.folder_to_make = *folder;
  }
  // A native sheet or a workbook is no text for a terminal: refused, as compressors do.
  for (const batch::Job& job : jobs) {
    if (job.route.empty()) continue;
    const conversions::Conversion& last = job.route.last();
    const bool binary = last.to == Format::kNative || last.to == Format::kXlsx;
    if (binary && job.destination == batch::kStandardStream && ::isatty(STDOUT_FILENO) == 1) {
      const std::string line = std::string(kProgram) + ": uma planilha " + lower(conversions::format_info(last.to).extension) +
                               " n\xC3\xA3o vai para o terminal: redirecione a sa\xC3\xAD" "da (> arquivo) ou diga o destino\n";
      std::fwrite(line.data(), 1, line.size(), err);
      return 1;
    }
  }
  options.workers = workers;
  options.progress = ::isatty(::fileno(err)) == 1;
  // Every conversion takes the same large stream buffers and gives them back: kept by the
  // allocator for the next one instead of being mapped, touched and returned for each file.
  ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  if (tree.report) {
    options.before_ending = [&](std::span<const batch::JobResult> results) { write_run_report(*tree.report, jobs, results, err); };
  }
  const batch::BatchReport report = batch::run_batch(jobs, options, err);
  const bool reported = !tree.report || write_run_report(*tree.report, jobs, report.results, err);
  if (report.signal != 0) {
    std::fflush(nullptr);  // every worker has ended: no stream is held
    batch::end_with_signal(report.signal);
  }
  return reported ? report.exit_status() : 1;
}

}  // namespace conv::cli
