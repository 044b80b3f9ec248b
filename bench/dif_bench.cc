// Both directions of the DIF conversion on a full sheet, in memory. Besides the speed, each
// reports the most heap it held during one conversion (heap_peak): the conversions keep one
// cell at a time, so it does not grow with the sheet (labels aside, which this sheet lacks).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_sheets.h"
#include "bench/heap_peak.h"
#include "dif/dif_export.h"
#include "dif/dif_import.h"

namespace conv::bench {
namespace {

std::vector<std::uint8_t> exported_dif(const std::vector<std::uint8_t>& native) {
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  dif::DifExport cx(in, out);
  if (!dif::native_to_dif(cx).ok()) std::abort();
  return out.bytes();
}

// `direct` false: every record the long way, through WORK (the reference the direct way
// must equal), for the difference.
void native_to_dif(benchmark::State& state, bool texts, bool direct = true) {
  const auto native = full_native_sheet(texts);
  std::uint64_t written = 0;
  std::size_t heap = 0;
  for (auto _ : state) {
    HeapPeak measure;
    sheet::MemorySource in(native);
    sheet::DiscardSink out;
    dif::DifExport cx(in, out);
    cx.direct = direct;
    if (!dif::native_to_dif(cx).ok()) state.SkipWithError("export failed");
    out.flush();
    written = out.offset();
    heap = measure.bytes();
  }
  // 524,288 values, each at least two lines of three bytes.
  if (written < 6u * sheet::kMaxRow * sheet::kMaxColumn) state.SkipWithError("export wrote too little");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * native.size()));
  state.counters["heap_peak"] = static_cast<double>(heap);
}

void dif_to_native(benchmark::State& state, bool texts) {
  const auto dif = exported_dif(full_native_sheet(texts));
  std::uint64_t written = 0;
  std::size_t heap = 0;
  for (auto _ : state) {
    HeapPeak measure;
    sheet::MemorySource in(dif);
    sheet::DiscardSink out;
    dif::DifImport cx(in, out);
    if (!dif::dif_to_native(cx).ok()) state.SkipWithError("import failed");
    out.flush();
    written = out.offset();
    heap = measure.bytes();
  }
  // Every cell is at least 4 + 16 bytes.
  if (written < 20u * sheet::kMaxRow * sheet::kMaxColumn) state.SkipWithError("import wrote too little");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dif.size()));
  state.counters["heap_peak"] = static_cast<double>(heap);
}

BENCHMARK_CAPTURE(native_to_dif, numbers, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(native_to_dif, texts, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(native_to_dif, numbers_long_way, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(native_to_dif, texts_long_way, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dif_to_native, numbers, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dif_to_native, texts, true)->Unit(benchmark::kMillisecond);

// A full table in the forms other programs write: LF line ends, empty strings for empty cells,
// quoted value indicators, numbers with an exponent and strings without quotes.
void other_forms_to_native(benchmark::State& state) {
  const char* const items[] = {"1,0\n\"\"\n", "0,1.5E+3\n\"V\"\n", "1,0\nsem aspas\n", "0,-0.25\nV\n", "1,0\n\"Texto\"\n", "0,7\nV\n"};
  std::string text = "TABLE\n0,1\n\"\"\nVECTORS\n0,256\n\"\"\nTUPLES\n0,2048\n\"\"\nDATA\n0,0\n\"\"\n";
  for (int row = 1; row <= sheet::kMaxRow; ++row) {
    text += "-1,0\nBOT\n";
    for (int column = 1; column <= sheet::kMaxColumn; ++column) text += items[(row + column) % 6];
  }
  text += "-1,0\nEOD\n";
  for (auto _ : state) {
    sheet::MemorySource in({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    sheet::DiscardSink out;
    dif::DifImport cx(in, out);
    if (!dif::dif_to_native(cx).ok()) state.SkipWithError("import failed");
    out.flush();
    benchmark::DoNotOptimize(out.offset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(other_forms_to_native)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace conv::bench
