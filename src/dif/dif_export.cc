#include "dif/dif_export.h"

#include <algorithm>
#include <cstring>

#include "charset/text_code.h"
#include "console/texts.h"
#include "dif/dif_export_direct.h"
#include "sheet/cell_entry.h"
#include "sheet/quick_paths.h"
#include "sheet/settings.h"
#include "sheet/text_scan.h"
#include "sheet/value_text.h"

namespace conv::dif {

namespace {


void put_text(sheet::ByteSink& out, std::string_view text) {
  out.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void line_end(sheet::ByteSink& out) {
  out.put(13);
  out.put(10);
}

void put_line(sheet::ByteSink& out, std::string_view text) {
  put_text(out, text);
  line_end(out);
}

void put_decimal(sheet::ByteSink& out, int value) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out.put(static_cast<std::uint8_t>(digits[--n]));
}

void set_item(DataItem& d, int kind, std::string_view number, std::string_view text) {
  d.kind = static_cast<std::int16_t>(kind);
  sheet::copy_bytes(d.number.data(), number.data(), number.size());
  d.number[number.size()] = 0;
  d.number_length = number.size();
  sheet::copy_bytes(d.text.data(), text.data(), text.size());
  d.text[text.size()] = 0;
  d.text_length = text.size();
}

// VECTORS becomes the largest column used and TUPLES the last row. The entries must ascend, as
// the second pass writes them in the order read, and the file must be whole.
sheet::Error CONTCEL2(DifExport& cx) {
  cx.ITEMFIX = {1, 0, 0, 0};
  sheet::NativeCells cells(cx.in, cx.menu_bytes);
  sheet::CellPosition at;
  sheet::Error error;
  int row = 0, columns = 0;
  const auto count = [&](const sheet::CellPosition& place, const std::uint8_t*, std::size_t) {
    row = place.row;
    columns = std::max(columns, place.column);
  };
  for (;;) {
    if (cx.direct && sheet::kQuickPaths) cells.take_buffered(count);
    if (!cells.pass(at, error)) break;
    count(at, nullptr, 0);
  }
  cx.ITEMFIX[kTuples] = row;
  cx.ITEMFIX[kVectors] = columns;
  return error;
}

void GRV_HDRD(DifExport& cx) {
  for (int k = kTable; k <= kData; ++k) {
    put_line(cx.out, kTopics[k]);
    put_text(cx.out, "0,");
    put_decimal(cx.out, cx.ITEMFIX[static_cast<std::size_t>(k)]);
    line_end(cx.out);
    put_line(cx.out, "\"\"");
  }
}

// BOT and EOD go out without quotes, as readers of the format expect them.
void GRV_DESP(DifExport& cx, std::string_view word) {
  put_line(cx.out, "-1,0");
  put_line(cx.out, word);
}


sheet::Error TQV2_DIF(DifExport& cx) {
  if (cx.direct && sheet::kQuickPaths) {
    if (const sheet::Error e = direct_items(cx); !e.ok()) return e;
    GRV_DESP(cx, kEndData);
    return {};
  }
  int rows = 0, columns = 0;
  sheet::CellPosition at;
  sheet::Error error;
  while (sheet::read_cell_entry(cx.in, cx.WORK, at, error, cx.menu_bytes)) {
    for (; rows < at.row; ++rows) {
      GRV_DESP(cx, kBeginTuple);
      columns = 0;
    }
    // Every empty column before the cell, within its row, is an empty string, which readers
    // take for an empty cell.
    for (++columns; columns < at.column; ++columns) {
      set_item(cx.DDIF, kStringItem, "0", "\"\"");
      GRV_DDIF(cx);
    }
    CEL2DDIF(cx);
    GRV_DDIF(cx);
  }
  if (!error.ok()) return error;
  GRV_DESP(cx, kEndData);
  return {};
}

}  // namespace

void CEL2DDIF(DifExport& cx) {
  const sheet::Work& w = cx.WORK;
  DataItem& d = cx.DDIF;
  const std::uint8_t kind = w[sheet::kKindByte];
  if (kind & sheet::kErrorFlag) return set_item(d, kNumberItem, "0", kIndicators[kErrorValue]);
  if (kind & sheet::kNotAvailableFlag) return set_item(d, kNumberItem, "0", kIndicators[kNotAvailable]);
  char text[sheet::kCellTextSize];
  switch (kind & sheet::kKindMask) {
    case sheet::kNumber: {  // the text straight into the item, not copied there
      d.number_length = sheet::EXP_VAL(d.number.data(), w.data() + sheet::kValueArea);
      d.kind = kNumberItem;
      sheet::copy_bytes(d.text.data(), kIndicators[kValue].data(), kIndicators[kValue].size());
      d.text[kIndicators[kValue].size()] = 0;
      d.text_length = kIndicators[kValue].size();
      return;
    }
    case sheet::kTextValue: {
      const std::size_t n = sheet::VTX_STR(text, w.data() + sheet::kValueArea);
      return set_item(d, kStringItem, "0", {text, n});
    }
    case sheet::kLogical:
      if (w[sheet::kValueArea] != 0) return set_item(d, kNumberItem, "1", kIndicators[kTrue]);
      return set_item(d, kNumberItem, "0", kIndicators[kFalse]);
    case sheet::kDate: {
      // A date is its characters up to a NUL among them, as every other text.
      const std::size_t n = sheet::DAT_STR(text, w.data() + sheet::kValueArea);
      const std::size_t end = static_cast<std::size_t>(std::find(text + 1, text + n - 1, '\0') - text);
      text[end] = '"';
      return set_item(d, kStringItem, "0", {text, end + 1});
    }
    case sheet::kText: {  // as the number, straight into the item
      static_assert(sizeof d.text >= sheet::kCellTextSize && sizeof d.number >= sheet::kNumberTextSize);
      d.text_length = sheet::TXT_STR(d.text.data(), w.data() + sheet::kFormatByte);
      d.kind = kStringItem;
      d.number[0] = '0';
      d.number[1] = 0;
      d.number_length = 1;
      return;
    }
    default:  // a kind with no value: an empty number part and indicator
      return set_item(d, kNumberItem, "", "");
  }
}

void GRV_DDIF(DifExport& cx) {
  const DataItem& d = cx.DDIF;
  const std::string_view number = d.number_text();
  const std::string_view text = d.string();
  // strcspn from the second character, up to the NUL after the text.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (d.kind != kStringItem || text.size() < 2 || sheet::find_first_of(bytes + 1, text.size(), '"', 13, 10, 0) == text.size() - 2) {
    // Nothing to double or replace: the item's two lines go out in one piece.
    std::array<char, 2 + kNumberLength + 2 + kTextLength + 2 + 2> item;
    std::size_t at = 0;
    item[at++] = d.kind == kStringItem ? '1' : '0';
    item[at++] = ',';
    sheet::copy_bytes(item.data() + at, number.data(), number.size());
    at += number.size();
    item[at++] = 13;
    item[at++] = 10;
    sheet::copy_bytes(item.data() + at, text.data(), text.size());
    at += text.size();
    item[at++] = 13;
    item[at++] = 10;
    return put_text(cx.out, {item.data(), at});
  }
  put_text(cx.out, d.kind == kStringItem ? "1," : "0,");
  put_line(cx.out, number);
  cx.out.put('"');
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') cx.out.put('"');
    // A line end inside a string would end its line early for the menu's readers, and put
    // every later item out of step: there it goes out as a blank. Today's readers take it
    // inside the quotes, as the import does.
    cx.out.put((c == 13 || c == 10) && cx.menu_bytes ? ' ' : static_cast<std::uint8_t>(c));
  }
  cx.out.put('"');
  line_end(cx.out);
}

