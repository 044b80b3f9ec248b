#include "asv/asv_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/piece_source.h"
#include "support/fixtures.h"

namespace conv::asv {
namespace {

using test::Bytes;
using test::Entry;
using namespace std::string_view_literals;

Bytes import(const Bytes& text) {
  sheet::MemorySource in(text);
  sheet::MemorySink out;
  AsvImport cx(in, out);
  EXPECT_TRUE(asv_to_native(cx).ok());
  return out.bytes();
}

Bytes import(std::string_view text) { return import(test::bytes_of(text)); }

// What a cell holds, for comparing: "T:text" for a text cell, "N:code" for a number (its
// formula code without the end mark).
std::string shown(const Entry& e) {
  const Bytes& r = e.record;
  if (r[0] == sheet::kText) return "T:" + std::string(reinterpret_cast<const char*>(r.data() + 6));
  std::string code;
  for (std::size_t i = 16; i + 1 < r.size() && !(r[i] == 0xFF && r[i + 1] == 0xFF); ++i) code += static_cast<char>(r[i]);
  return "N:" + code.substr(1);
}

struct Cell {
  int row, column;
  std::string shown;
  bool operator==(const Cell&) const = default;
};
void PrintTo(const Cell& c, std::ostream* os) { *os << "(" << c.row << "," << c.column << " " << c.shown << ")"; }

std::vector<Cell> cells(const Bytes& text) {
  std::vector<Cell> out;
  for (const Entry& e : test::entries_of(import(text))) out.push_back({e.row, e.column, shown(e)});
  return out;
}

std::vector<Cell> cells(std::string_view text) { return cells(test::bytes_of(text)); }

TEST(ASV_QV2, EmptySourceIsAFileWithoutCells) {
  EXPECT_TRUE(test::SameBytes(test::load_fixture("asv/empty_import.hex"), import("\x1A")));
  EXPECT_EQ(import("").size(), 5751u);  // the end of the stream ends it like the mark
}

TEST(ASV_QV2, WorkedLine) {
  const Bytes native = import("\"Nome\",12.5,,-3\r\n\x1A");
  const Bytes cells(native.begin() + 128, native.end() - 4 - 5615);
  EXPECT_TRUE(test::SameBytes(test::load_fixture("asv/nome_line.hex"), cells));
}

struct FieldCase {
  const char* what;
  std::string_view text;
  std::vector<Cell> cells;
};

TEST(TASV_QV2, FieldsAndLines) {
  const FieldCase cases[] = {
      {"doubled quote", "\"a\"\"b\"", {{1, 1, "T:a\"b"}}},
      {"text after the closing quote", "\"ab\"cd", {{1, 1, "T:abcd"}}},
      {"two quotes: an empty text", "\"\",1", {{1, 1, "T:"}, {1, 2, "N:1"}}},
      {"blanks inside a number", "1 000", {{1, 1, "N:1000"}}},
      {"blanks around a number and a text", "  12 , \" a b \" ", {{1, 1, "N:12"}, {1, 2, "T: a b "}}},
      {"field of blanks", "   ,2", {{1, 2, "N:2"}}},
      {"numbers", "+5,-0.5,.25,5.,1e3,1.5E-7",
       {{1, 1, "N:5"}, {1, 2, "N:0.5\xBF"}, {1, 3, "N:.25"}, {1, 4, "N:5."}, {1, 5, "N:1e3"}, {1, 6, "N:1.5E-7"}}},
      {"unquoted words are texts", "Nome,Total,$5,1.2.3,New York,1e,-",
       {{1, 1, "T:Nome"}, {1, 2, "T:Total"}, {1, 3, "T:$5"}, {1, 4, "T:1.2.3"}, {1, 5, "T:New York"},
        {1, 6, "T:1e"}, {1, 7, "T:-"}}},
      {"an unquoted text keeps its inner quote", "ab\"c d\"e", {{1, 1, "T:ab\"c de"}}},
      {"an empty line is a row", "1\r\n\r\n3\r\n", {{1, 1, "N:1"}, {3, 1, "N:3"}}},
      {"a quote open at a line end holds the break", "\"a\r\nb,c\"\r\nd", {{1, 1, "a\nb,c"}, {2, 1, "T:d"}}},
      {"a bare line feed ends a line", "1,2\n3\n", {{1, 1, "N:1"}, {1, 2, "N:2"}, {2, 1, "N:3"}}},
      {"a line feed inside quotes is text", "\"a\nb\",1\r\n", {{1, 1, "T:a\nb"}, {1, 2, "N:1"}}},
      {"a CR LF inside quotes is one line feed", "\"a\r\nb\",1\r\n2", {{1, 1, "T:a\nb"}, {1, 2, "N:1"}, {2, 1, "N:2"}}},
      {"a CR inside quotes is one line feed", "\"a\rb\",1\r2", {{1, 1, "T:a\nb"}, {1, 2, "N:1"}, {2, 1, "N:2"}}},
      {"breaks in a row, a doubled quote between them", "1,\"a\r\n\r\n\"\"b\n\"\n3",
       {{1, 1, "N:1"}, {1, 2, "T:a\n\n\"b\n"}, {2, 1, "N:3"}}},
      {"a quote reopened after its close and left open", "\"a\"b\"c\r\n2", {{1, 1, "T:ab\"c"}, {2, 1, "N:2"}}},
      {"a quote the text's end leaves open ends at the break", "\"a\r\nb,2\r\nc",
       {{1, 1, "T:a"}, {2, 1, "T:b"}, {2, 2, "N:2"}, {3, 1, "T:c"}}},
      {"a quote the mark leaves open ends at the break", "1,\"a\nb\x1A\"", {{1, 1, "N:1"}, {1, 2, "T:a"}, {2, 1, "T:b"}}},
      {"a NUL ends a number", "1\0x,2"sv, {{1, 1, "N:1"}, {1, 2, "N:2"}}},
      {"a NUL ends an unquoted text, its blanks outside quotes dropped", "ab \0 c,\0x"sv, {{1, 1, "T:ab"}}},
      {"carriage returns alone end lines", "1\r2\r3", {{1, 1, "N:1"}, {2, 1, "N:2"}, {3, 1, "N:3"}}},
      {"a last field before the mark", "1,\"x\"\x1A" "9", {{1, 1, "N:1"}, {1, 2, "T:x"}}},
      {"the mark ends it even inside quotes", "\"ab\x1A,c", {{1, 1, "T:ab"}}},
      {"a byte order mark opens the text", "\xEF\xBB\xBF\"a\",1", {{1, 1, "T:a"}, {1, 2, "N:1"}}},
      {"bytes like a mark's start stay", "\xEF\xBBx,\xEF", {{1, 1, "T:\xEF\xBBx"}, {1, 2, "T:\xEF"}}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Cell> want = c.cells;
    for (Cell& cell : want) {
      if (cell.shown.rfind("T:", 0) != 0 && cell.shown.rfind("N:", 0) != 0) cell.shown = "T:" + cell.shown;
    }
    EXPECT_THAT(cells(c.text), testing::ElementsAreArray(want));
  }
}

TEST(TASV_QV2, ColumnAndRowLimits) {
  std::string wide;
  for (int i = 1; i <= 300; ++i) wide += std::to_string(i) + (i < 300 ? "," : "\r\n");
  wide += "\"next\"\r\n";
  const auto got = cells(wide);
  ASSERT_EQ(got.size(), 257u);
  EXPECT_EQ(got[255], (Cell{1, 256, "N:256"}));
  EXPECT_EQ(got[256], (Cell{2, 1, "T:next"}));

  std::string exact;
  for (int i = 1; i <= 256; ++i) exact += std::to_string(i) + (i < 256 ? "," : "\r\n");
  EXPECT_EQ(cells(exact).size(), 256u);

  std::string tall;
  for (int i = 1; i <= 2100; ++i) tall += std::to_string(i) + "\r\n";
  const auto rows = cells(tall);
  ASSERT_EQ(rows.size(), 2048u);
  EXPECT_EQ(rows.back(), (Cell{2048, 1, "N:2048"}));
}

TEST(TASV_QV2, LongFieldsAreCut) {
  std::string long_text(1, '"');
  long_text.append(700, 'a').append("\",2");
  const auto got = cells(long_text);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].shown, std::string("T:").append(sheet::kMaxText, 'a'));
  EXPECT_EQ(got[1], (Cell{1, 2, "N:2"}));

