#include "lotus/lotus_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"

namespace conv::lotus {
namespace {

using test::Bytes;
using test::Entry;

// Runs one conversion and keeps what belongs to it. The members are initialised in the order they
// are declared: in reads source, and cx is given in and out, so source must stay first and cx
// after both streams. The conversion runs in the constructor, hence the output and the settings
// can be read as soon as the object exists.
struct Converted {
  explicit Converted(Bytes bytes) : source(std::move(bytes)), in(source), cx(std::make_unique<LotusImport>(in, out)) {
    error = lotus_to_native(*cx);
  }
  Bytes source;
  sheet::MemorySource in;
  sheet::MemorySink out;
  std::unique_ptr<LotusImport> cx;
  sheet::Error error;
  const Bytes& native() { return out.bytes(); }
  const sheet::Settings& settings() const { return cx->settings; }
};

Bytes word(int v) { return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)}; }

// A record is its code and its body length, two bytes each, low byte first, and then the body.
Bytes record(int code, const Bytes& body) {
  Bytes r = word(code);
  const Bytes length = word(static_cast<int>(body.size()));
  r.insert(r.end(), length.begin(), length.end());
  r.insert(r.end(), body.begin(), body.end());
  return r;
}
Bytes record(int code, std::string_view hex) { return record(code, test::parse_hex(hex)); }

// The first record, the records given, the end record.
Bytes worksheet(const std::vector<Bytes>& records) {
  Bytes w = test::parse_hex("00 00 02 00 04 04");
  for (const Bytes& r : records) w.insert(w.end(), r.begin(), r.end());
  const Bytes end = test::parse_hex("01 00 00 00");
  w.insert(w.end(), end.begin(), end.end());
  return w;
}

// Format byte 7F, column and row from 0, the prefix ' and the text. Without the NUL the record's
// length is all that ends the text.
Bytes label_body(int column, int row, std::string_view text, bool nul = true) {
  Bytes b = {0x7F};
  for (int v : {column, row}) {
    const Bytes w = word(v);
    b.insert(b.end(), w.begin(), w.end());
  }
  b.push_back('\'');
  b.insert(b.end(), text.begin(), text.end());
  if (nul) b.push_back(0);
  return b;
}

// The graphs and settings sections of `s`.
Bytes trailer(const sheet::Settings& s) {
  // The expected sections come from the native writers, so a comparison tests the settings the
  // import made and not the writers' layout.
  sheet::MemorySink out;
  sheet::GRV_GRAF(out, s);
  sheet::GRV_VAR(out, s);
  return out.bytes();
}

sheet::Settings defaults() {
  sheet::Settings s;
  sheet::INICIALI(s);
  return s;
}

TEST(LOT_QV2, SmallWorksheet) {
  Converted r(test::load_fixture("lotus/small.wks.hex"));
  ASSERT_TRUE(r.error.ok());
  const Bytes& native = r.native();
  sheet::MemorySink header;
  sheet::NativeHeader().GRV_HEAD(header);
  EXPECT_TRUE(test::SameBytes(header.bytes(), Bytes(native.begin(), native.begin() + 128)));
  const Bytes expected = test::load_fixture("lotus/small.hex");
  EXPECT_TRUE(test::SameBytes(expected, Bytes(native.begin() + 128, native.begin() + 128 + static_cast<long>(expected.size()))));

  sheet::Settings s = defaults();
  s.T1.cursor_column = 2;
  s.T1.cursor_row = 17;  // 30 lies below the 17 rows shown
  s.T1.format = 0x10;
  s.LIHL = s.LFHL = 17;
  s.CIHL = s.CFHL = 2;
  s.LARCOL[3] = 12;
  s.FO = 1;  // entry 1: 2 decimals, as it was
  const char centre[] = "Centre";
  std::memcpy(s.CABECA.data(), centre, sizeof centre);
  s.MESQ = 4;
  s.LRGP = 76;
  s.ALTF = 66;
  s.MSUP = 2;
  s.ALTP = 62;
  s.LRGF = 80;
  s.T2.locks_on = 1;
  EXPECT_TRUE(test::SameBytes(trailer(s), test::trailer_of(native)));
  EXPECT_EQ(native.size(), 128 + expected.size() + 4 + sheet::kSettingsSectionSize);
}

