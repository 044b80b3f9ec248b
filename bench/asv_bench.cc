// Both directions of the delimited text conversion on a full sheet, in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "asv/asv_export.h"
#include "asv/asv_import.h"
#include "bench/bench_sheets.h"

namespace conv::bench {
namespace {

std::vector<std::uint8_t> exported_text(const std::vector<std::uint8_t>& native) {
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  asv::AsvExport cx(in, out);
  if (!asv::native_to_asv(cx).ok()) std::abort();
  return out.bytes();
}

void native_to_asv(benchmark::State& state, bool texts) {
  const auto native = full_native_sheet(texts);
  for (auto _ : state) {
    sheet::MemorySource in(native);
    sheet::DiscardSink out;
    asv::AsvExport cx(in, out);
    if (!asv::native_to_asv(cx).ok()) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(out.offset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * native.size()));
}

void asv_to_native(benchmark::State& state, bool texts) {
  const auto text = exported_text(full_native_sheet(texts));
  std::uint64_t written = 0;
  for (auto _ : state) {
    sheet::MemorySource in(text);
    sheet::DiscardSink out;
    asv::AsvImport cx(in, out);
    (void)asv::asv_to_native(cx);
    out.flush();
    written = out.offset();
  }
  if (written < text.size()) state.SkipWithError("import wrote too little");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(native_to_asv, numbers, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(native_to_asv, texts, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(asv_to_native, numbers, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(asv_to_native, texts, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace conv::bench
