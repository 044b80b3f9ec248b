// The exports read every cell into one work area. A cell must come out the same whether the
// record read before it was long and full of other bytes or there was none: what a short
// record leaves unread of the work area must never show in its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "asv/asv_export.h"
#include "charset/text_code.h"
#include "dif/dif_export.h"
#include "sheet/cell_entry.h"
#include "sheet/header.h"
#include "sheet/settings.h"
#include "support/fixtures.h"
#include "support/piece_source.h"

namespace conv {
namespace {

using test::Bytes;

// A native file of entries placed as given (kind and size bytes first in each record).
Bytes placed_sheet(const std::vector<std::tuple<int, int, Bytes>>& cells) {
  sheet::MemorySink out;
  sheet::NativeHeader header;
  header.GRV_HEAD(out);
  for (const auto& [row, column, r] : cells) {
    sheet::GRV_INT(out, row);
    sheet::GRV_INT(out, column);
    out.write(r);
  }
  sheet::GRV_INT(out, 0);
  sheet::GRV_INT(out, 0);
  sheet::Settings s;
  sheet::INICIALI(s);
  sheet::GRV_GRAF(out, s);
  sheet::GRV_VAR(out, s);
  return out.bytes();
}

// A native file of raw records (kind and size bytes first), each at (row, 1).
Bytes sheet_of(const std::vector<std::pair<int, Bytes>>& cells) {
  std::vector<std::tuple<int, int, Bytes>> placed;
  for (const auto& [row, record] : cells) placed.emplace_back(row, 1, record);
  return placed_sheet(placed);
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

// The exports take most records where they lie in the source's buffer (`direct`), and the
// rest, with every record when `direct` is off, through WORK. Both ways must give the same
// bytes and the same error for any file, whatever the blocks the source is read in. In UTF-8
// the direct way writes the encoding itself; the long way is the sheet's own bytes through an
// EncodingSink.

struct Outcome {
  sheet::Error error;
  Bytes bytes;
};

enum class Way { kMenuBytes, kOwnBytes, kUtf8 };

struct Dialect {
  std::uint8_t separator = ',';
  std::uint8_t decimal = '.';
};

// block 0: the file as one block in memory. `through_stream`: the sheet's own bytes, put in
// UTF-8 by an EncodingSink, whatever the way.
template <class Export, class Run>
Outcome run_export(const Bytes& file, std::size_t block, bool direct, Way way, Run run, bool through_stream = false,
                   Dialect dialect = {}) {
  std::unique_ptr<sheet::ByteSource> in;
  if (block == 0) {
    in = std::make_unique<sheet::MemorySource>(file);
  } else {
    in = std::make_unique<test::BlockSource>(file, block);
  }
  sheet::MemorySink out;
  Outcome r;
  {
    charset::EncodingSink text(out, charset::TextEncoding::kUtf8);
    Export cx(*in, through_stream ? static_cast<sheet::ByteSink&>(text) : out);
    cx.direct = direct;
    cx.menu_bytes = way == Way::kMenuBytes;
    cx.utf8 = way == Way::kUtf8 && !through_stream;
    if constexpr (requires { cx.separator; }) {
      cx.separator = dialect.separator;
      cx.decimal = dialect.decimal;
    }
    r.error = run(cx);
  }
  r.bytes = out.bytes();
  return r;
}

const auto kCsv = [](asv::AsvExport& cx) { return asv::native_to_asv(cx); };
const auto kDif = [](dif::DifExport& cx) { return dif::native_to_dif(cx); };

void expect_same(const Outcome& a, const Outcome& b) {
  EXPECT_TRUE(test::SameBytes(a.bytes, b.bytes));
  EXPECT_EQ(a.error.fault, b.error.fault);
  EXPECT_EQ(a.error.offset, b.error.offset);
}

// Both exports both ways, for every way of reading the file and each way of writing its
// bytes; a failure names the first differing offset.
void expect_same_both_ways(const Bytes& file) {
  for (const std::size_t block : {std::size_t{0}, std::size_t{61}, std::size_t{500}, std::size_t{4099}}) {
    for (const Way way : {Way::kMenuBytes, Way::kOwnBytes, Way::kUtf8}) {
      SCOPED_TRACE(testing::Message() << "block " << block
                                      << (way == Way::kMenuBytes ? ", menu bytes" : way == Way::kOwnBytes ? ", own bytes" : ", UTF-8"));
      const bool stream = way == Way::kUtf8;  // the long way's UTF-8 is the stream's
      expect_same(run_export<asv::AsvExport>(file, block, false, way, kCsv, stream), run_export<asv::AsvExport>(file, block, true, way, kCsv));
      expect_same(run_export<dif::DifExport>(file, block, false, way, kDif, stream), run_export<dif::DifExport>(file, block, true, way, kDif));
      if (way == Way::kUtf8) {  // asked for UTF-8 without the direct way, the export takes the stream itself
        expect_same(run_export<asv::AsvExport>(file, block, false, way, kCsv, true), run_export<asv::AsvExport>(file, block, false, way, kCsv));
        expect_same(run_export<dif::DifExport>(file, block, false, way, kDif, true), run_export<dif::DifExport>(file, block, false, way, kDif));
      }
    }
  }
}

// Texts where the 16-byte steps of the direct way meet what they must change: a quote, a
// line break, an accented letter at every place of texts across two steps, in records that
// end right after them with no NUL or well after; repeated texts of every length; prefixes
// that leave the letters as stored; and every kind with the flags.
Bytes special_records_sheet() {
  std::vector<std::tuple<int, int, Bytes>> cells;
  int row = 1;
  const auto add_row = [&](std::vector<Bytes> records) {
    int column = 1;
    for (Bytes& r : records) cells.emplace_back(row, column++, std::move(r));
    ++row;
  };
  for (const std::uint8_t special : {std::uint8_t{'"'}, std::uint8_t{13}, std::uint8_t{10}, std::uint8_t{0xC7}, std::uint8_t{0xFF}, std::uint8_t{0}}) {
    std::vector<Bytes> records;
    for (std::size_t n : {std::size_t{10}, std::size_t{26}, std::size_t{33}}) {
      for (std::size_t at = 0; at < n; ++at) {
        std::string t(n, 'k');
        t[at] = static_cast<char>(special);
        const std::size_t length = (4 + 2 + n + 15) / 16 * 16;  // no room for a NUL when n is 10 or 26
        records.push_back(record(sheet::kText, length, text_body(0x22, t)));
        records.push_back(record(sheet::kText, length + 32, text_body(0x22, t + std::string(20, '\xE3'))));
      }
    }
    add_row(std::move(records));
  }
  std::vector<Bytes> repeated;
  for (std::size_t n = 0; n <= 12; ++n) {
    repeated.push_back(record(sheet::kText, 16, text_body(0x27, std::string("\"\xC1\r\nabc\xE9xyz\"q").substr(0, n))));
  }
  add_row(std::move(repeated));
  std::vector<Bytes> prefixes;
  for (const std::uint8_t prefix : {0x00, 0x22, 0x27, 0x5E, 0x5C, 0xC0, 0xE7, 0xFF}) {
    prefixes.push_back(record(sheet::kText, 32, text_body(prefix, "\xC0\xC7\xE3 \"a\" \xFF")));
  }
  add_row(std::move(prefixes));
  std::vector<Bytes> kinds;
  for (int kind = 0; kind < 256; ++kind) {
    Bytes body = {0, 0, 0, 0x43, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0D, '"'};
    kinds.push_back(record(static_cast<std::uint8_t>(kind), 16, body));  // one row of 256 columns
  }
  add_row(std::move(kinds));
  std::vector<Bytes> values;
  for (const std::uint8_t b : {0x00, 0x01, 0x22, 0xCF, 0xD0, 0xD1, 0xFF}) {
    values.push_back(record(sheet::kLogical, 16, {0, 0, 0, b}));
    values.push_back(record(sheet::kLogical, 16, {0, 0, 0, 0, b}));  // the value itself
    values.push_back(record(sheet::kTextValue, 16, {0, 0, 0, 0, b, 'a', '"', b, 13, 10, b, 'z', 'y', 'x'}));
    values.push_back(record(sheet::kDate, 16, {0, 0, 0, 0, '1', b, '0', '2', b, '"'}));
  }
  add_row(std::move(values));
  // Fields apart, with runs of separators between them up to the longest.
  const Bytes number = {0, 0, 0, 0, 0x43, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0, 0, 0};
  for (const int column : {2, 3, 11, 12, 29, 100, 256}) cells.emplace_back(row, column, record(sheet::kNumber, 16, number));
  cells.emplace_back(row + 3, 256, record(sheet::kText, 16, text_body(0x22, "\xE9\"")));
  return placed_sheet(cells);
}

TEST(ExportWork, DirectRecordsAsTheLongWay) { expect_same_both_ways(special_records_sheet()); }

// The CSV export in UTF-8 with the separators and decimal marks that can be given: a byte of
// 0x80 or more among them is put in UTF-8 as any other.
TEST(ExportWork, Utf8DirectAsTheStreamInEveryDialect) {
  const Bytes file = special_records_sheet();
  const Dialect dialects[] = {{',', '.'}, {';', ','}, {'\t', '.'}, {' ', '"'}, {0xA7, '.'}, {',', 0xB7}, {0xFF, 0xC0}};
  for (const Dialect d : dialects) {
    SCOPED_TRACE(testing::Message() << "separator " << int{d.separator} << ", decimal " << int{d.decimal});
    for (const bool direct : {true, false}) {
      expect_same(run_export<asv::AsvExport>(file, 0, false, Way::kUtf8, kCsv, true, d),
                  run_export<asv::AsvExport>(file, 0, direct, Way::kUtf8, kCsv, false, d));
    }
  }
}

// Pseudo-random sheets: every kind byte, records of every size with bytes that the exports
// treat apart, places with gaps of rows and columns; then the same files damaged: cut short,
// an entry out of order or outside the sheet, a trailer that does not hold.
TEST(ExportWork, DirectAsTheLongWayOnRandomSheets) {
  std::mt19937 random(20270102);
  const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  const std::uint8_t alphabet[] = {'a', 'Z', ' ', '"', 13, 10, 0, 0x27, 0xC0, 0xC9, 0xE7, 0xFF, 0x80, 0xBF, '0', '9'};
  for (int sheet_number = 0; sheet_number < 60; ++sheet_number) {
    SCOPED_TRACE(sheet_number);
    std::vector<std::tuple<int, int, Bytes>> cells;
    int row = 1 + static_cast<int>(pick(3)), column = 1;
    const int count = 1 + static_cast<int>(pick(400));
    for (int i = 0; i < count && row <= sheet::kMaxRow; ++i) {
      const std::uint8_t kinds[] = {sheet::kNumber, sheet::kText, sheet::kText, sheet::kTextValue, sheet::kLogical, sheet::kDate,
                                    static_cast<std::uint8_t>(pick(256))};
      std::uint8_t kind = kinds[pick(7)];
      if (pick(10) == 0) kind |= static_cast<std::uint8_t>(0x20 << pick(3));  // error, not available, locked
      const std::size_t units = pick(8) == 0 ? pick(32) : 1 + pick(4);
      Bytes r(std::max<std::size_t>(units * 16, 2));
      for (std::size_t k = 2; k < r.size(); ++k) r[k] = pick(3) == 0 ? static_cast<std::uint8_t>(pick(256)) : alphabet[pick(sizeof alphabet)];
      r[0] = kind;
      r[1] = static_cast<std::uint8_t>(units * 8 + pick(8));
      if (r.size() > 5 && pick(2) == 0) r[5] = pick(2) ? sheet::kPlainPrefix : sheet::kRepeatPrefix;
      cells.emplace_back(row, column, std::move(r));
      if (pick(6) == 0) {
        row += 1 + static_cast<int>(pick(pick(20) == 0 ? 300 : 3));
        column = 1 + static_cast<int>(pick(4));
      } else {
        column += 1 + static_cast<int>(pick(pick(10) == 0 ? 40 : 2));
        if (column > sheet::kMaxColumn) {
          ++row;
          column = 1;
        }
      }
    }
    if (std::get<0>(cells.back()) > sheet::kMaxRow) cells.pop_back();
    const Bytes whole = placed_sheet(cells);
    expect_same_both_ways(whole);
    // Damaged copies.
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(128 + pick(static_cast<std::uint32_t>(whole.size() - 128))));
    expect_same_both_ways(cut);
    if (cells.size() > 2) {
      auto disordered = cells;
      const std::size_t k = 1 + pick(static_cast<std::uint32_t>(cells.size() - 1));
      const int wrong[][2] = {{std::get<0>(cells[k - 1]), std::get<1>(cells[k - 1])}, {0, 1}, {1, 0}, {sheet::kMaxRow + 1, 1},
                              {1, sheet::kMaxColumn + 1}, {-1, 1}};
      const auto& w = wrong[pick(6)];
      std::get<0>(disordered[k]) = w[0];
      std::get<1>(disordered[k]) = w[1];
      expect_same_both_ways(placed_sheet(disordered));
    }
    Bytes longer = whole;
    longer.push_back(0);
    expect_same_both_ways(longer);
  }
}

}  // namespace
}  // namespace conv