TEST(LOT_QV2, FirstRecord) {
  // The two accepted files stop after the code of the end record: 01 00 ends the loop without its
  // length being needed.
  const struct {
    std::string_view bytes;
    bool accepted;
  } cases[] = {
      {"00 00 02 00 04 04 01 00", true},
      {"FF 00 02 00 04 04 01 00", true},      // the code is not looked at
      {"00 00 02 00 06 04 01 00", false},     // release 2
      {"00 00 03 00 04 04 00 01 00", false},  // a body of three bytes
      {"00 00 02 00 04", false},
      {"", false},
      {"\"Nome\" 2C 31 0D 0A", false},  // a delimited text
  };
  for (const auto& c : cases) {
    Converted r(test::parse_hex(c.bytes));
    EXPECT_EQ(r.error.ok(), c.accepted) << c.bytes;
    if (!c.accepted) {
      EXPECT_EQ(r.error.fault, sheet::Fault::kBadHeader) << c.bytes;
      EXPECT_TRUE(r.native().empty()) << c.bytes;
    }
  }
}

// The loop stops at the end of the source and reports it.
TEST(LOT_QV2, EndOfFileBeforeTheEndRecord) {
  // The source ends after the first record, after a complete record, inside a body, inside a label
  // and inside a record code.
  const std::string_view cases[] = {
      "00 00 02 00 04 04",
      "00 00 02 00 04 04 02 00 01 00 FF",
      "00 00 02 00 04 04 02 00 01",
      "00 00 02 00 04 04 0F 00 0C 00 7F 00 00 01 00 27 54",
      "00 00 02 00 04 04 01",
  };
  for (std::string_view c : cases) {
    Converted r(test::parse_hex(c));
    EXPECT_EQ(r.error.fault, sheet::Fault::kTruncated) << c;
  }
}

TEST(TITULO, PageTexts) {
  // Of a text divided by |, the middle part is kept, or the second when there are two; an
  // undivided text is kept whole. Thirty characters is the limit, so the 35 given lose abcde.
  const struct {
    std::string_view body;
    std::string_view text;
  } cases[] = {
      {"Left|Centre|Right", "Centre"},
      {"Abc", "Abc"},
      {"Abc|Def", "Def"},
      {"123456789012345678901234567890abcde", "123456789012345678901234567890"},
      {"Abc|D", "D"},  // no NUL: the record's end ends the text
      {"", ""},
  };
  for (const auto& c : cases) {
    for (const bool nul : {true, false}) {
      Bytes body(c.body.begin(), c.body.end());
      if (nul) body.push_back(0);
      Converted r(worksheet({record(38, body), record(37, body)}));
      ASSERT_TRUE(r.error.ok());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.settings().CABECA.data())), c.text) << c.body;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.settings().RODAPE.data())), c.text) << c.body;
    }
  }
}

TEST(IMPRESSA, Margins) {
  Converted a(worksheet({record(40, "04 00 4C 00 42 00 02 00 02 00")}));
  // The page's 66 lines less 2 at the top and 2 at the bottom. The width 80 equals the left margin
  // 4 plus 76, but the sum is not the whole rule: in the next case 4 + 132 is 136 and the width is
  // 132.
  EXPECT_EQ(a.settings().ALTP, 62);
  EXPECT_EQ(a.settings().LRGF, 80);
  Converted b(worksheet({record(40, "04 00 84 00 42 00 02 00 02 00")}));
  EXPECT_EQ(b.settings().LRGF, 132);
  // Cut short: what it holds is set, the rest keeps its default.
  Converted c(worksheet({record(40, "04 00 4C 00")}));
  EXPECT_EQ(c.settings().MESQ, 4);
  EXPECT_EQ(c.settings().LRGP, 76);
  EXPECT_EQ(c.settings().LRGF, 80);
  EXPECT_EQ(c.settings().ALTF, 66);
  EXPECT_EQ(c.settings().ALTP, 60);
}