  // A number too long for the field buffer keeps its first 580 characters.
  const auto number = cells(std::string(600, '7') + ",8");
  ASSERT_EQ(number.size(), 2u);
  EXPECT_EQ(number[1], (Cell{1, 2, "N:8"}));
  const Bytes native = import(std::string(600, '7'));
  const auto e = test::entries_of(native);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].record[0], sheet::kText);  // 580 integer digits: past what a number holds
  EXPECT_LE(e[0].record.size(), sheet::kMaxRecord);
}

// A quoted text over three lines in the form other programs write it, with each kind of line
// end: each break is one LF of the text and the cells after it stay in their rows.
TEST(TASV_QV2, QuotedLineBreaks) {
  const Bytes native = import(test::load_fixture("asv/quoted_breaks.csv"));
  const Bytes cells(native.begin() + 128, native.end() - 4 - 5615);
  EXPECT_TRUE(test::SameBytes(test::load_fixture("asv/quoted_breaks.hex"), cells));
}

// A field whose quote is open at a line break holds the break when the quote closes before the
// field passes 580 characters (a CR LF and a doubled quote count one each); past that, the field
// ends at its first break and the next line is read as a line.
TEST(TASV_QV2, QuoteOpenAtALineBreak) {
  // The quote, 298 characters, a doubled quote and the CR LF: 301 characters before the second line.
  auto field = [](std::size_t second_line) {
    std::string t(1, '"');
    return t.append(298, 'a').append("\"\"\r\n").append(second_line, 'b').append("\",2\r\n3");
  };
  const auto fits = cells(field(279));  // 580
  ASSERT_EQ(fits.size(), 3u);
  const std::string text = std::string(298, 'a') + "\"\n" + std::string(279, 'b');
  EXPECT_EQ(fits[0], (Cell{1, 1, "T:" + text.substr(0, sheet::kMaxText)}));
  EXPECT_EQ(fits[1], (Cell{1, 2, "N:2"}));
  EXPECT_EQ(fits[2], (Cell{2, 1, "N:3"}));

  const auto over = cells(field(280));  // 581: the quote closes too late
  ASSERT_EQ(over.size(), 3u);
  EXPECT_EQ(over[0], (Cell{1, 1, "T:" + std::string(298, 'a') + "\""}));
  // The closing quote now opens one, which the text's end leaves open.
  EXPECT_EQ(over[1], (Cell{2, 1, "T:" + std::string(280, 'b') + "\",2"}));
  EXPECT_EQ(over[2], (Cell{3, 1, "N:3"}));

  // A field already past 580 characters on its first line ends there.
  const auto long_line = cells(std::string("\"") + std::string(600, 'a') + "\r\nb\"\r\n4");
  ASSERT_EQ(long_line.size(), 3u);
  EXPECT_EQ(long_line[0], (Cell{1, 1, "T:" + std::string(sheet::kMaxText, 'a')}));
  EXPECT_EQ(long_line[1], (Cell{2, 1, "T:b\""}));
  EXPECT_EQ(long_line[2], (Cell{3, 1, "N:4"}));
}

