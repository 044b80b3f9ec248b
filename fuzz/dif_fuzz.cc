// The DIF reader on any bytes. Whatever it writes must be a well-formed native sheet, which the
// export then writes back as DIF that reads in again with every cell in its place and every
// text as it was. The same bytes after a native header also go through the export's reader,
// which either refuses them with nothing written or writes DIF without a NUL byte.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "dif/dif_export.h"
#include "dif/dif_import.h"
#include "fuzz_support.h"
#include "sheet/cell_record.h"
#include "sheet/header.h"
#include "sheet/settings.h"

namespace {

using namespace conv;
using fuzz::Bytes;
using fuzz::int16_at;
using fuzz::require;

const Bytes& expected_header() {
  static const Bytes bytes = [] {
    sheet::MemorySink out;
    sheet::NativeHeader h;
    h.GRV_HEAD(out);
    return out.bytes();
  }();
  return bytes;
}

const Bytes& expected_trailer() {
  static const Bytes bytes = [] {
    sheet::MemorySink out;
    sheet::Settings s;
    sheet::INICIALI(s);
    sheet::GRV_GRAF(out, s);
    sheet::GRV_VAR(out, s);
    return out.bytes();
  }();
  return bytes;
}

bool is_number_byte(std::uint8_t c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// One record as the import builds them: its size byte gives the length it uses, rounded up to
// 16 bytes; a text ends with its NUL; a number holds 18 decimal digits and the code of a
// constant; a special value the fixed call of its function.
void check_record(const std::uint8_t* r, std::size_t length, std::size_t at) {
  require(length >= 16 && (r[1] & 7) == 0, "size byte", at);
  require(r[2] == 0 && r[3] == 0 && r[4] == 0, "reserved bytes", at);
  std::size_t used = 0;
  const std::uint8_t kind = r[0];
  if (kind == sheet::kText) {
    require(r[5] == sheet::kPlainPrefix, "text prefix", at);
    const void* nul = std::memchr(r + 6, 0, length - 6);
    require(nul != nullptr, "text without its NUL", at);
    used = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - r) + 1;
    require(used - 7 <= sheet::kMaxText, "text too long", at);
  } else {
    require(r[5] == 0, "format byte", at);
    const std::uint8_t* code = r + sheet::kCodeArea;
    if (kind == sheet::kNumber) {
      for (int i = 1; i < 10; ++i) require((r[6 + i] >> 4) <= 9 && (r[6 + i] & 15) <= 9, "packed digits", at);
      require(code[0] == sheet::kNumberOperand, "constant code", at);
      std::size_t i = 1;
      while (16 + i < length && is_number_byte(code[i])) ++i;
      if (16 + i < length && code[i] == sheet::kNegativeConstant) ++i;
      require(16 + i + 2 <= length && code[i] == 0xFF && code[i + 1] == 0xFF, "constant code end", at);
      used = 16 + i + 2;
    } else {
      const std::uint8_t function = code[1];
      const bool known = (kind == sheet::kNotAvailableFlag && function == 24) ||
                         (kind == sheet::kErrorFlag && function == 12) ||
                         (kind == sheet::kLogical && r[6] == 1 && function == 42) ||
                         (kind == sheet::kLogical && r[6] == 0 && function == 14);
      require(known && code[0] == 0xC1 && code[2] == 0xFF && code[3] == 0xFF, "special value", at);
      for (int i = 1; i < 10; ++i) require(r[6 + i] == 0, "special value area", at);
      used = 20;
    }
  }
  require((used + 15) / 16 * 16 == length, "record longer than it needs", at);
  for (std::size_t i = used; i < length; ++i) require(r[i] == 0, "bytes after the record's end", at);
}

void check_sheet(const Bytes& b) {
  const Bytes& header = expected_header();
  require(b.size() >= header.size() && std::equal(header.begin(), header.end(), b.begin()), "header");
  std::size_t at = header.size();
  int last_row = 0, last_column = 0;
  for (;;) {
    require(at + 4 <= b.size(), "ends before the end-of-cells marker", at);
    const int row = int16_at(b, at), column = int16_at(b, at + 2);
    at += 4;
    if (row == 0) {
      require(column == 0, "marker column", at);
      break;
    }
    require(row >= 1 && row <= 2048 && column >= 1 && column <= 256, "position outside the sheet", at);
    require(row > last_row || (row == last_row && column > last_column), "positions out of order", at);
    last_row = row;
    last_column = column;
    require(at + 2 <= b.size(), "record cut", at);
    const std::size_t length = static_cast<std::size_t>(b[at + 1] & 0xF8) * 2;
    require(at + length <= b.size(), "record cut", at);
    check_record(b.data() + at, length, at);
    at += length;
  }
  const Bytes& trailer = expected_trailer();
  require(b.size() - at == trailer.size() && std::equal(trailer.begin(), trailer.end(), b.begin() + static_cast<long>(at)),
          "graphs and settings sections", at);
}

struct Placed {
  int row, column;
  std::uint8_t kind;
  std::string text;  // of a text cell
  bool operator==(const Placed&) const = default;
};

// A text cell's text as the export writes it and the import reads it back: accented letters in
// code page 860 (D7 and F7 become blanks there), a line end inside as a blank, double quotes
// kept. Empty or one blank, it comes back as no cell.
std::string text_on_the_way_back(const std::uint8_t* record) {
  std::uint8_t text[sheet::kMaxText + 1]{};
  std::memcpy(text, record + 6, strnlen(reinterpret_cast<const char*>(record + 6), sheet::kMaxText));
  sheet::CNVGRF(text, sheet::kMaxText);
  std::string back;
  for (const std::uint8_t* c = text; *c != 0; ++c) back += *c == 13 || *c == 10 ? ' ' : static_cast<char>(*c);
  return back;
}

// Position and kind byte of every cell of a sheet that check_sheet has passed, and the text of
// every text cell; with `on_the_way_back`, texts as they come back from the export, and none
// for those that come back as no cell.
std::vector<Placed> cells_of(const Bytes& b, bool on_the_way_back = false) {
  std::vector<Placed> cells;
  for (std::size_t at = 128;;) {
    const int row = int16_at(b, at), column = int16_at(b, at + 2);
    if (row == 0) return cells;
    const std::uint8_t* record = b.data() + at + 4;
    Placed cell{row, column, record[0], {}};
    if (record[0] == sheet::kText) {
      cell.text = on_the_way_back ? text_on_the_way_back(record) : reinterpret_cast<const char*>(record + 6);
    }
    if (!on_the_way_back || record[0] != sheet::kText || (!cell.text.empty() && cell.text != " ")) {
      cells.push_back(std::move(cell));
    }
    at += 4 + static_cast<std::size_t>(record[1] & 0xF8) * 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  sheet::MemorySource in(input);
  sheet::MemorySink native;
  {
    dif::DifImport cx(in, native);
    if (!dif::dif_to_native(cx).ok()) require(native.bytes().empty(), "written for a refused source");
  }
  if (!native.bytes().empty()) {
    check_sheet(native.bytes());
    sheet::MemorySource again(native.bytes());
    sheet::MemorySink dif;
    dif::DifExport ex(again, dif);
    require(dif::native_to_dif(ex).ok(), "export of an imported sheet");
    sheet::MemorySource dif_in(dif.bytes());
    sheet::MemorySink back;
    dif::DifImport cx(dif_in, back);
    require(dif::dif_to_native(cx).ok(), "import of an exported sheet");
    check_sheet(back.bytes());
    // Every cell the import writes comes back in its place with its kind, and every text with
    // its characters, double quotes included.
    require(cells_of(back.bytes()) == cells_of(native.bytes(), true), "cells moved or changed on the way back");
  }

  Bytes as_native = expected_header();
  as_native.insert(as_native.end(), data, data + size);
  sheet::MemorySource cells(as_native);
  sheet::MemorySink dif;
  dif::DifExport ex(cells, dif);
  const sheet::Error error = dif::native_to_dif(ex);
  require(error.ok() || dif.bytes().empty(), "export wrote for a refused source");
  if (error.ok()) {
    // Texts end at their NUL, dates too: none goes out.
    require(std::find(dif.bytes().begin(), dif.bytes().end(), 0) == dif.bytes().end(), "a NUL in the DIF written");
    sheet::MemorySource dif_in(dif.bytes());
    sheet::MemorySink back;
    dif::DifImport cx(dif_in, back);
    require(dif::dif_to_native(cx).ok(), "import of an exported sheet");
    check_sheet(back.bytes());
  }
  return 0;
}
