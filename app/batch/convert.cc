#include "convert.h"

#include <malloc.h>
#include <unistd.h>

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

namespace conv::cli {

namespace fs = std::filesystem;
using conversions::Format;

const std::string_view kConvertSynopsis =
    "     slvconv convert [op\xC3\xA7\xC3\xB5" "es] ORIGEM [DESTINO]\n"
    "     slvconv convert [op\xC3\xA7\xC3\xB5" "es] ORIGEM... -o PASTA\n";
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
         "  --sheet NOME|N    de uma pasta de trabalho .xlsx, a folha de nome NOME ou a N-\xC3\xA9sima (sen\xC3\xA3o, a primeira)\n";
}

namespace {

constexpr std::string_view kProgram = "slvconv";

int usage_error(std::FILE* err, const std::string& what) {
  const std::string line = std::string(kProgram) + ": " + what + " (veja slvconv --help)\n";
  std::fwrite(line.data(), 1, line.size(), err);
  return 2;
}

std::string lower(std::string_view s) {
  std::string out(s);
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

// Two names of one file compare equal: the folder by its real path (asked once per folder, as a
// batch has thousands of names in a few folders), then the name, or where a link leads.
class Identities {
 public:
  std::string of(const std::string& path) {
    std::error_code ec;
    const fs::path p(path);
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
      const fs::path target = fs::weakly_canonical(fs::absolute(p, ec), ec);
      if (!ec) return target.string();
    }
    const std::string parent = p.parent_path().string();
    auto [at, fresh] = folders_.try_emplace(parent);
    if (fresh) {
      const fs::path real = fs::weakly_canonical(fs::absolute(parent.empty() ? fs::path(".") : fs::path(parent), ec), ec);
      at->second = ec ? parent : real.string();
    }
    return at->second + "/" + p.filename().string();
  }

 private:
  std::map<std::string, std::string> folders_;
};

}  // namespace

int convert(std::span<const std::string_view> args, std::FILE* err) {
  std::vector<std::string> names;
  std::optional<std::string> folder;
  std::optional<Format> from, to;
  batch::BatchOptions options;
  options.convert.text = charset::TextEncoding::kUtf8;
  bool encoding_given = false, dos = false;
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());

  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const auto value = [&](std::string_view option) -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      (void)option;
      return std::string(args[++i]);
    };
    if (options_done || a == "-" || a.empty() || a[0] != '-') {
      names.emplace_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "-f" || a == "--force") {
      options.force = true;
    } else if (a == "--dos") {
      dos = true;
    } else if (a == "--bom" || a == "--separator" || a == "--decimal") {  // the dialect of delimited text
      const bool separator = a == "--separator";
      std::optional<std::string> v = a == "--bom" ? std::optional<std::string>("") : value(a);
      if (!v) return usage_error(err, std::string(a) + " precisa de um valor");
      if (*v == "tab") *v = "\t";
      const std::string_view allowed = separator ? ",;\t|" : ".,";
      if (a == "--bom") {
        options.convert.bom = true;
      } else if (v->size() != 1 || allowed.find((*v)[0]) == std::string_view::npos) {
        return usage_error(err, std::string(a) + (separator ? " precisa de , ; tab ou |" : " precisa de . ou ,"));
      } else {
        (separator ? options.convert.separator : options.convert.decimal) = (*v)[0];
      }
    } else if (a == "-o" || a == "--output" || a == "--from" || a == "--to" || a == "-j" || a == "--jobs" ||
               a == "--encoding" || a == "--sheet") {
      const std::optional<std::string> v = value(a);
      if (!v) return usage_error(err, std::string(a) + " precisa de um valor");
      if (a == "-o" || a == "--output") {
        folder = *v;
      } else if (a == "--sheet") {
        options.convert.sheet = *v;
      } else if (a == "--from" || a == "--to") {
        const std::optional<Format> f = conversions::format_named(*v);
        if (!f) return usage_error(err, "formato desconhecido: " + *v);
        (a == "--from" ? from : to) = *f;
      } else if (a == "-j" || a == "--jobs") {
        char* end = nullptr;
        const long n = std::strtol(v->c_str(), &end, 10);
        if (v->empty() || *end != 0 || n < 1 || n > 1024) return usage_error(err, "-j precisa de um n\xC3\xBAmero de 1 a 1024");
        workers = static_cast<unsigned>(n);
      } else {
        const std::optional<charset::TextEncoding> e = charset::encoding_named(*v);
        if (!e) return usage_error(err, "codifica\xC3\xA7\xC3\xA3o desconhecida: " + *v + " (utf-8, cp860 ou latin1)");
        options.convert.text = *e;
        encoding_given = true;
      }
    } else {
      return usage_error(err, "op\xC3\xA7\xC3\xA3o desconhecida: " + std::string(a));
    }
  }
  if (dos && encoding_given) return usage_error(err, "--dos e --encoding n\xC3\xA3o v\xC3\xA3o juntos");
  if (dos) options.convert.text = charset::TextEncoding::kDos;
  if (options.convert.separator != 0 && options.convert.separator == options.convert.decimal) {
    return usage_error(err, "--separator e --decimal n\xC3\xA3o podem ser o mesmo caractere");
  }
  if (options.convert.bom && options.convert.text != charset::TextEncoding::kUtf8) {
    return usage_error(err, "--bom s\xC3\xB3 vale para texto em utf-8");
  }
  if (names.empty()) return usage_error(err, "convert precisa de um arquivo de origem");
  if (folder && *folder == batch::kStandardStream) return usage_error(err, "-o precisa de uma pasta");

  std::vector<std::string> sources;
  std::optional<std::string> destination;  // named outright
  if (folder) {
    sources = names;
  } else if (names.size() == 1) {
    sources = names;
  } else if (names.size() == 2 && names[1] != batch::kStandardStream && fs::is_directory(names[1])) {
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
    if (!source_format) return usage_error(err, source + ": formato desconhecido; diga-o com --from");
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
    if (!target) return usage_error(err, source + ": diga o formato de destino com --to");
    const conversions::Route route = conversions::plan(*source_format, *target);
    if (route.empty()) {
      return usage_error(err, source + ": n\xC3\xA3o h\xC3\xA1 convers\xC3\xA3o de " +
                                  std::string(conversions::format_info(*source_format).name) + " para " +
                                  std::string(conversions::format_info(*target).name));
    }
    std::string dest = destination ? *destination
                       : piped     ? std::string(batch::kStandardStream)
                                   : destination_for(source, *target, folder);
    const std::string identity = dest == batch::kStandardStream ? dest : identities.of(dest);
    if (!destinations.insert(identity).second) {
      return usage_error(err, dest + ": o mesmo destino aparece duas vezes");
    }
    jobs.push_back({source, std::move(dest), route});
  }

  if (folder) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec || !fs::is_directory(*folder)) {
      const std::string why = ec ? ec.message() : std::strerror(ENOTDIR);
      const std::string line = *folder + ": Disco cheio (" + why + ")\n";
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
  const batch::BatchReport report = batch::run_batch(jobs, options, err);
  if (report.signal != 0) {
    std::fflush(nullptr);  // every worker has ended: no stream is held
    batch::end_with_signal(report.signal);
  }
  return report.exit_status();
}

}  // namespace conv::cli
