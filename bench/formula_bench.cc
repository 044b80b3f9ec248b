// Compiling formula text of the kinds the importers hand the compiler: constants from stored
// values, references and sums, calls with ranges, comparisons, dates and text constants.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "formula/code.h"
#include "formula/compiler.h"

namespace {

using conv::formula::Compiler;
using conv::formula::kCodeAreaSize;

// The column repeats after 26 and the row after 2048, so every non-negative i gives a cell from A
// to Z: 0 is A1, 27 is B28.
std::string cell(int i) {
  const char column = static_cast<char>('A' + i % 26);
  return std::string(1, column) + std::to_string(1 + i % 2048);
}

std::vector<std::string> typical_formulas(int count) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The eight kinds take turns, so each has an equal share when the count is a multiple of 8.
    // For i = 1 the text is B2+2*I9.
    switch (i % 8) {
      case 0: out.push_back(std::to_string(i) + "." + std::to_string(i % 97)); break;
      case 1: out.push_back(cell(i) + "+2*" + cell(i + 7)); break;
      // The columns wrap, so some ranges run backwards: i = 50 gives SOM(Y51:C81).
      case 2: out.push_back("SOM(" + cell(i) + ":" + cell(i + 30) + ")"); break;
      case 3: out.push_back("SE(" + cell(i) + ">0," + cell(i + 1) + "/" + cell(i + 2) + ",0)"); break;
      case 4: out.push_back("-(" + cell(i) + "-" + cell(i + 3) + ")**2"); break;
      case 5: out.push_back("ARRED(" + cell(i) + "*1.5E-3,2)"); break;
      case 6: out.push_back("\\25/12/87"); break;
      // Once the C++ escapes are resolved, a backslash stands before the quoted text: i = 7 gives
      // MAX(H8,M13,\"TOTAL",1e5).
      case 7: out.push_back("MAX(" + cell(i) + "," + cell(i + 5) + ",\\\"TOTAL\",1e5)"); break;
    }
  }
  return out;
}

void BM_CompileTypicalFormulas(benchmark::State& state) {
  const std::vector<std::string> formulas = typical_formulas(static_cast<int>(state.range(0)));
  std::array<std::uint8_t, kCodeAreaSize> area{};
  Compiler cc;
  std::size_t bytes = 0;
  int errors = 0;
  for (auto _ : state) {
    // Reset in each pass, so that both figures describe a single run over the formulas and do not
    // grow with the number of iterations.
    bytes = 0;
    errors = 0;
    for (const std::string& f : formulas) {
      cc.EXPRQV(f, area);
      // Length and error state are read right after each compile, since the same compiler and code
      // area serve the next formula.
      bytes += cc.code_length();
      errors += cc.DECT_ERR != 0;
      benchmark::DoNotOptimize(area.data());
    }
  }
  // Guards against timing failures: no formula may report an error, and the code must average at
  // least two bytes each, 8000 for the 4000 formulas.
  if (errors != 0 || bytes < 2 * formulas.size()) state.SkipWithError("a typical formula failed");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["code_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CompileTypicalFormulas)->Arg(4000);

// The worst the importers can hand in: a text that runs the code area out.
void BM_CompileTooLong(benchmark::State& state) {
  // Gives 1+A1+A1 and so on, 3001 characters with a thousand additions.
  std::string text = "1";
  for (int i = 0; i < 1000; ++i) text += "+A1";
  std::array<std::uint8_t, kCodeAreaSize> area{};
  Compiler cc;
  for (auto _ : state) {
    cc.EXPRQV(text, area);
    benchmark::DoNotOptimize(area.data());
  }
  // Here the error is the expected outcome; if the last compile ended in any other way, the
  // benchmark would not be measuring an overrun and is marked as failed.
  if (cc.TIP_ERRO != conv::formula::kCodeTooLong) state.SkipWithError("expected the area to run out");
}
BENCHMARK(BM_CompileTooLong);

}  // namespace
