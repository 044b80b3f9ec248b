// The worksheet import on any bytes: a source it refuses gets nothing written; one that ends
// before its end record is reported as such (what was written is discarded by the dialogue);
// anything else must give a well-formed native sheet: the header, cell entries inside the
// sheet whose records use exactly the units their size byte gives, with a NUL-ended text or
// formula code ended by FF FF and nothing but zeros after it, then a graphs section of at most
// ten graphs and a settings section of its fixed size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "formula/function_table.h"
#include "fuzz_support.h"
#include "lotus/lotus_cell.h"
#include "lotus/lotus_import.h"
#include "sheet/cell_record.h"
#include "sheet/header.h"
#include "sheet/settings.h"

namespace {

using namespace conv;
using fuzz::Bytes;
using fuzz::int16_at;
using fuzz::require;

// An empty range counts as zero, so a record filled to its last byte passes.
bool all_zero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// A lower-case e is left out: it ends the scan in check_code, which then meets 0x65 as an unknown
// code byte. The FF of the end mark stops the scan too.
bool number_char(std::uint8_t c) { return (c >= '0' && c <= '9') || c == '.' || c == 'E' || c == '+' || c == '-'; }

// The code is a program: every operator finds its operands, and one value is left.
void check_code(const std::uint8_t* code, std::size_t length, std::size_t at) {
  int depth = 0;
  // An item consumes its operands and leaves one result: a constant adds 1 to the depth, a
  // one-operand item keeps it, a two-operand one lowers it by 1. For 04 '2' 04 '3' 80 FF FF the
  // depth goes 1, 2, 1.
  const auto take = [&](int operands) {
    require(depth >= operands, "operator without its operands", at);
    depth += 1 - operands;
  };
  std::size_t i = 0;
  // The last two bytes are the end mark, which check_record has already required. Stopping before
  // them also keeps code[i + 1] and code[i + 2] inside the code.
  while (i + 2 < length) {
    const std::uint8_t b = code[i];
    if (b == 0x03) {
      // The length is tested first, since the closing 0x93 lies five bytes after the item's start.
      require(i + 6 <= length && code[i + 5] == 0x93, "cell item", at);
      const int row = code[i + 1] | code[i + 2] << 8, column = code[i + 3] | code[i + 4] << 8;
      require(row >= 1 && row <= 2048 && column >= 1 && column <= 256, "cell outside the sheet", at);
      take(0);
      i += 6;
    } else if (b == 0x04) {
      std::size_t n = 1;
      while (number_char(code[i + n])) ++n;
      require(n > 1, "number item without digits", at);
      take(0);
      i += n;
    } else if (b == 0x07) {
      // Digits are tested in order, so an item cut short fails on the FF of the end mark before a
      // read goes past it.
      for (std::size_t k = 1; k <= 6; ++k) require(code[i + k] >= '0' && code[i + k] <= '9', "date item", at);
      take(0);
      i += 7;
    } else if (b == 0x91) {
      const std::uint8_t index = code[i + 1];
      // The index must be in range before it selects an entry of TFP.
      require(index < 43, "function index", at);
      const std::uint8_t fixed = conv::formula::TFP[index].count;
      // A function with a list stores its argument count in a third byte; for the others the count
      // comes from the table and the item is two bytes long.
      if (conv::formula::TFP[index].has_list()) {
        require(code[i + 2] <= 10, "argument count", at);
        take(code[i + 2]);
        i += 3;
      } else {
        take(fixed);
        i += 2;
      }
    } else if (b >= 0x80 && b <= 0x8D) {
      take(2);
      ++i;
    } else if (b == 0x8E || b == 0x8F || b == 0x90 || b == 0x92) {
      take(1);
      ++i;
    } else {
      require(false, "unknown code byte", at);
    }
  }
  // An item that ran into the end mark leaves i + 2 above length, even if the depth is right.
  require(i + 2 == length && depth == 1, "code leaves one value", at);
}

void check_record(const std::uint8_t* r, std::size_t length, std::size_t at) {
  // This comes first because the later subtractions, such as length - 6, would wrap on a shorter
  // record.
  require(length >= 16 && length <= sheet::kMaxRecord, "size byte", at);
  require(r[3] == 0 && r[4] == 0, "reserved bytes", at);
  const std::uint8_t kind = r[0] & sheet::kKindMask;
  if (kind == sheet::kText) {
    require(r[0] == 0x05 || r[0] == 0x85, "text kind byte", at);
    require(r[2] == 0, "text reserved byte", at);
    require(r[5] == sheet::kPlainPrefix || r[5] == sheet::kRepeatPrefix, "text prefix", at);
    const void* nul = std::memchr(r + 6, 0, length - 6);
    require(nul != nullptr, "text without its NUL", at);
    const std::size_t used = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - r) + 1;
    // Six bytes before the text and its NUL make up the 7, so used - 7 is the number of
    // characters.
    require(used - 7 <= 239, "text too long", at);
    // A text of 9 characters uses 16 bytes and fills one unit; one of 10 uses 17 and needs 32.
    require((used + 15) / 16 * 16 == length, "text record longer than it needs", at);
    require(all_zero(r + used, length - used), "bytes after the text", at);
    return;
  }
  require(kind == sheet::kNumber || kind == sheet::kDate, "kind", at);
  require((r[0] & 0x10) == 0 && (r[1] & 7) == 0, "kind or alignment bits", at);
  require(r[2] == 0 || r[2] == lotus::kNotAvailableMark || r[2] == lotus::kErrorMark, "mark byte", at);
  if (kind == sheet::kNumber) {
    for (int i = 1; i < 10; ++i) require((r[6 + i] >> 4) <= 9 && (r[6 + i] & 15) <= 9, "packed digits", at);
  } else {
    for (int i = 0; i < 6; ++i) require(r[6 + i] >= '0' && r[6 + i] <= '9', "date digits", at);
    require(all_zero(r + 12, 4), "date value area", at);
  }
  const std::size_t code = sheet::QUE_TAM(r + sheet::kCodeArea, length - sheet::kCodeArea);
  require(code >= 4 && r[16 + code - 1] == 0xFF && r[16 + code - 2] == 0xFF, "code without its end mark", at);
  // Four bytes beyond the code count towards the size: 12 code bytes give 32, but 13 give 48,
  // although 16 + 13 would fit in 32. This equality also keeps the subtraction in the next check
  // from wrapping.
  require((code + 20 + 15) / 16 * 16 == length, "size byte of a formula", at);
  require(all_zero(r + 16 + code, length - 16 - code), "bytes after the code", at);
  check_code(r + sheet::kCodeArea, code, at);
}

