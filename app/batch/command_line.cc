#include "command_line.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "batch/batch_engine.h"
#include "convert.h"
#include "dump/render.h"
#include "dump/sheet_dump.h"
#include "sheet/byte_stream.h"

namespace conv::cli {
namespace {

constexpr std::string_view kProgram = "slvconv";
constexpr std::string_view kVersion = "slvconv 1.1\n";

constexpr std::string_view kUsageFirst = "Uso: slvconv                     o menu de conversões\n";
// After the synopsis of convert; its options follow.
constexpr std::string_view kUsage =
    "     slvconv dump [--json] ARQ   o que uma planilha SLV contém (ARQ - lê a entrada)\n"
    "     slvconv --help | --version\n"
    "\n"
    "dump mostra cada célula pelo nome (A1): tipo, marcas (erro, não disponível,\n"
    "protegida), formato, alinhamento, valor e fórmula; os parâmetros da planilha, os\n"
    "gráficos e os problemas encontrados, com o byte onde estão. --json dá o mesmo em\n"
    "JSON, um objeto por célula.\n";
constexpr std::string_view kUsageExit =
    "Saída: 0 sem problemas, 1 quando um arquivo não pôde ser lido, tem problemas ou\n"
    "não foi convertido, 2 para argumentos errados.\n";

// false when `f` could not take all of it.
bool write(std::FILE* f, std::string_view text) {
  int error = 0;
  {
    sheet::FileSink sink(f);
    sink.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!sink.flush()) error = sink.error() != 0 ? sink.error() : EIO;
  }
  errno = error;
  return error == 0;
}

// The output of dump or --help is what was asked for: a failure to write it is the run's.
int written_or_failed(bool written, std::FILE* err, int status) {
  if (written) return status;
  write(err, std::string(kProgram) + ": erro de escrita na sa\xC3\xAD" "da (" + batch::reason_of(errno) + ")\n");
  return kExitFailed;
}

int usage_error(std::FILE* err, const std::string& what) {
  write(err, std::string(kProgram) + ": " + what + " (veja slvconv --help)\n");
  return kExitUsage;
}

// The source as a name for messages: standard input is "-".
int dump(std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
  bool json = false;
  std::vector<std::string_view> files;
  bool options_done = false;
  for (const std::string_view a : args) {
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "--json") {
      json = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return usage_error(err, "opção desconhecida: " + std::string(a));
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return usage_error(err, "dump precisa de um arquivo");
  if (files.size() > 1) return usage_error(err, "dump lê um arquivo só");

  const std::string name(files[0]);
  std::FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (f == nullptr) {
    const int e = errno;
    write(err, batch::quoted_name(name) + ": " +
                   (e == ENOENT ? std::string("Arquivo origem não existe")
                                : "Erro de leitura no arquivo origem (" + batch::reason_of(e) + ")") +
                   "\n");
    return kExitFailed;
  }
  sheet::FileSource in(f);
  const dump::Sheet s = dump::read_sheet(in);
  const bool read_failed = in.failed();
  if (f != stdin) std::fclose(f);
  if (read_failed) {
    write(err, batch::quoted_name(name) + ": Erro de leitura no arquivo origem\n");
    return kExitFailed;
  }
  const bool written = write(out, json ? dump::render_json(s, name) : dump::render_text(s, name));
  const int write_error = errno;
  std::string lines;
  for (const dump::Problem& p : s.problems) {
    lines += batch::quoted_name(name) + ": " + dump::problem_text(p.kind) + " (byte " + std::to_string(p.offset);
    if (!p.detail.empty()) lines += ": " + p.detail;
    lines += ")\n";
  }
  write(err, lines);
  errno = write_error;
  return written_or_failed(written, err, s.problems.empty() ? kExitOk : kExitFailed);
}

}  // namespace

int run(std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
  if (args.empty()) return usage_error(err, "falta o comando");
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h") {
    const bool written = write(out, std::string(kUsageFirst) + std::string(kConvertSynopsis) + std::string(kUsage) + "\n" +
                                        convert_usage() + "\n" + std::string(kUsageExit));
    return written_or_failed(written, err, kExitOk);
  }
  if (command == "--version") return written_or_failed(write(out, kVersion), err, kExitOk);
  if (command == "dump") return dump(args.subspan(1), out, err);
  if (command == "convert") return convert(args.subspan(1), out, err);
  if (command == "--list-formats") return list_formats(out, err);
  if (!command.empty() && command[0] == '-') {
    return usage_error(err, "opção desconhecida: " + std::string(command));
  }
  return usage_error(err, "comando desconhecido: " + std::string(command));
}

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return run(args, stdout, stderr);
}

}  // namespace conv::cli