TEST(CONVERT, OneByteSettings) {
  const struct {
    int code;
    std::uint8_t byte;
    std::uint8_t sheet::Settings::*field;
    std::uint8_t value;
  } cases[] = {
      {4, 1, &sheet::Settings::SM, 2},       {4, 0xFF, &sheet::Settings::SM, 1},
      {4, 0, &sheet::Settings::SM, 0},       {2, 0xFF, &sheet::Settings::AUTOM, 1},
      {2, 0, &sheet::Settings::AUTOM, 0},    {3, 1, &sheet::Settings::CDIR, 1},
      {3, 0xFF, &sheet::Settings::CDIR, 0},  {5, 0xFF, &sheet::Settings::SMSINC, 1},
      {47, 7, &sheet::Settings::NINT, 7},
  };
  for (const auto& c : cases) {
    // A body longer than one byte keeps the loop in step all the same.
    Converted r(worksheet({record(c.code, Bytes{c.byte, 0x0F, 0x00}), record(36, "00")}));
    ASSERT_TRUE(r.error.ok());
    EXPECT_EQ(r.settings().*c.field, c.value) << c.code << " " << int(c.byte);
    EXPECT_EQ(r.settings().T1.locks_on, 0);
  }
  for (const auto& [byte, on] : {std::pair{0x00, 0}, std::pair{0x01, 1}, std::pair{0xFF, 1}}) {
    Converted r(worksheet({record(36, Bytes{static_cast<std::uint8_t>(byte)})}));
    EXPECT_EQ(r.settings().T1.locks_on, on) << byte;
    EXPECT_EQ(r.settings().T2.locks_on, on) << byte;
  }
}

// Builds the 31 bytes of a window record. Rows and columns count from 0, and first_row goes in
// twice, ahead of the title rows and after them.
Bytes window_body(int cursor_column, int cursor_row, int rows, int first_row, int title_rows, int width) {
  Bytes b;
  const auto w = [&](int v) {
    const Bytes x = word(v);
    b.insert(b.end(), x.begin(), x.end());
  };
  w(cursor_column);
  w(cursor_row);
  b.push_back(0x02);  // fixed, 2 decimals
  b.push_back(0);
  w(11);  // column width
  w(0);
  w(rows);
  w(0);
  w(first_row);
  w(0);
  w(title_rows);
  w(0);
  w(first_row);
  w(0);
  w(0);
  w(width);
  b.push_back(0);
  return b;
}

