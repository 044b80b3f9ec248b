// The worksheet import of a full sheet, 2048 rows by 256 columns, in memory: one worksheet of
// numbers, one of formulas (a relative reference, a number and an integer constant), built by
// the record loop alone and with the import's worker threads allowed (it keeps the six numbers
// repeated over the sheet to the loop, as they cost less than handing them over). Besides the
// speed, each reports the most heap it held during one conversion (heap_peak): the loop keeps
// one cell at a time and the workers a few batches of them, so it does not grow with the sheet.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/heap_peak.h"
#include "lotus/lotus_import.h"
#include "sheet/worker_pool.h"

namespace conv::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

void word(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void number(Bytes& b, double v) {
  std::uint8_t bytes[8];
  std::memcpy(bytes, &v, 8);  // the worksheet's order: least significant first
  b.insert(b.end(), bytes, bytes + 8);
}

const double kNumbers[] = {12345.678, -0.5, 7, 0.015625, -98765.4321, 3E5};

Bytes full_worksheet(bool formulas, std::size_t rows = sheet::kMaxRow) {
  Bytes b = {0, 0, 2, 0, 4, 4};
  for (std::size_t row = 0; row < rows; ++row) {
    for (int column = 0; column < sheet::kMaxColumn; ++column) {
      const double v = kNumbers[(row + static_cast<std::size_t>(column)) % 6];
      if (!formulas) {
        word(b, 14);
        word(b, 13);
        b.push_back(0x02);
        word(b, column);
        word(b, static_cast<int>(row));
        number(b, v);
        continue;
      }
      // The cell to the left (or above, in the first column) times the constant, plus 2.
      const Bytes items = [&] {
        Bytes f = {0x01};
        word(f, column == 0 ? 0 : 0x8FFF);
        word(f, column == 0 ? 0x8FFF : 0x8000);
        f.push_back(0x00);
        number(f, v);
        f.insert(f.end(), {0x0B, 0x05, 0x02, 0x00, 0x09, 0x03});
        return f;
      }();
      word(b, 16);
      word(b, static_cast<int>(15 + items.size()));
      b.push_back(0xFF);
      word(b, column);
      word(b, static_cast<int>(row));
      number(b, v * 1.5);
      word(b, static_cast<int>(items.size()));
      b.insert(b.end(), items.begin(), items.end());
    }
  }
  b.insert(b.end(), {1, 0, 0, 0});
  return b;
}

void worksheet_to_native(benchmark::State& state, bool formulas, unsigned threads) {
  const Bytes wks = full_worksheet(formulas);
  std::uint64_t written = 0;
  std::size_t heap = 0;
  for (auto _ : state) {
    HeapPeak measure;
    sheet::MemorySource in(wks);
    sheet::DiscardSink out;
    const auto cx = std::make_unique<lotus::LotusImport>(in, out);
    cx->threads = threads;
    if (!lotus::lotus_to_native(*cx).ok()) state.SkipWithError("import failed");
    out.flush();
    written = out.offset();
    heap = measure.bytes();
  }
  if (written < 36u * sheet::kMaxRow * sheet::kMaxColumn) state.SkipWithError("import wrote too little");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wks.size()));
  state.counters["heap_peak"] = static_cast<double>(heap);
}

BENCHMARK_CAPTURE(worksheet_to_native, numbers, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(worksheet_to_native, formulas, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(worksheet_to_native, numbers_on_threads, false, sheet::conversion_threads())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(worksheet_to_native, formulas_on_threads, true, sheet::conversion_threads())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One number of a worksheet into its packed decimal and text, cycling through 4096 values:
// all different (random decimals of eight digits, more than the import keeps), or the six of
// the sheets above over and over.
void number_conversion(benchmark::State& state, bool repeated) {
  std::vector<std::array<std::uint8_t, 8>> values(4096);
  std::uint64_t seed = 88172645463325252ULL;
  for (std::size_t i = 0; i < values.size(); ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    const double v = repeated ? kNumbers[i % 6] : static_cast<double>(seed % 100000000) / 1000.0;
    std::memcpy(values[i].data(), &v, 8);
  }
  const auto cell = std::make_unique<lotus::CellBuilder>();
  std::size_t i = 0, length = 0;
  for (auto _ : state) {
    lotus::CONV_FMT(*cell, values[i++ % values.size()]);
    length += cell->numasc_length;
    benchmark::DoNotOptimize(cell->real.ZRESUL);
  }
  benchmark::DoNotOptimize(length);
}
BENCHMARK_CAPTURE(number_conversion, distinct, false);
BENCHMARK_CAPTURE(number_conversion, repeated, true);

}  // namespace
}  // namespace conv::bench