// Walks the sheet front to back with one offset, testing that bytes are there before reading them.
// Cell positions are checked against the sheet's limits, not against each other.
void check_sheet(const Bytes& b) {
  sheet::MemorySink header;
  sheet::NativeHeader().GRV_HEAD(header);
  const Bytes& h = header.bytes();
  require(b.size() >= h.size() && std::equal(h.begin(), h.end(), b.begin()), "header");
  std::size_t at = h.size();
  for (;;) {
    require(at + 4 <= b.size(), "ends before the end-of-cells marker", at);
    const int row = int16_at(b, at), column = int16_at(b, at + 2);
    at += 4;
    if (row == 0) {
      require(column == 0, "marker column", at);
      break;
    }
    require(row >= 1 && row <= 2048 && column >= 1 && column <= 256, "position outside the sheet", at);
    require(at + 2 <= b.size(), "record cut", at);
    // The upper five bits count units of 16 bytes: 0x08 gives 16, 0x10 gives 32. Zero gives no
    // length, which check_record refuses, so each pass moves forward.
    const std::size_t length = static_cast<std::size_t>(b[at + 1] & 0xF8) * 2;
    require(at + length <= b.size(), "record cut", at);
    check_record(b.data() + at, length, at);
    at += length;
  }
  require(at + 2 <= b.size(), "graphs section", at);
  const int graphs = int16_at(b, at);
  require(graphs >= 0 && graphs <= 10, "graph count", at);
  at += 2;
  // Graphs are numbered from 1 without gaps, each number standing in two bytes before its record.
  for (int i = 1; i <= graphs; ++i) {
    require(at + 2 + sheet::kGraphRecordSize <= b.size() && int16_at(b, at) == i, "graph number", at);
    const std::uint8_t* g = b.data() + at + 2;
    require(g[448] == 19 && g[449] == 2 && all_zero(g + 450, 10) && all_zero(g + 56, 68), "graph record", at);
    at += 2 + sheet::kGraphRecordSize;
  }
  require(at + 2 <= b.size() && int16_at(b, at) == 0, "end of the graphs section", at);
  at += 2;
  // Equality, not a minimum: bytes left after the settings section fail as well.
  require(b.size() - at == sheet::kSettingsSectionSize, "settings section", at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sheet::MemorySource in(std::span<const std::uint8_t>(data, size));
  sheet::MemorySink native;
  const auto cx = std::make_unique<lotus::LotusImport>(in, native);
  const sheet::Error error = lotus::lotus_to_native(*cx);
  if (error.fault == sheet::Fault::kBadHeader) require(native.bytes().empty(), "written for a refused source");
  require(error.ok() || error.fault == sheet::Fault::kBadHeader || error.fault == sheet::Fault::kTruncated,
          "fault");
  if (error.ok()) check_sheet(native.bytes());

  // The cells built on worker threads from the first one: the same bytes, fault and counts.
  if (error.fault != sheet::Fault::kBadHeader) {
    sheet::MemorySource again(std::span<const std::uint8_t>(data, size));
    sheet::MemorySink on_threads;
    const auto tx = std::make_unique<lotus::LotusImport>(again, on_threads);
    tx->threads = 2;
    tx->sequential_cells = 0;
    const sheet::Error threaded = lotus::lotus_to_native(*tx);
    require(threaded.fault == error.fault && threaded.offset == error.offset, "workers: another fault");
    require(tx->written == cx->written && tx->cells_outside == cx->cells_outside, "workers: other counts");
    require(on_threads.bytes() == native.bytes(), "workers: other bytes");
  }

  // The input as the items of one formula: where it has a function to rewrite and the quick
  // path of @ROUND takes it, the code is the long way's, and the long way did not refuse it.
  const auto base = std::make_unique<lotus::CellBuilder>();
  base->LINHA = base->COLUNA = 1 + static_cast<int>(size % 256);
  lotus::EXPR_POS(*base, std::span<const std::uint8_t>(data, size));
  if (!base->EXPERRO && base->ANALISA) {
    const auto quick = std::make_unique<lotus::CellBuilder>(*base);
    const auto slow = std::make_unique<lotus::CellBuilder>(*base);
    lotus::rewrite(*slow);
    if (lotus::round_quick(*quick)) {
      // A constant that is an error value marks the cell already; the long way's refusal would
      // add the mark to a cell without it.
      require((slow->WORK[sheet::kKindByte] & sheet::kErrorFlag) == (base->WORK[sheet::kKindByte] & sheet::kErrorFlag),
              "quick path took what the long way refuses", 0);
      require(quick->code_length == slow->code_length &&
                  std::memcmp(quick->WORK.data(), slow->WORK.data(), quick->WORK.size()) == 0,
              "quick path and long way differ", 0);
    } else {
      require(std::memcmp(quick->WORK.data(), base->WORK.data(), base->WORK.size()) == 0, "refused and changed", 0);
    }
  }
  return 0;
}