TEST(TELA1, Windows) {
  {  // no split: the cursor stays among the rows shown, and marks the block
    // Cursor row 29 is row 30, but 17 rows are shown from row 1, so it moves up to 17; column 3
    // becomes 4. Record 4 precedes the window's because it says how the screen is split.
    Converted r(worksheet({record(4, "00"), record(7, window_body(3, 29, 20, 0, 0, 72))}));
    const sheet::Settings& s = r.settings();
    EXPECT_EQ(s.T1.first_row, 1);
    EXPECT_EQ(s.T1.cursor_row, 17);
    EXPECT_EQ(s.T1.cursor_column, 4);
    EXPECT_EQ(s.T1.format, 0x31);
    EXPECT_EQ(s.T1.column_width, 11);
    EXPECT_EQ(s.LIHL, 17);
    EXPECT_EQ(s.CFHL, 4);
  }
  {  // two title rows from row 5
    Converted r(worksheet({record(7, window_body(0, 40, 20, 4, 2, 72))}));
    const sheet::Settings& s = r.settings();
    EXPECT_EQ(s.T1.title_row_first, 5);
    EXPECT_EQ(s.T1.title_row_last, 6);
    // Row 5 plus 16 is the last of 17 rows; the title rows take two of them, leaving 19 as the
    // lowest cursor row.
    EXPECT_EQ(s.T1.cursor_row, 5 + 16 - 2);
  }
  {  // horizontal split after 10 rows, window 2 limits its cursor by its height
    Converted r(worksheet({record(4, "FF"), record(7, window_body(0, 3, 10, 0, 2, 72)),
                     record(9, window_body(1, 40, 0, 20, 0, 0)), record(49, "02")}));
    const sheet::Settings& s = r.settings();
    EXPECT_EQ(s.T1.height, 11);
    // With the split, the two title rows of the record are not taken over.
    EXPECT_EQ(s.T1.title_row_first, -1);
    EXPECT_EQ(s.T2.top, 11);
    EXPECT_EQ(s.T2.height, 7);
    // The limit is the first row plus the height less 2, here 26; the same rule gives 1 + 18 - 2 =
    // 17 for a window of height 18.
    EXPECT_EQ(s.T2.cursor_row, 21 + 7 - 2);
    EXPECT_TRUE(s.cursor_in_t2);
    // The block stays with window 1's cursor, row 4 and column 1, even though the cursor is in
    // window 2.
    EXPECT_EQ(s.LIHL, 4);
    EXPECT_EQ(s.CIHL, 1);
  }
  {  // vertical split, window 1 30 columns wide
    Converted r(worksheet({record(4, "01"), record(7, window_body(0, 0, 20, 0, 0, 30))}));
    const sheet::Settings& s = r.settings();
    EXPECT_EQ(s.T1.width, 35);
    EXPECT_EQ(s.T2.left, 35);
    EXPECT_EQ(s.T2.width, 43);
    EXPECT_EQ(s.T2.height, 18);
  }
  {  // a record of four bytes: the cursor, the rest as it was
    Converted r(worksheet({record(7, "02 00 03 00"), record(2, "FF")}));
    const sheet::Settings& s = r.settings();
    EXPECT_EQ(s.T1.cursor_column, 3);
    EXPECT_EQ(s.T1.cursor_row, 4);
    EXPECT_EQ(s.T1.column_width, 9);
    EXPECT_EQ(s.AUTOM, 1);
  }
}

