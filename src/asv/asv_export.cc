#include "asv/asv_export.h"

#include <algorithm>
#include <cstring>

#include "charset/text_code.h"
#include "console/texts.h"
#include "sheet/cell_entry.h"
#include "sheet/quick_paths.h"
#include "sheet/text_scan.h"
#include "sheet/value_text.h"

namespace conv::asv {

namespace {

// An error or not-available cell as today's readers take it, where the menu writes 0; counted.
std::string_view error_word(AsvExport& cx, std::uint8_t kind) {
  ++cx.error_cells;
  return kind & sheet::kErrorFlag ? std::string_view("#VALUE!") : std::string_view("#N/A");
}

void line_end(sheet::ByteSink& out) {
  out.put(13);
  out.put(10);
}

// Room kept past the block: a field's text at its longest (every character of the longest text
// a quote, doubled), the commas before it, a line end, and what the fixed-width stores write
// past their end.
using Text = sheet::BlockOut<2 * sheet::kMaxRecord + sheet::kMaxColumn + 64>;

// Ends lines up to `row`, with no field on the lines between.
[[gnu::noinline]] std::uint8_t* end_lines(Text& text, int& line, int row) {
  for (; line < row; ++line) {
    std::uint8_t* o = text.at();
    o[0] = 13;
    o[1] = 10;
    text.moved_to(o + 2);
  }
  return text.at();
}

// Ends lines up to `row` and puts the separators up to `column` before a cell's field; returns
// where the field goes. The separators go eight at a time from `eight`, eight of the separator
// (a field's is mostly one): up to seven more are stored past them, in the room after the block.
std::uint8_t* move_to(Text& text, int& line, int& column, const sheet::CellPosition& at, std::uint64_t eight) {
  std::uint8_t* o = text.at();
  if (line < at.row) [[unlikely]] {
    o = end_lines(text, line, at.row);
    column = 1;
  }
  if (column < at.column) {
    const auto gap = static_cast<std::size_t>(at.column - column);
    std::memcpy(o, &eight, 8);
    for (std::size_t k = 8; k < gap; k += 8) std::memcpy(o + k, &eight, 8);
    o += gap;
    column = at.column;
  }
  return o;
}

// DASV as GRV_DASV writes it, into the text; with `utf8` in UTF-8.
template <bool utf8>
std::uint8_t* put_dasv(std::uint8_t* o, const AsvExport& cx) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(cx.DASV.data());
  const std::size_t n = cx.length;
  if (!cx.quoted || n < 2) {
    if (utf8) return sheet::put_utf8(o, bytes, n);  // a logical value may be any byte
    sheet::copy_bytes(o, bytes, n);
    return o + n;
  }
  *o++ = '"';
  o = sheet::put_text_body<false, false, utf8>(o, bytes + 1, n - 2);
  *o++ = '"';
  return o;
}

// A number's text with the decimal mark of the export.
std::size_t with_decimal(std::uint8_t* text, std::size_t n, std::uint8_t decimal) {
  if (decimal != '.') std::replace(text, text + n, std::uint8_t{'.'}, decimal);
  return n;
}

// The field of a record that lies whole in the source's buffer, with 16 bytes at least and
// NativeCells::kBufferedAfter bytes after it, as CEL2DASV and GRV_DASV give it from WORK; with
// `utf8` in UTF-8 (the decimal mark is ASCII then).
template <bool letters, bool utf8>
std::uint8_t* put_field(std::uint8_t* o, AsvExport& cx, const std::uint8_t* record, std::size_t length) {
  const std::uint8_t kind = record[sheet::kKindByte];
  if (kind & (sheet::kErrorFlag | sheet::kNotAvailableFlag)) {
    if (!cx.menu_bytes) {
      const std::string_view word = error_word(cx, kind);
      sheet::copy_bytes(o, word.data(), word.size());
      return o + word.size();
    }
    *o = '0';
    return o + 1;
  }
  switch (kind & sheet::kKindMask) {
    case sheet::kNumber:  // writes kNumberTextSize bytes at most
      return o + with_decimal(o, sheet::EXP_VAL(reinterpret_cast<char*>(o), record + sheet::kValueArea), cx.decimal);
    case sheet::kText:
      *o++ = '"';
      o = sheet::put_text_record<letters, false, utf8>(o, record, length);
      *o++ = '"';
      return o;
    default:  // the other kinds read no further than the value area
      sheet::copy_bytes(cx.WORK.data(), record, sheet::kCodeArea);
      CEL2DASV(cx);
      return put_dasv<utf8>(o, cx);
  }
}

// Gain: bench/asv_bench.cc native_to_asv/numbers and /texts against */numbers_long_way and
// */texts_long_way, and native_to_asv/texts_utf8 against */texts_utf8_stream.
template <bool letters, bool utf8>
sheet::Error direct_export(AsvExport& cx) {
  int line = 1, column = 1;
  sheet::NativeCells cells(cx.in, cx.menu_bytes);
  sheet::CellPosition at;
  sheet::Error error;
  Text text(cx.out);
  const std::uint64_t eight = 0x0101010101010101u * cx.separator;
  const auto field = [&](const sheet::CellPosition& place, const std::uint8_t* record, std::size_t length) {
    text.moved_to(put_field<letters, utf8>(move_to(text, line, column, place, eight), cx, record, length));
  };
  for (;;) {
    cells.take_buffered(field);
    if (!cells.next(cx.WORK, at, error)) break;
    std::uint8_t* o = move_to(text, line, column, at, eight);
    CEL2DASV(cx);
    text.moved_to(put_dasv<utf8>(o, cx));
  }
  if (error.ok()) {
    std::uint8_t* o = text.at();
    o[0] = 13;
    o[1] = 10;
    o[2] = 26;
    text.moved_to(o + (cx.menu_bytes ? 3 : 2));
  }
  text.flush();
  return error;
}

// The text is written as the cells are read; a sheet found damaged on the way, or after its
// last cell, is reported and what was written of it is abandoned.
sheet::Error TQV2_ASV(AsvExport& cx) {
  if (cx.direct && sheet::kQuickPaths) {
    if (cx.menu_bytes) return direct_export<true, false>(cx);
    return cx.utf8 ? direct_export<false, true>(cx) : direct_export<false, false>(cx);
  }
  int line = 1, column = 1;
  sheet::NativeCells cells(cx.in, cx.menu_bytes);
  sheet::CellPosition at;
  sheet::Error error;
  while (cells.next(cx.WORK, at, error)) {
    for (; line < at.row; ++line) {
      line_end(cx.out);
      column = 1;
    }
    for (; column < at.column; ++column) cx.out.put(cx.separator);
    CEL2DASV(cx);
    GRV_DASV(cx);
  }
  if (!error.ok()) return error;
  line_end(cx.out);
  if (cx.menu_bytes) cx.out.put(26);
  return {};
}

}  // namespace

