#include "batch.h"

#include <string>
#include <vector>

#include "convert.h"

namespace conv::batch {
namespace {

constexpr std::string_view kProgram = "slvconv";
constexpr std::string_view kVersion = "slvconv 1.1\n";

void write(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

int usage_error(std::FILE* err, const std::string& what) {
  write(err, std::string(kProgram) + ": " + what + " (veja slvconv --help)\n");
  return kExitUsage;
}

}  // namespace

int run(std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
  if (args.empty()) return usage_error(err, "falta o comando");
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h") {
    write(out, "Uso: slvconv                     o menu de convers\xC3\xB5" "es\n");
    write(out, kConvertUsage);
    write(out, "     slvconv --help | --version\n"
               "\n"
               "Sa\xC3\xAD" "da: 0 quando tudo foi convertido, 1 quando algum arquivo foi recusado ou falhou,\n"
               "2 para argumentos errados.\n");
    return kExitOk;
  }
  if (command == "--version") {
    write(out, kVersion);
    return kExitOk;
  }
  if (command == "convert") return convert(args.subspan(1), err);
  if (!command.empty() && command[0] == '-') return usage_error(err, "op\xC3\xA7\xC3\xA3o desconhecida: " + std::string(command));
  return usage_error(err, "comando desconhecido: " + std::string(command));
}

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  // The views point into argv, which lives as long as the program, so nothing is copied.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return run(args, stdout, stderr);
}

}  // namespace conv::batch
