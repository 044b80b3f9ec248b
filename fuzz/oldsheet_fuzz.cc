// The upgrade of version-1 sheets on any bytes. A source it takes must give a well-formed native
// sheet that the delimited-text export reads to its end; a source it refuses gets nothing
// written; a formula with an unknown function stops it after whole cells. The same bytes, as
// formula text, go through the translation, which never runs out of room, and the compiler.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "asv/asv_export.h"
#include "formula/compiler.h"
#include "fuzz_support.h"
#include "oldsheet/cell.h"
#include "oldsheet/direct.h"
#include "oldsheet/oldsheet_import.h"
#include "oldsheet/translate.h"
#include "sheet/cell_record.h"
#include "sheet/header.h"
#include "sheet/settings.h"

namespace {

using namespace conv;
using fuzz::Bytes;
using fuzz::int16_at;
using fuzz::require;

// One record as the upgrade builds them: a number with formula code closed by FF FF, or a text
// closed by NUL, in as many units as they need, zeros after; only the flag bits set.
void check_record(const std::uint8_t* r, std::size_t length, std::size_t at) {
  require(length >= 16 && length <= sheet::kMaxRecord, "size byte", at);
  require(r[2] == 0 && r[3] == 0 && r[4] == 0, "reserved bytes", at);
  const std::uint8_t kind = r[0] & sheet::kKindMask;
  require((r[0] & 0x10) == 0 && (kind == sheet::kNumber || kind == sheet::kText), "kind byte", at);
  if (kind == sheet::kText) {
    // The text may hold NUL bytes of its own; at most 88 bytes from the prefix on and a NUL.
    require(std::memchr(r + sheet::kFormatByte, 0, length - sheet::kFormatByte) != nullptr, "text without its NUL", at);
    require(length <= 96, "text too long", at);
    return;
  }
  const std::size_t used = sheet::kCodeArea + sheet::QUE_TAM(r + sheet::kCodeArea, length - sheet::kCodeArea);
  require(r[used - 1] == 0xFF && r[used - 2] == 0xFF, "code without its end mark", at);
  for (std::size_t i = used; i < length; ++i) require(r[i] == 0, "bytes after the code", at);
  require((used + 15) / 16 * 16 == length, "record longer than it needs", at);
}

// Header, entries up to the marker, graphs and settings. true when the cells ascend by row and
// column, as the exports need them (the upgrade keeps the order of its source).
bool check_sheet(const Bytes& b) {
  const sheet::HeaderBytes& header = [] {
    static sheet::HeaderBytes h = [] {
      sheet::MemorySink out;
      sheet::NativeHeader nh;
      nh.GRV_HEAD(out);
      sheet::HeaderBytes r{};
      std::memcpy(r.data(), out.bytes().data(), r.size());
      return r;
    }();
    return h;
  }();
  require(b.size() >= header.size() && std::equal(header.begin(), header.end(), b.begin()), "header");
  std::size_t at = header.size();
  bool ascending = true;
  int last_row = 0, last_column = 0;
  for (;;) {
    require(at + 4 <= b.size(), "ends before the end-of-cells marker", at);
    const int row = int16_at(b, at), column = int16_at(b, at + 2);
    at += 4;
    if (row == 0) {
      require(column == 0, "marker column", at);
      break;
    }
    require(row >= 1 && row <= sheet::kMaxRow && column >= 1 && column <= 254, "position outside the sheet", at);
    if (row < last_row || (row == last_row && column <= last_column)) ascending = false;
    last_row = row;
    last_column = column;
    require(at + 2 <= b.size(), "record cut", at);
    const std::size_t length = static_cast<std::size_t>(b[at + 1] & 0xF8) * 2;
    require(at + length <= b.size(), "record cut", at);
    check_record(b.data() + at, length, at);
    at += length;
  }
  require(b.size() - at == 4 + sheet::kSettingsSectionSize, "graphs and settings sections", at);
  require(int16_at(b, at) == 0 && int16_at(b, at + 2) == 0, "graphs section", at);
  return ascending;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  sheet::MemorySource in(input);
  sheet::MemorySink native;
  sheet::Error error;
  {
    oldsheet::Qv1Import cx(in, native);
    error = oldsheet::qv1_to_native(cx);
  }
  if (error.fault == sheet::Fault::kNone) {
    const bool ascending = check_sheet(native.bytes());
    sheet::MemorySource again(native.bytes());
    sheet::DiscardSink text;
    asv::AsvExport ex(again, text);
    const sheet::Error exported = asv::native_to_asv(ex);
    if (ascending) {
      require(exported.ok(), "export of an upgraded sheet");
    } else {
      require(exported.fault == sheet::Fault::kNotNativeSheet, "export of cells out of order");
    }
  } else if (error.fault == sheet::Fault::kUnknownOldFunction) {
    require(native.bytes().size() >= sheet::kHeaderSize, "stopped before the header");
  } else {
    require(error.fault == sheet::Fault::kNotNativeSheet, "fault");
    require(native.bytes().empty(), "written for a refused source");
  }

  const std::string_view text(reinterpret_cast<const char*>(data), std::min(size, oldsheet::kMaxOldFormula));
  oldsheet::Translated translated;
  const oldsheet::Translation t = oldsheet::EXP1EXP2(text, translated);
  require(t != oldsheet::Translation::kTooLong, "translation out of room");
  require(translated.length < oldsheet::kTranslatedSize && translated.chars[translated.length] == 0, "translation end");
  std::vector<std::uint8_t> code(formula::kCodeAreaSize);  // exactly the area: nothing past it
  formula::Compiler cc;
  if (t == oldsheet::Translation::kDone) {
    cc.EXPRQV(translated.text(), code);
    require(cc.code_length() <= code.size(), "code past its area");
  }
  // The one-pass code of a formula, where it is made, is the translation compiled.
  if (text.size() <= oldsheet::kOldFormulaSize && !oldsheet::has_blank(text)) {
    std::vector<std::uint8_t> direct(formula::kCodeAreaSize);
    const std::size_t n = oldsheet::one_pass_code(text, direct.data());
    if (n > 0) {
      require(t == oldsheet::Translation::kDone && cc.DECT_ERR == 0, "one pass made what the long way refuses");
      require(n == cc.code_length() && std::memcmp(direct.data(), code.data(), n) == 0, "one pass and long way differ");
    }
  }
  return 0;
}