void CEL2DASV(AsvExport& cx) {
  const sheet::Work& w = cx.WORK;
  char* out = cx.DASV.data();
  const std::uint8_t kind = w[sheet::kKindByte];
  cx.quoted = false;
  out[0] = 0;
  if (kind & (sheet::kErrorFlag | sheet::kNotAvailableFlag)) {
    if (!cx.menu_bytes) {
      const std::string_view word = error_word(cx, kind);
      std::memcpy(out, word.data(), word.size());
      out[word.size()] = 0;
      cx.length = word.size();
      return;
    }
    std::strcpy(out, "0");
    cx.length = 1;
    return;
  }
  switch (kind & sheet::kKindMask) {
    case sheet::kNumber:
      cx.length = with_decimal(reinterpret_cast<std::uint8_t*>(out), sheet::EXP_VAL(out, w.data() + sheet::kValueArea), cx.decimal);
      return;
    case sheet::kTextValue:  // its text holds no NUL
      cx.length = sheet::VTX_STR(out, w.data() + sheet::kValueArea);
      cx.quoted = true;
      return;
    case sheet::kLogical:
      out[0] = static_cast<char>('0' + w[sheet::kValueArea]);
      out[1] = 0;
      break;
    case sheet::kDate: {
      // A date that holds a NUL ends there: its closing quote follows what stands before it.
      const std::size_t n = sheet::DAT_STR(out, w.data() + sheet::kValueArea);
      const std::size_t kept = std::strlen(out);
      if (kept < n) {
        out[kept] = '"';
        out[kept + 1] = 0;
      }
      cx.quoted = true;
      break;
    }
    case sheet::kText:  // nor does this one
      cx.length = sheet::TXT_STR(out, w.data() + sheet::kFormatByte);
      cx.quoted = true;
      return;
    default:
      break;
  }
  cx.length = std::strlen(out);
}

void GRV_DASV(AsvExport& cx) {
  const char* text = cx.DASV.data();
  const std::size_t n = cx.length;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  // A search result of n - 2 means no inner quote; n < 2 is tested first because n - 2 would wrap.
  // The text "a"b" fails the test and leaves as "a""b".
  if (!cx.quoted || n < 2 || sheet::find_byte(bytes + 1, n - 2, '"') == n - 2) {  // nothing to double
    cx.out.write(std::span<const std::uint8_t>(bytes, n));
    return;
  }
  cx.out.put('"');
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (text[i] == '"') cx.out.put('"');
    cx.out.put(static_cast<std::uint8_t>(text[i]));
  }
  cx.out.put('"');
}

namespace {

// The text in UTF-8 by the general way: the sheet's own bytes, put in UTF-8 by a stream over
// the destination. The direct way writes UTF-8 itself when the separator and the decimal mark
// are ASCII.
sheet::Error native_to_asv_through_stream(AsvExport& cx) {
  charset::EncodingSink text(cx.out, charset::TextEncoding::kUtf8);
  AsvExport own(cx.in, text);
  own.menu_bytes = false;
  own.separator = cx.separator;
  own.decimal = cx.decimal;
  own.direct = cx.direct;
  const sheet::Error error = native_to_asv(own);
  text.flush();
  cx.header = own.header;
  cx.error_cells += own.error_cells;
  return error;
}

}  // namespace

sheet::Error native_to_asv(AsvExport& cx) {
  if (cx.utf8 && !cx.menu_bytes && !(cx.direct && sheet::kQuickPaths && cx.separator < 0x80 && cx.decimal < 0x80)) {
    return native_to_asv_through_stream(cx);
  }
  if (cx.header.EHDR_QV2(cx.in) == 0) return {sheet::Fault::kNotNativeSheet, 0};
  return TQV2_ASV(cx);
}

console::OptionResult QV2_ASV(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination) {
  if (!files::open_for_option(con, files, option, source, destination)) return 0;
  AsvExport cx(files.ARQ_FTE(), files.ARQ_DST());
  const sheet::Error error = native_to_asv(cx);
  if (!error.ok() || files.source_failed()) {
    return files::report_native_source(con, files, source, error.ok() ? sheet::Fault::kTruncated : error.fault);
  }
  return 1;
}

}  // namespace conv::asv
