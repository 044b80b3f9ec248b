// The exports read every cell into one work area. A cell must come out the same whether the
// record read before it was long and full of other bytes or there was none: what a short
// record leaves unread of the work area must never show in its text.
#include <gtest/gtest.h>

#include <string>

#include "asv/asv_export.h"
#include "dif/dif_export.h"
#include "sheet/cell_entry.h"
#include "sheet/header.h"
#include "sheet/settings.h"
#include "support/fixtures.h"

namespace conv {
namespace {

using test::Bytes;

// A native file of raw records (kind and size bytes first), each at (row, 1).
Bytes sheet_of(const std::vector<std::pair<int, Bytes>>& cells) {
  sheet::MemorySink out;
  sheet::NativeHeader header;
  header.GRV_HEAD(out);
  for (const auto& [row, record] : cells) {
    sheet::GRV_INT(out, row);
    sheet::GRV_INT(out, 1);
    out.write(record);
  }
  sheet::GRV_INT(out, 0);
  sheet::GRV_INT(out, 0);
  sheet::Settings s;
  sheet::INICIALI(s);
  sheet::GRV_GRAF(out, s);
  sheet::GRV_VAR(out, s);
  return out.bytes();
}

// A record of `length` bytes (a multiple of 16, or 0 for a size byte that gives none): kind,
// size byte, then `body` from the third byte on, the rest zero.
Bytes record(std::uint8_t kind, std::size_t length, const Bytes& body) {
  Bytes r(std::max<std::size_t>(length, 2), 0);
  r[0] = kind;
  r[1] = static_cast<std::uint8_t>(length / 2);
  std::copy(body.begin(), body.begin() + static_cast<long>(std::min(body.size(), r.size() - 2)), r.begin() + 2);
  return r;
}

Bytes filled(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

// Format bytes, then the text prefix and the text; no NUL unless given.
Bytes text_body(std::uint8_t prefix, std::string_view text) {
  Bytes b(4 + text.size(), 0);
  b[3] = prefix;
  std::copy(text.begin(), text.end(), b.begin() + 4);
  return b;
}

std::string csv_of(const Bytes& native) {
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  asv::AsvExport cx(in, out);
  EXPECT_TRUE(asv::native_to_asv(cx).ok());
  const Bytes& b = out.bytes();
  return {b.begin(), b.end()};
}

std::string dif_of(const Bytes& native) {
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  dif::DifExport cx(in, out);
  EXPECT_TRUE(dif::native_to_dif(cx).ok());
  const Bytes& b = out.bytes();
  return {b.begin(), b.end()};
}

// The text of row 2: the second line of delimited text, the items after the last BOT of DIF.
std::string csv_row_2(const std::string& text) {
  const std::size_t from = text.find("\r\n") + 2;
  return text.substr(from, text.find("\r\n", from) - from);
}
std::string dif_row_2(const std::string& text) { return text.substr(text.rfind("BOT\r\n")); }

TEST(ExportWork, ShortRecordsAfterLongOnesComeOutAsAlone) {
  // Records that fill the work area's whole record part with bytes other than zero.
  const Bytes long_records[] = {
      record(sheet::kText, sheet::kMaxRecord, text_body(0x22, std::string(sheet::kMaxRecord, 'x'))),
      record(sheet::kNumber, sheet::kMaxRecord, filled(sheet::kMaxRecord, 0x99)),
      record(sheet::kText, sheet::kMaxRecord, text_body(0x22, std::string(sheet::kMaxRecord, '\xE9'))),
  };
  const struct {
    const char* name;
    Bytes record;
  } short_records[] = {
      {"text filling its record, no NUL", record(sheet::kText, 16, text_body(0x22, "abcdefghij"))},
      {"repeated text, no NUL", record(sheet::kText, 16, text_body(0x27, "abcdefghij"))},
      {"accented text, no NUL", record(sheet::kText, 32, text_body(0x22, std::string(26, '\xE7')))},
      {"text of nothing", record(sheet::kText, 16, text_body(0x22, ""))},
      {"text whose record ends at its prefix", record(sheet::kText, 0, {})},
      {"number without a value area", record(sheet::kNumber, 0, {})},
      {"number", record(sheet::kNumber, 16, {0, 0, 0, 0x43, 0x12, 0x34, 0x50})},
      {"text value, no NUL", record(sheet::kTextValue, 16, {0, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'})},
      {"date", record(sheet::kDate, 16, {0, 0, 0, 0, '2', '4', '1', '2', '8', '9'})},
      {"logical", record(sheet::kLogical, 16, {0, 0, 0, 0, 1})},
      {"longest text, no NUL", record(sheet::kText, sheet::kMaxRecord, text_body(0x22, std::string(sheet::kMaxRecord, 'y')))},
      {"unknown kind", record(0x0E, 16, filled(14, 0x77))},
  };
  for (const Bytes& before : long_records) {
    for (const auto& c : short_records) {
      SCOPED_TRACE(c.name);
      const Bytes alone = sheet_of({{2, c.record}});
      const Bytes after = sheet_of({{1, before}, {2, c.record}});
      EXPECT_EQ(csv_row_2(csv_of(after)), csv_row_2(csv_of(alone)));
      EXPECT_EQ(dif_row_2(dif_of(after)), dif_row_2(dif_of(alone)));
    }
  }
}

// Readers of formula code may go on to the end of the work area: after any record but a text
// cell, all of it past the record is zero, whatever the record before left there. After a
// text cell, the bytes that end its text are.
TEST(ExportWork, WhatFollowsARecordInTheWorkArea) {
  const Bytes before = record(sheet::kNumber, sheet::kMaxRecord, filled(sheet::kMaxRecord, 0x99));
  const struct {
    Bytes record;
    std::size_t zero_from, zero_to;
  } cases[] = {
      {record(sheet::kNumber, 16, {0, 0, 0, 0x43, 0x12}), 16, sheet::kWorkSize},
      {record(sheet::kNumber, 0, {}), 2, sheet::kWorkSize},
      {record(sheet::kDate, 32, filled(30, '1')), 32, sheet::kWorkSize},
      {record(0x0E, 16, filled(14, 0x77)), 16, sheet::kWorkSize},
      {record(sheet::kText, 32, text_body(0x22, std::string(28, 't'))), 32, 32 + sheet::kClearedAfterText},
      {record(sheet::kText, 0, {}), 2, 2 + sheet::kClearedAfterText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int{c.record[0]} << ", " << c.record.size() << " bytes");
    Bytes file;
    for (const Bytes* r : {&before, &c.record}) {
      sheet::MemorySink out;
      sheet::GRV_INT(out, 1);
      sheet::GRV_INT(out, 1);
      out.write(*r);
      const Bytes& b = out.bytes();
      file.insert(file.end(), b.begin(), b.end());
    }
    sheet::MemorySource in(file);
    sheet::Work w{};
    sheet::CellPosition at;
    sheet::Error error;
    ASSERT_TRUE(sheet::read_cell_entry(in, w, at, error));
    ASSERT_TRUE(sheet::read_cell_entry(in, w, at, error));
    for (std::size_t i = c.zero_from; i < c.zero_to; ++i) ASSERT_EQ(w[i], 0) << "at " << i;
  }
}

}  // namespace
}  // namespace conv
