// Gain: bench/dif_bench.cc native_to_dif/numbers and /texts against */numbers_long_way and
// */texts_long_way.
#include "dif/dif_export_direct.h"

#include <cstring>

#include "sheet/cell_entry.h"
#include "sheet/text_scan.h"
#include "sheet/value_text.h"

namespace conv::dif {

namespace {

// Room kept past the block: an item at its longest (every character of the longest text a
// quote, doubled), its line ends, and what the fixed-width stores write past their end.
using Items = sheet::BlockOut<2 + kNumberLength + 2 + 2 * kTextLength + 2 + 64>;

// Sixteen bytes to copy: the piece, then anything.
constexpr char kBeginTupleLines[17] = "-1,0\r\nBOT\r\n\0\0\0\0";
constexpr char kEmptyString[17] = "1,0\r\n\"\"\r\n\0\0\0\0\0\0\0";
constexpr std::string_view kBeginTuplePiece(kBeginTupleLines, 11);
constexpr std::string_view kEmptyStringPiece(kEmptyString, 9);

// The tuples up to `row` and the empty strings up to `column` before a cell's item, as
// TQV2_DIF writes them.
void move_to(Items& items, int& rows, int& columns, const sheet::CellPosition& at) {
  for (; rows < at.row; ++rows) {
    items.put16(kBeginTuplePiece);
    columns = 0;
  }
  for (++columns; columns < at.column; ++columns) items.put16(kEmptyStringPiece);
}

// DDIF as GRV_DDIF writes it, into the items; the menu's bytes (`menu`) have a line end
// inside a string as a blank; with `utf8` in UTF-8.
template <bool menu, bool utf8>
std::uint8_t* put_ddif(std::uint8_t* o, const DataItem& d) {
  const std::string_view number = d.number_text();
  const std::string_view text = d.string();
  *o++ = d.kind == kStringItem ? '1' : '0';
  *o++ = ',';
  sheet::copy_bytes(o, number.data(), number.size());
  o += number.size();
  *o++ = 13;
  *o++ = 10;
  if (d.kind != kStringItem || text.size() < 2) {  // an indicator: ASCII
    sheet::copy_bytes(o, text.data(), text.size());
    o += text.size();
  } else {
    *o++ = '"';
    o = sheet::put_text_body<false, menu, utf8>(o, reinterpret_cast<const std::uint8_t*>(text.data()) + 1, text.size() - 2);
    *o++ = '"';
  }
  *o++ = 13;
  *o++ = 10;
  return o;
}

// The item of a record that lies whole in the source's buffer, with 16 bytes at least and
// NativeCells::kBufferedAfter bytes after it, as CEL2DDIF and GRV_DDIF give it from WORK; with
// `utf8` in UTF-8.
template <bool letters, bool utf8>
std::uint8_t* put_item(std::uint8_t* o, DifExport& cx, const std::uint8_t* record, std::size_t length) {
  const std::uint8_t kind = record[sheet::kKindByte];
  if ((kind & (sheet::kErrorFlag | sheet::kNotAvailableFlag)) == 0) {
    switch (kind & sheet::kKindMask) {
      case sheet::kNumber: {  // EXP_VAL writes kNumberTextSize bytes at most
        std::memcpy(o, "0,", 2);
        o += 2;
        o += sheet::EXP_VAL(reinterpret_cast<char*>(o), record + sheet::kValueArea);
        std::memcpy(o, "\r\nV\r\n", 5);
        return o + 5;
      }
      case sheet::kText:
        std::memcpy(o, "1,0\r\n\"", 6);
        o = sheet::put_text_record<letters, letters, utf8>(o + 6, record, length);
        std::memcpy(o, "\"\r\n", 3);
        return o + 3;
      default:
        break;
    }
  }
  // The other kinds read no further than the value area.
  sheet::copy_bytes(cx.WORK.data(), record, sheet::kCodeArea);
  CEL2DDIF(cx);
  return put_ddif<letters, utf8>(o, cx.DDIF);
}

template <bool letters, bool utf8>
sheet::Error direct_items_of(DifExport& cx) {
  int rows = 0, columns = 0;
  sheet::NativeCells cells(cx.in, cx.menu_bytes);
  sheet::CellPosition at;
  sheet::Error error;
  Items items(cx.out);
  const auto item = [&](const sheet::CellPosition& place, const std::uint8_t* record, std::size_t length) {
    move_to(items, rows, columns, place);
    items.moved_to(put_item<letters, utf8>(items.at(), cx, record, length));
  };
  // The counting pass has checked the places and the trailer; this one reads up to the marker
  // as the long way does, whatever the places (NativeCells only picks the entries that need
  // no reading, and one it does not take is read here).
  for (;;) {
    cells.take_buffered(item);
    if (!sheet::read_cell_entry(cx.in, cx.WORK, at, error, cx.menu_bytes)) break;
    move_to(items, rows, columns, at);
    CEL2DDIF(cx);
    items.moved_to(put_ddif<letters, utf8>(items.at(), cx.DDIF));
  }
  items.flush();
  return error;
}

}  // namespace

sheet::Error direct_items(DifExport& cx) {
  // The menu's bytes are the ones with its letter table, and with its blanks for line ends.
  if (cx.menu_bytes) return direct_items_of<true, false>(cx);
  return cx.utf8 ? direct_items_of<false, true>(cx) : direct_items_of<false, false>(cx);
}

}  // namespace conv::dif