TEST(FORMATO, FormatBytes) {
  sheet::MemorySource none(std::span<const std::uint8_t>{});
  sheet::DiscardSink out;
  auto cx = std::make_unique<LotusImport>(none, out);
  // FORMATO is called without a conversion, so the format tables in the settings have to be set up
  // here first.
  sheet::INICIALI(cx->settings);
  // The steps share one import, so their order matters: a format seen before must find its entry
  // again, as the second 02 does. The top bit sets PROT, as F2 shows, and 75 sets FTEXTO for a
  // window but not for a cell. Currency has a single entry, so 23 returns 52 like 22 although it
  // asks for three decimals.
  const struct {
    std::uint8_t lotus;
    bool window;
    std::uint8_t native;
    std::uint8_t prot, ftexto;
  } steps[] = {
      {0x02, false, 0x31, 0, 0}, {0x02, false, 0x31, 0, 0}, {0x22, false, 0x52, 0, 0}, {0x71, false, 0x10, 0, 0},
      {0xF2, false, 0x80, 1, 0}, {0x00, false, 0x30, 0, 0}, {0x75, true, 0x00, 0, 1},  {0x75, false, 0x00, 0, 0},
      {0x23, false, 0x52, 0, 0},  // one currency entry for every decimal count
      {0x42, false, 0x31, 0, 0},  // comma format: fixed
      {0x13, false, 0x43, 0, 0},  {0x30, false, 0x60, 0, 0}, {0x70, false, 0x70, 0, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(FORMATO(*cx, s.lotus, s.window), s.native) << int(s.lotus);
    EXPECT_EQ(cx->PROT, s.prot) << int(s.lotus);
    EXPECT_EQ(cx->FTEXTO, s.ftexto) << int(s.lotus);
  }
  EXPECT_EQ(cx->settings.TABFORM[2], 0x8D);
  EXPECT_EQ(cx->settings.TABDECI[2], 2);
  EXPECT_EQ(cx->settings.TABDECI[3], 3);
  // Entries 4 to 7 for 4 to 7 decimals; the eighth count finds none.
  for (int n = 4; n <= 7; ++n) EXPECT_EQ(FORMOPC(cx->settings, n, false), n);
  EXPECT_EQ(FORMOPC(cx->settings, 8, false), 0);
  // A count that has its entry is still found after 8 found no room.
  EXPECT_EQ(FORMOPC(cx->settings, 5, false), 5);
}

TEST(GRAFICO, ReleaseOneAGraphOf435Bytes) {
  Converted r(worksheet({test::load_fixture("lotus/graph_435.hex"), record(15, label_body(0, 0, "Depois"))}));
  ASSERT_TRUE(r.error.ok());
  const sheet::Settings& s = r.settings();
  ASSERT_EQ(s.GRAFATIV, 1);
  const sheet::GraphRecord& g = *s.GRAF[1];
  // Ranges E and F: first row, first column, last row, last column, each + 1.
  EXPECT_TRUE(test::SameBytes(test::parse_hex("02 03 05 00 06 03 FA 00  06 03 FA 00 06 03 FA 00"),
                              Bytes(g.begin() + 40, g.begin() + 56)));
  // Five ranges of eight bytes come before E and F; the graph does not use them, so they stay
  // zero.
  EXPECT_TRUE(test::SameBytes(Bytes(40, 0), Bytes(g.begin(), g.begin() + 40)));
  EXPECT_EQ(g[445], 5);
  EXPECT_EQ(g[446], 0);
  EXPECT_EQ(g[447], 2);
  EXPECT_EQ(g[448], 19);
  EXPECT_EQ(g[449], 2);
  // The record after it is read whole.
  const std::vector<Entry> entries = test::entries_of(r.native());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries[0].record.data() + 6)), "Depois");
}

TEST(GRAFICO, NamedGraphsWithTitlesAndLegends) {
  SKIP_WITHOUT_SHARED_DATA();
  Converted r(test::load_shared("wks/123r1a-lesnf_1.wks"));
  ASSERT_TRUE(r.error.ok());
  const sheet::Settings& s = r.settings();
  EXPECT_EQ(s.GRAFATIV, 5);  // the current graph has no range
  const sheet::GraphRecord& g = *s.GRAF[4];  // LEGENDS
  const auto text = [&](std::size_t at) { return std::string(reinterpret_cast<const char*>(g.data() + at)); };
  EXPECT_EQ(text(124), "\\a1");
  EXPECT_EQ(text(156), "\\a2");
  EXPECT_EQ(text(188), "Sales Period");
  EXPECT_EQ(text(252), "Atl");
  EXPECT_EQ(text(284), "\\b3");
  EXPECT_EQ(g[445], 4);  // bar
  EXPECT_EQ(g[446], 2);
  EXPECT_TRUE(test::SameBytes(test::parse_hex("01 00 03 00 01 00 06 00"), Bytes(g.begin(), g.begin() + 8)));
}

TEST(GRAFICO, GraphsWithoutRangesAndPastTen) {
  Bytes none(437, 0);
  // FF FF in a range's first word marks the range as unset; the seven ranges are 8 bytes apart.
  for (int k = 0; k < 7; ++k) none[static_cast<std::size_t>(8 * k)] = none[static_cast<std::size_t>(8 * k + 1)] = 0xFF;
  Bytes one = none;
  one[0] = one[1] = 0;
  std::vector<Bytes> records = {record(45, none)};
  for (int i = 0; i < 11; ++i) records.push_back(record(45, one));
  Converted r(worksheet(records));
  ASSERT_TRUE(r.error.ok());
  // Eleven graphs have a range, and ten are kept.
  EXPECT_EQ(r.settings().GRAFATIV, 10);
  EXPECT_EQ(test::trailer_of(r.native()).size(), 4u + 10u * 462u + sheet::kSettingsSectionSize);
}

