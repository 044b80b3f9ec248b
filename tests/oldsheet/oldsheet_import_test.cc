#include "oldsheet/oldsheet_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oldsheet/old_sheet.h"
#include "support/fixtures.h"

namespace conv::oldsheet {
namespace {

using test::Bytes;
using test::Entry;
namespace old = test::old;

struct Upgraded {
  sheet::Error error;
  Bytes native;
};

Upgraded upgrade(const Bytes& v1) {
  sheet::MemorySource in(v1);
  sheet::MemorySink out;
  Upgraded r;
  {
    Qv1Import cx(in, out);
    r.error = qv1_to_native(cx);
  }
  r.native = out.bytes();
  return r;
}

Bytes trailer_of_defaults() {
  sheet::Settings s;
  sheet::INICIALI(s);
  sheet::MemorySink out;
  sheet::GRV_GRAF(out, s);
  sheet::GRV_VAR(out, s);
  return out.bytes();
}

Bytes cells_and_marker(const Bytes& native) {
  return Bytes(native.begin() + 128, native.end() - static_cast<long>(trailer_of_defaults().size()));
}

TEST(QV1_QV2, SettingsAndCellsByteForByte) {
  const Upgraded r = upgrade(test::load_fixture("oldsheet/settings_and_cells.SLV.hex"));
  ASSERT_TRUE(r.error.ok());
  ASSERT_GT(r.native.size(), 128u);
  EXPECT_TRUE(test::SameBytes(test::load_fixture("sheet/header.hex"), Bytes(r.native.begin(), r.native.begin() + 128)));
  const Bytes trailer = test::load_fixture("oldsheet/settings_and_cells.settings.hex");
  const Bytes cells = test::load_fixture("oldsheet/settings_and_cells.cells.hex");
  ASSERT_EQ(r.native.size(), 128 + cells.size() + trailer.size());
  EXPECT_TRUE(test::SameBytes(cells, Bytes(r.native.begin() + 128, r.native.begin() + 128 + static_cast<long>(cells.size()))));
  EXPECT_TRUE(test::SameBytes(trailer, test::trailer_of(r.native)));
}

TEST(QV1_QV2, SmallestSheetHasNoCells) {
  const Upgraded r = upgrade(old::sheet({}));
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.native.size(), 128u + 4 + 4 + 5615);
  EXPECT_TRUE(test::entries_of(r.native).empty());
}

struct WindowCase {
  std::uint8_t title_first, title_last, first_shown;
  int want_title_first, want_title_last, want_first_shown;
};

// Title columns and the first column shown widened from their bytes, and the window moved
// past the titles when it starts on the first of them; rows the same with 16-bit values.
TEST(LER_VAR1, TitlesAndFirstShown) {
  const WindowCase cases[] = {
      {0xFF, 0xFF, 3, -1, -1, 3},
      {5, 7, 5, 5, 7, 8},
      {5, 7, 6, 5, 7, 6},
      {0xFF, 0xFF, 0xFF, -1, -1, 0},  // shown -1 equals the missing title: 0
      {0, 254, 0, 0, 254, 255},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.want_first_shown);
    sheet::MemorySource in(Bytes{});
    sheet::DiscardSink out;
    Qv1Import cx(in, out);
    sheet::INICIALI(cx.settings);
    cx.VAR1[506] = c.title_first;
    cx.VAR1[507] = c.title_last;
    cx.VAR1[576] = c.first_shown;
    // Rows: the same values as 16-bit numbers.
    cx.VAR1[508] = cx.VAR1[509] = c.title_first;
    cx.VAR1[510] = cx.VAR1[511] = c.title_last;
    cx.VAR1[577] = cx.VAR1[578] = c.first_shown;
    cx.VAR1[585] = c.first_shown;
    EXPECT_EQ(LER_VAR1(cx), 1);
    const sheet::WindowRecord& w = cx.settings.T1;
    EXPECT_EQ(w.title_column_first, c.want_title_first);
    EXPECT_EQ(w.title_column_last, c.want_title_last);
    EXPECT_EQ(w.first_column, c.want_first_shown);
    EXPECT_EQ(w.cursor_column, c.title_first == 0xFF && c.first_shown == 0xFF ? -1 : c.first_shown);
    const auto as16 = [](std::uint8_t b) { return static_cast<int>(static_cast<std::int16_t>(b | b << 8)); };
    EXPECT_EQ(w.title_row_first, as16(c.title_first));
    EXPECT_EQ(w.title_row_last, as16(c.title_last));
    EXPECT_EQ(w.first_row, as16(c.first_shown) == as16(c.title_first) ? as16(c.title_last) + 1 : as16(c.first_shown));
  }
}