// One stray quote must not swallow the file: every line after the first keeps its cells, with
// either line end, up to row 2048.
TEST(TASV_QV2, StrayQuoteKeepsTheLinesAfterIt) {
  for (const char* end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    std::string text = "\"";
    for (int i = 1; i <= 3000; ++i) text += std::to_string(i) + ",x," + std::to_string(2 * i) + end;
    const auto got = cells(text);
    ASSERT_EQ(got.size(), 1u + 2047u * 3u);
    EXPECT_EQ(got[0], (Cell{1, 1, "T:1,x,2"}));
    EXPECT_EQ(got[1], (Cell{2, 1, "N:2"}));
    EXPECT_EQ(got[2], (Cell{2, 2, "T:x"}));
    EXPECT_EQ(got.back(), (Cell{2048, 3, "N:4096"}));
  }
}

// A NUL ends its field's text: the cell holds what stands before it and the rest of the record
// is zero; a comma after it inside quotes stays inside the field.
TEST(TASV_QV2, NulEndsTheField) {
  const Bytes native = import(test::load_fixture("asv/nul_field.csv"));
  const Bytes cells(native.begin() + 128, native.end() - 4 - 5615);
  EXPECT_TRUE(test::SameBytes(test::load_fixture("asv/nul_field.hex"), cells));
}

