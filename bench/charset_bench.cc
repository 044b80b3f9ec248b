// The text layer of the command line: a sheet's text of Portuguese words (an accented letter
// every dozen bytes or so) and one of plain ASCII, decoded from UTF-8 and encoded into it, on
// the quick path and on the general one it must equal.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "charset/text_code.h"

namespace conv::bench {
namespace {

// ISO 8859-1 text, about 10 MB, as delimited text of a full sheet looks.
std::vector<std::uint8_t> sheet_text(bool accented) {
  const char* const words[] = {"Concei\xE7\xE3o", "a\xE7\xE3o", "S\xE3o Paulo", "m\xEAs", "cr\xE9" "dito",
                               "sal\xE1rio", "f\xE9rias", "or\xE7" "amento", "\xC1gua", "caf\xE9", "p\xE3o"};
  const char* const plain[] = {"Conceicao", "acao", "Sao Paulo", "mes", "credito", "salario", "ferias",
                               "orcamento", "Agua", "cafe", "pao"};
  std::string s;
  for (int k = 0; s.size() < 10'000'000; ++k) {
    s += '"';
    s += (accented ? words : plain)[k % 11];
    s += ' ' + std::to_string(k) + "\",";
    if (k % 256 == 255) s += "\r\n";
  }
  return {s.begin(), s.end()};
}

std::vector<std::uint8_t> utf8_of(const std::vector<std::uint8_t>& latin1) {
  sheet::MemorySink out;
  {
    charset::EncodingSink sink(out, charset::TextEncoding::kUtf8);
    sink.write(latin1);
    sink.flush();
  }
  return out.bytes();
}

void decode(benchmark::State& state, bool accented, bool quick) {
  const auto text = utf8_of(sheet_text(accented));
  for (auto _ : state) {
    sheet::MemorySource in(text);
    charset::DecodingSource source(in, charset::TextEncoding::kUtf8);
    source.quick = quick;
    std::uint8_t part[4096];
    std::size_t n = 0, total = 0;
    while ((n = source.read(part)) == sizeof part) total += n;
    benchmark::DoNotOptimize(total += n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void encode(benchmark::State& state, bool accented, bool quick) {
  const auto text = sheet_text(accented);
  for (auto _ : state) {
    sheet::DiscardSink out;
    {
      charset::EncodingSink sink(out, charset::TextEncoding::kUtf8);
      sink.quick = quick;
      sink.write(text);
      sink.flush();
    }
    out.flush();
    benchmark::DoNotOptimize(out.offset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(decode, accented, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, accented_general, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, ascii, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, ascii_general, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, accented, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, accented_general, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, ascii, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, ascii_general, false, false)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace conv::bench
