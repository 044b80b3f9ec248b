// Both directions of the delimited text conversion on a full sheet, in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <span>
#include <string>

#include "asv/asv_export.h"
#include "asv/asv_import.h"
#include "charset/text_code.h"
#include "bench/bench_sheets.h"

namespace conv::bench {
namespace {

std::vector<std::uint8_t> exported_text(const std::vector<std::uint8_t>& native, const asv::AsvDialect& dialect = {}) {
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  asv::AsvExport cx(in, out);
  cx.separator = dialect.separator;
  cx.decimal = dialect.decimal;
  if (!asv::native_to_asv(cx).ok()) std::abort();
  return out.bytes();
}

// `direct` false: every record the long way, through WORK (the reference the direct way
// must equal), for the difference.
void native_to_asv(benchmark::State& state, bool texts, bool direct = true) {
  const auto native = full_native_sheet(texts);
  for (auto _ : state) {
    sheet::MemorySource in(native);
    sheet::DiscardSink out;
    asv::AsvExport cx(in, out);
    cx.direct = direct;
    if (!asv::native_to_asv(cx).ok()) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(out.offset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * native.size()));
}

// Texts with accents in UTF-8: written by the export itself, or (`stream`) the sheet's own
// bytes put in UTF-8 by an EncodingSink, as the general way does.
void native_to_asv_utf8(benchmark::State& state, bool stream) {
  const auto native = full_native_sheet(true, true);
  for (auto _ : state) {
    sheet::MemorySource in(native);
    sheet::DiscardSink out;
    charset::EncodingSink text(out, charset::TextEncoding::kUtf8);
    asv::AsvExport cx(in, stream ? static_cast<sheet::ByteSink&>(text) : out);
    cx.menu_bytes = false;
    cx.utf8 = !stream;
    if (!asv::native_to_asv(cx).ok()) state.SkipWithError("export failed");
    text.flush();
    benchmark::DoNotOptimize(out.offset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * native.size()));
}

// The menu's bytes of the same texts, their letters through its table.
void native_to_asv_letters(benchmark::State& state) {
  const auto native = full_native_sheet(true, true);
  for (auto _ : state) {
    sheet::MemorySource in(native);
    sheet::DiscardSink out;
    asv::AsvExport cx(in, out);
    if (!asv::native_to_asv(cx).ok()) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(out.offset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * native.size()));
}

// `dialect`: the text written and read in it (semicolons and decimal commas, say).
void asv_to_native(benchmark::State& state, bool texts, asv::AsvDialect dialect = asv::kMenuDialect) {
  const auto text = exported_text(full_native_sheet(texts), dialect);
  std::uint64_t written = 0;
  for (auto _ : state) {
    sheet::MemorySource in(text);
    sheet::DiscardSink out;
    asv::AsvImport cx(in, out);
    cx.dialect = dialect;
    (void)asv::asv_to_native(cx);
    out.flush();
    written = out.offset();
  }
  if (written < text.size()) state.SkipWithError("import wrote too little");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Delimited text that takes the reader's look ahead at quotes open at a line end: texts over two
// lines in every field, texts holding nothing but line breaks up to the field's limit, and a
// stray quote opening every line.
std::vector<std::uint8_t> text_with_quoted_breaks(int kind) {
  std::string text;
  for (int row = 1; row <= sheet::kMaxRow; ++row) {
    // Kind 0 puts 64 fields in a row, each broken after Texto with its column number on the second
    // line. Kind 1 has one quoted field of 578 bare line feeds. In any other kind the row opens
    // with a quote and holds 64 products, row 2 beginning "2,4,6; the next quote comes only at the
    // start of the following row.
    if (kind == 0) {
      for (int column = 1; column <= 64; ++column) text += "\"Texto\r\n" + std::to_string(column) + "\",";
    } else if (kind == 1) {
      text += '"';
      text.append(578, '\n');
      text += "\",";
    } else {
      text += '"';
      for (int column = 1; column <= 64; ++column) text += std::to_string(row * column) + ",";
    }
    text += "\r\n";
  }
  return {text.begin(), text.end()};
}

// The import of `text` into a sink that keeps nothing, once per iteration.
void import_each_time(benchmark::State& state, std::span<const std::uint8_t> text) {
  for (auto _ : state) {
    sheet::MemorySource in(text);
    sheet::DiscardSink out;
    asv::AsvImport cx(in, out);
    (void)asv::asv_to_native(cx);
    out.flush();
    benchmark::DoNotOptimize(out.offset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void quoted_breaks_to_native(benchmark::State& state, int kind) {
  const auto text = text_with_quoted_breaks(kind);
  import_each_time(state, text);
}

BENCHMARK_CAPTURE(native_to_asv, numbers, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(native_to_asv, texts, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(native_to_asv, numbers_long_way, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(native_to_asv, texts_long_way, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(native_to_asv_utf8, texts_utf8, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(native_to_asv_utf8, texts_utf8_stream, true)->Unit(benchmark::kMillisecond);
BENCHMARK(native_to_asv_letters)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(asv_to_native, numbers, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(asv_to_native, texts, true)->Unit(benchmark::kMillisecond);
constexpr asv::AsvDialect kPortuguese{.separator = ';', .decimal = ',', .thousands = true, .menu_quotes = false};
BENCHMARK_CAPTURE(asv_to_native, numbers_semicolons_decimal_commas, false, kPortuguese)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(asv_to_native, texts_semicolons_decimal_commas, true, kPortuguese)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quoted_breaks_to_native, two_line_texts, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quoted_breaks_to_native, texts_of_breaks, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quoted_breaks_to_native, stray_quotes, 2)->Unit(benchmark::kMillisecond);

// A full sheet of the fields that the reader does not take whole from the source's buffer, or
// takes but not as plain numbers: blanks around numbers, words with blanks, doubled quotes,
// empty fields and numbers with an exponent, on lines ended by LF alone.
void mixed_fields_to_native(benchmark::State& state) {
  const char* const fields[] = {" 12.5 ", "New York", "\"a\"\"b\"", "", "1.5E+3", "-0.25", "\"Texto\"", "  7"};
  std::string text;
  for (int row = 1; row <= sheet::kMaxRow; ++row) {
    for (int column = 1; column <= sheet::kMaxColumn; ++column) {
      text += fields[(row + column) % 8];
      text += column < sheet::kMaxColumn ? ',' : '\n';
    }
  }
  import_each_time(state, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
BENCHMARK(mixed_fields_to_native)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace conv::bench