namespace {

// The table in UTF-8 by the general way: the sheet's own bytes, put in UTF-8 by a stream over
// the destination.
sheet::Error native_to_dif_through_stream(DifExport& cx) {
  charset::EncodingSink text(cx.out, charset::TextEncoding::kUtf8);
  DifExport own(cx.in, text);
  own.menu_bytes = false;
  own.direct = cx.direct;
  const sheet::Error error = native_to_dif(own);
  text.flush();
  cx.header = own.header;
  cx.ITEMFIX = own.ITEMFIX;
  cx.rewind_failed = own.rewind_failed;
  return error;
}

}  // namespace

sheet::Error native_to_dif(DifExport& cx) {
  if (cx.utf8 && !cx.menu_bytes && !(cx.direct && sheet::kQuickPaths)) return native_to_dif_through_stream(cx);
  cx.rewind_failed = false;
  if (cx.header.EHDR_QV2(cx.in) == 0) return {sheet::Fault::kNotNativeSheet, 0};
  const sheet::Error counted = CONTCEL2(cx);
  if (!counted.ok()) return counted;
  if (!cx.in.rewind()) {
    cx.rewind_failed = true;
    return {sheet::Fault::kTruncated, 0};
  }
  cx.header.LER_HDR2(cx.in);
  GRV_HDRD(cx);
  return TQV2_DIF(cx);
}

console::OptionResult QV2_DIF(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination) {
  if (!files::open_for_option(con, files, option, source, destination)) return 0;
  DifExport cx(files.ARQ_FTE(), files.ARQ_DST());
  const sheet::Error error = native_to_dif(cx);
  if (cx.rewind_failed || files.source_failed()) return files::report_unreadable_source(con, files);
  if (!error.ok()) return files::report_native_source(con, files, source, error.fault);
  return 1;
}

}  // namespace conv::dif