TEST(ECELULA, Labels) {
  const std::string long_text(239, 'x'), too_long(300, 'y');
  // Of twelve records six give a cell. Positions count from 0, so 00 08 is row 2049 and 00 01
  // column 257, both outside the sheet. The number and formula bodies that are cut short stop
  // inside the value or just after it and give no entry either. The last label shows that none of
  // this puts the loop out of step.
  Converted r(worksheet({
      record(15, label_body(0, 0, long_text)),
      record(15, label_body(0, 1, too_long)),         // cut at 239
      record(15, label_body(0, 2, "sem fim", false)),  // no NUL
      record(15, "7F 00 00 03 00 5E \"Meio\" 00 \"junk\""),
      record(15, "7F 00 00 04 00 22 \"Dir\" 00"),
      record(15, "7F 00 00 05 00"),                    // no prefix: no cell
      record(13, "FF 00 00 06 00 05"),                 // a value of one byte: no cell
      record(14, "FF 00 00 06 00 00 00 00"),
      record(16, "FF 00 00 06 00 00 00 00 00 00 00 00 00 00"),
      record(13, "FF 00 00 00 08 05 00"),              // row 2049: no place in the sheet
      record(13, "FF 00 01 00 00 05 00"),              // column 257
      record(15, label_body(1, 0, "fim")),
  }));
  ASSERT_TRUE(r.error.ok());
  const std::vector<Entry> e = test::entries_of(r.native());
  ASSERT_EQ(e.size(), 6u);
  const auto text = [&](std::size_t i) { return std::string(reinterpret_cast<const char*>(e[i].record.data() + 6)); };
  EXPECT_EQ(text(0), long_text);
  EXPECT_EQ(e[0].record.size(), 256u);
  EXPECT_EQ(e[0].record[1], 0x80 + 2);
  EXPECT_EQ(text(1), too_long.substr(0, 239));
  EXPECT_EQ(text(2), "sem fim");
  EXPECT_EQ(text(3), "Meio");
  EXPECT_EQ(e[3].record[1], 0x08 + 3);
  EXPECT_EQ(e[4].record[1], 0x08 + 1);
  EXPECT_EQ(text(5), "fim");
  EXPECT_EQ(e[5].column, 2);
  for (const Entry& x : e) EXPECT_EQ(x.record[0], sheet::kText);
}

TEST(LARGCOL, ColumnWidths) {
  // A two-byte column from 0 and a width: FF 00 is 255, the last column, 256 when counted from 1.
  // 300 and 65535 are outside the sheet.
  Converted r(worksheet({record(8, "FF 00 0C"), record(8, "2C 01 0D"), record(8, "00 00 07"), record(8, "FF FF 0E")}));
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.settings().LARCOL[256], 12);
  EXPECT_EQ(r.settings().LARCOL[1], 7);
  int set = 0;
  for (std::uint8_t w : r.settings().LARCOL) set += w != 0;
  // Two nonzero widths in the whole table show that the columns outside wrote to no other place.
  EXPECT_EQ(set, 2);
}

// ---- real worksheets ---------------------------------------------------------------------

int16_t int16(const Bytes& b, std::size_t at) { return static_cast<std::int16_t>(b[at] | b[at + 1] << 8); }

