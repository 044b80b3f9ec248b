// Everything the formula compiler, its lexer, the old-edition translation and the old cell
// conversion make of each text of a corpus, printed one text to a line. Built from two source
// trees (compare_trees.sh), it shows whether a change to any of them changed what they make.
// The corpus: records of a 16-bit length, low byte first, and that many bytes.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "formula/compiler.h"
#include "oldsheet/cell.h"
#include "oldsheet/translate.h"

namespace {

using conv::formula::Compiler;

void hex(std::string& out, const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
}

void fields(std::string& out, const Compiler& cc) {
  char b[160];
  std::snprintf(b, sizeof b, " e%u k%u p%zu f%zu s%u t%zu l%zu n%d |", cc.DECT_ERR, cc.TIP_ERRO, cc.PLIN, cc.EFONTE,
                cc.T_SIMB, cc.TAM_SIM, cc.code_length(), cc.NUMPAR);
  out += b;
}

// Compiled into an area of `size` bytes, filled with AA first: the whole area is shown.
void compiled(std::string& out, std::string_view text, std::size_t size) {
  std::vector<std::uint8_t> area(size, 0xAA);
  Compiler cc;
  cc.EXPRQV(text, area);
  fields(out, cc);
  std::size_t shown = area.size();
  while (shown > 0 && area[shown - 1] == 0xAA) --shown;
  hex(out, area.data(), shown);
}

void symbols(std::string& out, std::string_view text) {
  Compiler cc;
  cc.begin(text);
  out += " |";
  for (int i = 0; i < 400; ++i) {
    cc.ANALEX();
    char b[64];
    std::snprintf(b, sizeof b, " %u/%zu/%zu/%u/%zu:", cc.T_SIMB, cc.TAM_SIM, cc.PLIN, cc.CAR, cc.EFONTE);
    out += b;
    hex(out, reinterpret_cast<const std::uint8_t*>(cc.SIMBOLO.data()), cc.SIMBOLO.size());
    if (cc.T_SIMB == conv::formula::sym::kEnd) break;
  }
}

void translated(std::string& out, std::string_view text) {
  conv::oldsheet::Translated t;
  const auto r = conv::oldsheet::EXP1EXP2(text, t);
  out += " | r" + std::to_string(static_cast<int>(r)) + " ";
  hex(out, reinterpret_cast<const std::uint8_t*>(t.chars.data()), t.length + 1);
}

// A number cell of the old edition whose formula field holds the text's first 80 bytes.
void cell(std::string& out, std::string_view text, conv::oldsheet::CellConversion& cx) {
  cx.WRKQV1.fill(0);
  cx.WRKQV1[0] = 0x15;
  cx.WRKQV1[conv::oldsheet::kOldValue] = 0x42;
  cx.WRKQV1[conv::oldsheet::kOldValue + 7] = 0x12;
  const std::size_t n = std::min(text.size(), conv::oldsheet::kOldFormulaSize);
  cx.WRKQV1[conv::oldsheet::kOldFormulaLength] = static_cast<std::uint8_t>(text.size() > 255 ? 255 : text.size());
  for (std::size_t i = 0; i < n; ++i) cx.WRKQV1[conv::oldsheet::kOldFormula + i] = static_cast<std::uint8_t>(text[i]);
  const auto r = conv::oldsheet::CEL1CEL2(cx);
  out += " | c" + std::to_string(static_cast<int>(r)) + " ";
  std::size_t shown = cx.WORK.size();
  while (shown > 0 && cx.WORK[shown - 1] == 0) --shown;
  hex(out, cx.WORK.data(), shown);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: code_dump CORPUS\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) return 2;
  std::vector<char> all;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) all.insert(all.end(), buffer, buffer + n);
  std::fclose(f);
  conv::oldsheet::CellConversion cx;  // reused, as the upgrade reuses it
  std::string out;
  for (std::size_t at = 0; at + 2 <= all.size();) {
    const std::size_t n = static_cast<std::uint8_t>(all[at]) | static_cast<std::size_t>(static_cast<std::uint8_t>(all[at + 1])) << 8;
    at += 2;
    if (at + n > all.size()) break;
    const std::string_view text(all.data() + at, n);
    at += n;
    out.clear();
    compiled(out, text, conv::formula::kCodeAreaSize);
    compiled(out, text, 24);
    symbols(out, text);
    translated(out, text);
    cell(out, text, cx);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