// Every real file imports into well-formed cells inside the sheet.
TEST(ASV_QV2, RealFiles) {
  SKIP_WITHOUT_SHARED_DATA();
  for (const std::string& name : test::shared_files("csv")) {
    SCOPED_TRACE(name);
    const Bytes native = import(test::load_shared(name));
    for (const Entry& e : test::entries_of(native)) {
      ASSERT_GE(e.row, 1);
      ASSERT_LE(e.row, 2048);
      ASSERT_GE(e.column, 1);
      ASSERT_LE(e.column, 256);
    }
    EXPECT_EQ(test::trailer_of(native).size(), 4u + 5615u);
  }
}

TEST(ASV_QV2, RealFileCells) {
  SKIP_WITHOUT_SHARED_DATA();
  const auto lo = test::entries_of(import(test::load_shared("csv/sheetjs-lo7322.csv")));
  ASSERT_FALSE(lo.empty());
  // Quoted commas stay inside their field; LF lines are rows.
  bool found = false;
  for (const Entry& e : lo) {
    if (shown(e) == "T:Wednesday, October 18, 1933") found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_GT(lo.back().row, 30);

  // Quoted fields holding LF and CR LF breaks: three rows of two fields, each break one LF.
  const auto breaks = cells(test::load_shared("csv/sheetjs-crlf.csv"));
  EXPECT_THAT(breaks, testing::ElementsAre(Cell{1, 1, "T:Normal"}, Cell{1, 2, "T:abc\ndef"}, Cell{2, 1, "T:Formula"},
                                           Cell{2, 2, "T:abc\ndef"}, Cell{3, 1, "T:Test"}));
  const auto attendance = test::entries_of(import(test::load_shared("csv/sheetjs-attendance.csv")));
  ASSERT_FALSE(attendance.empty());
  EXPECT_EQ(shown(attendance[1]), "T:Ben \nAshley");
  EXPECT_EQ(attendance.back().row, 25);

  const auto mac = test::entries_of(import(test::load_shared("csv/sheetjs-errortypes.csv")));
  ASSERT_FALSE(mac.empty());
  EXPECT_EQ(mac.back().row, 14);  // CR-only lines: 14 rows, no letter lost
  for (const Entry& e : mac) {
    if (e.record[0] == sheet::kText) {
      const std::string t = shown(e).substr(2);
      EXPECT_TRUE(t.empty() || t[0] != '\n') << t;
    }
  }
}

// The reader takes whole fields and runs of plain bytes where they lie in the source's buffer,
// and bytes one at a time otherwise. A source handing over one byte per block never has a run
// buffered: whatever the text, both ways must give the same sheet, read to the same place, with
// the same counts of what was left out.
struct Imported {
  Bytes native;
  std::uint64_t read = 0, rows_cut = 0, cells_cut = 0;
};

Imported imported(sheet::ByteSource& in, const AsvDialect& dialect) {
  sheet::MemorySink out;
  Imported r;
  {
    AsvImport cx(in, out);
    cx.dialect = dialect;
    EXPECT_TRUE(asv_to_native(cx).ok());
    r.rows_cut = cx.rows_cut;
    r.cells_cut = cx.cells_cut;
  }
  r.native = out.bytes();
  r.read = in.offset();
  return r;
}

void expect_same_both_ways(const Bytes& csv, const AsvDialect& dialect = kMenuDialect) {
  sheet::MemorySource memory(csv);
  test::ByteAtATime slow(csv);
  const Imported a = imported(memory, dialect), b = imported(slow, dialect);
  EXPECT_EQ(a.read, b.read);
  EXPECT_EQ(a.rows_cut, b.rows_cut);
  EXPECT_EQ(a.cells_cut, b.cells_cut);
  EXPECT_TRUE(test::SameBytes(a.native, b.native));
}

TEST(AsvImportPaths, RealFilesAndFixtures) {
  std::vector<Bytes> files;
  if (test::have_shared()) {
    for (const std::string& name : test::shared_files("csv")) files.push_back(test::load_shared(name));
  }
  for (const char* fixture : {"asv/nul_field.csv", "asv/quoted_breaks.csv"}) files.push_back(test::load_fixture(fixture));
  ASSERT_GE(files.size(), test::have_shared() ? 5u : 2u);
  for (const Bytes& f : files) expect_same_both_ways(f);
  for (const char* name : {"libreoffice_semicolon.csv", "libreoffice_comma.csv", "libreoffice_tab.csv",
                           "gnumeric_semicolon.csv", "gnumeric_comma.csv", "gnumeric_tab.csv"}) {
    SCOPED_TRACE(name);
    const Bytes f = test::load_fixture(std::string("asv/") + name);
    expect_same_both_ways(f, find_dialect(f, true, {}).dialect);
  }
  if (!test::have_shared()) GTEST_SKIP() << "only the fixtures were read: " << test::kNoSharedData;
}

// The dialects the quick way and the byte-at-a-time one are compared in: the menu's, and the
// command line's with each separator and decimal mark.
constexpr AsvDialect kDialects[] = {
    kMenuDialect,
    {.separator = ',', .decimal = '.', .thousands = false, .menu_quotes = false},
    {.separator = ';', .decimal = ',', .thousands = true, .menu_quotes = false},
    {.separator = kTab, .decimal = ',', .thousands = false, .menu_quotes = false},
    {.separator = '|', .decimal = '.', .thousands = false, .menu_quotes = false},
    {.separator = ',', .decimal = ',', .thousands = true, .menu_quotes = false},
};

// Fields of every kind at the places the quick way hands over to the byte-at-a-time one:
// quoted and not, empty, blanks around and inside, doubled and stray quotes, every line end,
// NULs, the end-of-text mark, fields past 580 characters, column 256 and row 2048; each text
// also cut at every byte.
TEST(AsvImportPaths, EdgesOfFields) {
  std::string wide, deep;
  for (int c = 1; c <= 258; ++c) wide += std::to_string(c) + (c % 2 ? "," : ",\"t\",");
  for (int r = 1; r <= 2050; ++r) deep += (r % 3 ? "1,\"a\"\r\n" : "x\n");
  const std::string texts[] = {
      "12.5,-3,\"Nome\",,\"\",abc,1e5,+7,0.000\r\n\"a\"\"b\",\"ab\"cd,\"x\" ,\"y\"\r\n",
      "  12 , \" a b \" ,New York, 1 000 ,\t1\r\n",
      "1,2\r3,4\n5,6\r\n\r\n,\n",
      "\"quoted\r\nbreak\",2\r\n\"open\r\n3,4\r\n",
      std::string(700, '7') + "," + std::string(600, 'x') + ",\"" + std::string(600, 'q') + "\",5\r\n",
      std::string("1") + '\0' + "2,\"a" + '\0' + ",b\",3\r\n",
      "1,2,3\x1A" "4,5\r\n",
      "\xEF\xBB\xBF" "1,2\r\n\xEF\xBB" "3\r\n",
      wide,
      // 581 and 580 characters: the first 580 are a zero, all of them no number.
      "1,0." + std::string(578, '0') + "1,2\r\n0." + std::string(577, '0') + "1,3\r\n",
      "a;12,50;\"1.234,5\";1.234,5;\"7\";\"1,5\"x;ab\"c;d\"e\r\n\"a\"\"b\";x\ty\t1,5|2|\"c|d\"\r\n",
      "37'37.8\"N 121'17.9\"W,\"a\"b\"c\",\"\"\"\",  \"q\" ,1\r\n",
  };
  for (const AsvDialect& d : kDialects) {
    SCOPED_TRACE(testing::Message() << "separator " << int{d.separator} << ", decimal " << d.decimal);
    for (const std::string& t : texts) {
      for (std::size_t cut = 0; cut <= t.size(); cut += t.size() > 800 ? 7 : 1) {
        SCOPED_TRACE(testing::Message() << t.substr(0, 30) << "... cut at " << cut);
        expect_same_both_ways(test::bytes_of(std::string_view(t).substr(0, cut)), d);
      }
    }
    expect_same_both_ways(test::bytes_of(deep), d);
  }
}

// Random lines of the bytes that matter to the reader.
TEST(AsvImportPaths, RandomLines) {
  const std::string pieces[] = {"\"", ",", " ", "\r", "\n", "\r\n", "0", "12.5", "-1", "1e5", "abc", "\"\"", "x y",
                                std::string(1, '\0'), std::string(1, '\x1A'), std::string(300, 'n'), std::string(600, 't'),
                                ";", "\t", "|", "12,5", "1.234,5", "\"1,5\""};
  std::uint32_t state = 2027;
  const auto random = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < 600; ++i) {
    std::string t;
    const unsigned n = 1 + random() % 80;
    for (unsigned k = 0; k < n; ++k) t += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(i);
    expect_same_both_ways(test::bytes_of(t), kDialects[static_cast<std::size_t>(i) % std::size(kDialects)]);
  }
}

}  // namespace
}  // namespace conv::asv