// Reads a packed value back by spelling it out as a decimal text for strtod, so no error builds up
// from digit to digit: 42 12 50 becomes 0.125 with trailing zeros and e2, which is 12.5.
double packed_value(const std::uint8_t* p) {
  std::string text = (p[0] & 0x80) ? "-0." : "0.";
  for (int i = 1; i < 10; ++i) {
    text += static_cast<char>('0' + (p[i] >> 4));
    text += static_cast<char>('0' + (p[i] & 15));
  }
  text += 'e';
  text += std::to_string((p[0] & 0x7F) - 64);
  return std::strtod(text.c_str(), nullptr);
}

// Every cell record of a worksheet against the cell entry made of it, in the same order: labels
// keep their text, integers and numbers their values (to 16 digits), formulas their current
// value.
void expect_values_kept(const Bytes& wks, const Bytes& native, const std::string& name) {
  const std::vector<Entry> entries = test::entries_of(native);
  std::size_t next = 0, checked = 0;
  // Byte 6 is the first one past the opening record, four bytes of code and length and two of
  // body.
  for (std::size_t at = 6; at + 4 <= wks.size();) {
    const int code = static_cast<std::uint16_t>(int16(wks, at));
    const std::size_t length = static_cast<std::uint16_t>(int16(wks, at + 2));
    const std::size_t body = at + 4;
    // Moved on before the skips below, so that a continue goes to the next record.
    at = body + length;
    if (code == 1) break;
    if (code < 13 || code > 16) continue;
    const int column = int16(wks, body + 1) + 1, row = int16(wks, body + 3) + 1;
    // A cell outside the sheet has no entry, so next must not advance for it.
    if (row < 1 || row > 2048 || column < 1 || column > 256) continue;
    ASSERT_LT(next, entries.size()) << name;
    const Entry& e = entries[next++];
    SCOPED_TRACE(name + " cell " + std::to_string(row) + "," + std::to_string(column));
    ASSERT_EQ(e.row, row);
    ASSERT_EQ(e.column, column);
    const std::uint8_t* r = e.record.data();
    if (code == 15) {
      std::string text;
      // The text starts after the format byte, two words of position and the prefix, six bytes in,
      // and is cut at 239 as in the import.
      for (std::size_t i = body + 6; i < body + length && wks[i] != 0 && text.size() < 239; ++i) text += static_cast<char>(wks[i]);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 6)), text);
    } else if (code == 13) {
      EXPECT_EQ(packed_value(r + 6), int16(wks, body + 5));
    } else {
      double v;
      std::memcpy(&v, wks.data() + body + 5, 8);
      // A date is held as ASCII digits, not as a packed number, so it is skipped; entries with a
      // bit of 60 set are not compared either.
      if ((r[0] & 0x0F) == sheet::kDate || (r[0] & 0x60) != 0) continue;
      // The tolerance is relative, for the 16 digits kept; for 0 it is 0, so zero must match
      // exactly.
      EXPECT_NEAR(packed_value(r + 6), v, std::fabs(v) * 1e-15) << v;
    }
    ++checked;
  }
  EXPECT_EQ(next, entries.size()) << name;
  EXPECT_GT(checked, 0u) << name;
}

TEST(LOT_QV2, RealWorksheets) {
  SKIP_WITHOUT_SHARED_DATA();
  int converted = 0, refused = 0;
  for (const std::string& name : test::shared_files("wks")) {
    SCOPED_TRACE(name);
    const Bytes wks = test::load_shared(name);
    Converted r(wks);
    if (name.ends_with(".wk1")) {
      EXPECT_EQ(r.error.fault, sheet::Fault::kBadHeader);
      EXPECT_TRUE(r.native().empty());
      ++refused;
      continue;
    }
    ASSERT_TRUE(r.error.ok());
    ++converted;
    expect_values_kept(wks, r.native(), name);
    EXPECT_EQ(test::trailer_of(r.native()).size(),
              4u + 462u * static_cast<std::size_t>(r.settings().GRAFATIV) + sheet::kSettingsSectionSize);
  }
  EXPECT_EQ(converted, 14);
  EXPECT_EQ(refused, 3);
}

}  // namespace
}  // namespace conv::lotus