// Bodies of size codes 0, 4, 5 and 15: each is read whole, only its first 92 bytes are used,
// and the entry after it is read in its place.
TEST(TQV1_QV2, BodySizes) {
  Bytes long_text = old::text("\x22" + std::string(87, 'L'));
  long_text = old::body(long_text, 15);
  std::fill(long_text.begin() + 92, long_text.end(), 0xEE);  // past the work record
  Bytes five = old::body(old::text("\x22" "5"), 5);
  std::fill(five.begin() + 92, five.end(), 0x11);
  const Bytes v1 = old::sheet({
      {1, 1, old::body(old::text("\x22" "0"), 0)},
      {2, 1, old::body(old::text("\x22" "4"), 4)},
      {3, 1, five},
      {4, 1, long_text},
      {5, 1, old::number(old::value(1, "9"))},
  });
  ASSERT_EQ(v1.size(), 907u + 5 * 3 + 16 + 80 + 96 + 256 + 16 + 1);
  const Upgraded r = upgrade(v1);
  ASSERT_TRUE(r.error.ok());
  const std::vector<Entry> cells = test::entries_of(r.native);
  ASSERT_EQ(cells.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cells[static_cast<std::size_t>(i)].column, i + 1);
    EXPECT_EQ(cells[static_cast<std::size_t>(i)].row, 1);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cells[2].record.data() + 6)), "5");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cells[3].record.data() + 6)), std::string(87, 'L'));
  EXPECT_TRUE(test::SameBytes(test::parse_hex("00 10 00 00 00 00 41 90 00*8 04 39 FF FF 00*12"), cells[4].record));
}

// Positions are carried as they stand, low byte first, row before column.
TEST(TQV1_QV2, Positions) {
  const Upgraded r = upgrade(old::sheet({{254, 2048, old::text("\x22x")}, {1, 300, old::text("\x22y")}}));
  ASSERT_TRUE(r.error.ok());
  EXPECT_TRUE(test::SameBytes(test::parse_hex("00 08 FE 00   05 08 00 00 00 22 78 00 00*8\n"
                                              "2C 01 01 00   05 08 00 00 00 22 79 00 00*8\n"
                                              "00 00 00 00"),
                              cells_and_marker(r.native)));
}

// What the older edition never writes is refused whole, with nothing written.
TEST(QV1_QV2, NotAVersion1Sheet) {
  const Bytes good = old::sheet({{1, 1, old::text("\x22" "A")}, {2, 1, old::number(old::value(1, "1"))}});
  Bytes cut_body(good.begin(), good.end() - 2);
  Bytes no_end_byte(good.begin(), good.end() - 1);
  Bytes row_0 = old::sheet({{1, 0, old::text("\x22" "A")}});
  Bytes row_2049 = old::sheet({{1, 2049, old::text("\x22" "A")}});
  Bytes column_0 = old::sheet({{0, 1, old::text("\x22" "A")}});
  Bytes end_in_entry = Bytes(907, 0);
  end_in_entry.insert(end_in_entry.end(), {0x01, 0x01});
  const std::pair<std::string_view, Bytes> cases[] = {
      {"empty", {}},
      {"settings only", Bytes(907, 0)},
      {"settings cut", Bytes(906, 0xFF)},
      {"a body cut short", cut_body},
      {"no end byte", no_end_byte},
      {"the file ends inside an entry", end_in_entry},
      {"row 0", row_0},
      {"row 2049", row_2049},
      {"column 0", column_0},
      {"a version-2 sheet", test::load_fixture("sheet/seeds/sheetjs-quattro-write.SLV")},
      {"a version-2 sheet of one byte 0xFF", [] {
         Bytes b = test::load_fixture("sheet/header.hex");
         b.resize(907, 0);
         b.push_back(0xFF);
         return b;
       }()},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const Upgraded r = upgrade(bytes);
    EXPECT_EQ(r.error.fault, sheet::Fault::kNotNativeSheet);
    EXPECT_TRUE(r.native.empty());
  }
  // The sheet they were made from is taken, and so is anything after its end byte.
  EXPECT_TRUE(upgrade(good).error.ok());
  Bytes trailing = good;
  trailing.insert(trailing.end(), {0x01, 0x02, 0x03});
  const Upgraded r = upgrade(trailing);
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.native, upgrade(good).native);
}

// Files of other programs never give cells. A file whose byte 907 is 0xFF has the shape of a
// sheet without cells (a worksheet of 0xFF-filled records may), and gives an empty sheet.
TEST(QV1_QV2, RealFilesOfOtherProgramsGiveNoCells) {
  SKIP_WITHOUT_SHARED_DATA();
  int refused = 0, files = 0;
  for (const char* folder : {"csv", "dif", "wks"}) {
    for (const std::string& f : test::shared_files(folder)) {
      SCOPED_TRACE(f);
      const Bytes bytes = test::load_shared(f);
      const Upgraded r = upgrade(bytes);
      ++files;
      if (r.error.fault == sheet::Fault::kNotNativeSheet) {
        ++refused;
        EXPECT_TRUE(r.native.empty());
      } else {
        ASSERT_TRUE(r.error.ok());
        ASSERT_GE(bytes.size(), 908u);
        EXPECT_EQ(bytes[907], 0xFF);
        EXPECT_TRUE(test::entries_of(r.native).empty());
      }
    }
  }
  EXPECT_GE(refused, files - 1);
}

// The conversion stops at the cell whose formula names an unknown function.
TEST(QV1_QV2, UnknownFunctionStops) {
  const Bytes v1 = old::sheet({{1, 1, old::number(old::value(1, "1"), "1")},
                               {1, 2, old::number(old::value(1, "1"), "@LOG(A1)")},
                               {1, 3, old::number(old::value(1, "1"), "2")}});
  const Upgraded r = upgrade(v1);
  EXPECT_EQ(r.error.fault, sheet::Fault::kUnknownOldFunction);
  EXPECT_EQ(r.error.offset, 907u + 3 + 16 + 3);  // the body of the second cell
}

}  // namespace
}  // namespace conv::oldsheet
