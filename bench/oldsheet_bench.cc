// The upgrade of a version-1 sheet of 8,000 cells, half of them formulas, in memory: the speed
// in bytes of input, and the most heap one upgrade held (heap_peak), which does not grow with
// the sheet: the upgrade keeps one cell at a time. A sheet four times larger shows it. Then a
// formula cell's code made in one pass against the translation compiled, and a constant's from
// its digits against its text formatted and compiled.
#include <benchmark/benchmark.h>

#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "formula/compiler.h"
#include "oldsheet/direct.h"

#include "bench/heap_peak.h"
#include "oldsheet/oldsheet_import.h"
#include "tests/oldsheet/old_sheet.h"

namespace conv::bench {
namespace {

namespace old = test::old;

// Formulas of the kinds a sheet holds: sums and means of ranges, conditions, powers, numbers
// that begin with a point, nested calls.
const char* const kFormulas[] = {
    "@SOM(A1.A20)*1.5+B2^2",
    "@SE(A1>0,@MEDIA(B1.B20),-.5)",
    "(A1+B1+C1)/3-@ABS(D1)",
    "@E(A1>0,@OU(B1<1,C1=2))",
    "@MAX(A1.D10)-@MIN(A1.D10)",
    "@RAIZ(A1^2+B1^2)*.25",
    "@LOCAL(A1.B30,C1)+@INT(D2/7)",
    "A1*1.08+B1*0.92-C1",
};

// `cells` cells in rows of 40 columns: every other one a formula, the rest constants, and
// every eighth a text.
std::vector<std::uint8_t> old_sheet(int cells) {
  std::vector<old::Cell> list;
  list.reserve(static_cast<std::size_t>(cells));
  for (int i = 0; i < cells; ++i) {
    const int column = 1 + i % 40, row = 1 + i / 40;
    if (i % 2 == 0) {
      list.push_back({column, row, old::number(old::value(3, "12345678"), kFormulas[(i / 2) % 8])});
    } else if (i % 8 == 1) {
      list.push_back({column, row, old::text("\"Texto " + std::to_string(i) + " a\x80" "c\x88o")});
    } else {
      list.push_back({column, row, old::number(old::value(i % 7 - 2, "98765432109876", i % 3 == 0))});
    }
  }
  return old::sheet(list);
}

void upgrade(benchmark::State& state) {
  const auto v1 = old_sheet(static_cast<int>(state.range(0)));
  std::uint64_t written = 0;
  std::size_t heap = 0;
  for (auto _ : state) {
    HeapPeak measure;
    sheet::MemorySource in(v1);
    sheet::DiscardSink out;
    auto cx = std::make_unique<oldsheet::Qv1Import>(in, out);
    if (!oldsheet::qv1_to_native(*cx).ok()) state.SkipWithError("upgrade failed");
    cx.reset();
    out.flush();
    written = out.offset();
    heap = measure.bytes();
  }
  // Every cell at least its position and a record of one unit.
  if (written < 20u * static_cast<std::uint64_t>(state.range(0))) state.SkipWithError("upgrade wrote too little");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * v1.size()));
  state.counters["input_bytes"] = static_cast<double>(v1.size());
  state.counters["heap_peak"] = static_cast<double>(heap);
}
BENCHMARK(upgrade)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

// One formula cell's code: made in one pass over the old text, against the translation
// compiled, which the pass stands for.
void formula_direct(benchmark::State& state) {
  std::array<std::uint8_t, formula::kCodeAreaSize> code{};
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const char* f : kFormulas) bytes += oldsheet::one_pass_code(f, code.data());
    benchmark::DoNotOptimize(code.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(kFormulas)));
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(formula_direct);

void formula_translated_and_compiled(benchmark::State& state) {
  std::array<std::uint8_t, formula::kCodeAreaSize> code{};
  oldsheet::Translated translated;
  formula::Compiler cc;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const char* f : kFormulas) {
      if (oldsheet::EXP1EXP2(f, translated) != oldsheet::Translation::kDone) state.SkipWithError("not translated");
      cc.EXPRQV(translated.text(), code);
      bytes += cc.code_length();
    }
    benchmark::DoNotOptimize(code.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(kFormulas)));
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(formula_translated_and_compiled);

// A constant's code from its digits, against its fixed text formatted and compiled.
std::vector<std::array<std::uint8_t, 10>> constant_values() {
  std::vector<std::array<std::uint8_t, 10>> values;
  for (int i = 0; i < 64; ++i) {
    const auto v = old::value(i % 7 - 2, "98765432109876", i % 3 == 0);
    std::array<std::uint8_t, 10> area{};
    oldsheet::VAL1VAL2(v.data(), area.data());
    values.push_back(area);
  }
  return values;
}

void constant_direct(benchmark::State& state) {
  const auto values = constant_values();
  std::array<std::uint8_t, formula::kCodeAreaSize> code{};
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& v : values) bytes += oldsheet::constant_code(v.data(), code.data());
    benchmark::DoNotOptimize(code.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(constant_direct);

void constant_formatted_and_compiled(benchmark::State& state) {
  const auto values = constant_values();
  std::array<std::uint8_t, formula::kCodeAreaSize> code{};
  std::array<char, 32> text{};
  formula::Compiler cc;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& v : values) {
      const std::size_t n = oldsheet::constant_text(v.data(), oldsheet::ConstantForm::kFixed, text);
      cc.EXPRQV(std::string_view(text.data(), n), code);
      bytes += cc.code_length();
    }
    benchmark::DoNotOptimize(code.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(constant_formatted_and_compiled);

}  // namespace
}  // namespace conv::bench
