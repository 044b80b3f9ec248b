#include "dif/dif_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory_resource>
#include <string>
#include <vector>

#include "sheet/value_text.h"
#include "support/fixtures.h"

namespace conv::dif {
namespace {

using test::Bytes;
using test::Entry;

struct Imported {
  sheet::Error error;
  Bytes native;
  std::uint64_t read = 0;  // source bytes read
};

Imported import(std::string_view dif) {
  const Bytes text = test::bytes_of(dif);
  sheet::MemorySource in(text);
  sheet::MemorySink out;
  Imported r;
  {
    DifImport cx(in, out);
    r.error = dif_to_native(cx);
  }
  r.native = out.bytes();
  r.read = in.offset();
  return r;
}

// A header with the given title and VECTORS count, then DATA.
std::string header(std::string_view title = "", int vectors = 1, std::string_view extra = "") {
  return "TABLE\r\n0,1\r\n\"" + std::string(title) + "\"\r\nVECTORS\r\n0," + std::to_string(vectors) +
         "\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\n" + std::string(extra) + "DATA\r\n0,0\r\n\"\"\r\n";
}

// What a cell holds: "T:text", "N:number" (its value as the exports write it), "NA", "ERROR",
// "TRUE", "FALSE".
std::string shown(const Entry& e) {
  const Bytes& r = e.record;
  if (r[0] & sheet::kErrorFlag) return "ERROR";
  if (r[0] & sheet::kNotAvailableFlag) return "NA";
  switch (r[0] & sheet::kKindMask) {
    case sheet::kText:
      return "T:" + std::string(reinterpret_cast<const char*>(r.data() + 6));
    case sheet::kLogical:
      return r[6] ? "TRUE" : "FALSE";
    case sheet::kNumber: {
      char text[sheet::kNumberTextSize];
      const std::size_t n = sheet::EXP_VAL(text, r.data() + 6);
      return "N:" + std::string(text, n);
    }
    default:
      return "kind " + std::to_string(r[0]);
  }
}

struct Cell {
  int row, column;
  std::string shown;
  bool operator==(const Cell&) const = default;
};
void PrintTo(const Cell& c, std::ostream* os) { *os << "(" << c.row << "," << c.column << " " << c.shown << ")"; }

std::vector<Cell> cells_of(const Bytes& native) {
  std::vector<Cell> out;
  for (const Entry& e : test::entries_of(native)) out.push_back({e.row, e.column, shown(e)});
  return out;
}

std::vector<Cell> cells(std::string_view dif) {
  const Imported r = import(dif);
  EXPECT_TRUE(r.error.ok());
  return cells_of(r.native);
}

// The native file of a DIF table without values, made by hand for the delimited-text import:
// header, end-of-cells marker, empty graphs section, default settings.
const Bytes& empty_sheet() {
  static const Bytes bytes = test::load_fixture("asv/empty_import.hex");
  return bytes;
}

// Header and trailer as every import writes them; the entries ascend within the sheet.
void expect_well_formed(const Bytes& native) {
  const Bytes& empty = empty_sheet();
  ASSERT_GE(native.size(), empty.size());
  EXPECT_TRUE(test::SameBytes(Bytes(empty.begin(), empty.begin() + 128), Bytes(native.begin(), native.begin() + 128)));
  EXPECT_TRUE(test::SameBytes(Bytes(empty.end() - 5619, empty.end()), test::trailer_of(native)));
  int row = 0, column = 0;
  for (const Entry& e : test::entries_of(native)) {
    EXPECT_TRUE(e.row > row || (e.row == row && e.column > column)) << e.row << "," << e.column;
    EXPECT_GE(e.row, 1);
    EXPECT_LE(e.row, 2048);
    EXPECT_GE(e.column, 1);
    EXPECT_LE(e.column, 256);
    row = e.row;
    column = e.column;
  }
}

TEST(DIF_QV2, TitleLabelsAndEachValueIndicator) {
  const Bytes dif = test::load_fixture("dif/title_labels_values.dif");
  const Imported r = import(std::string_view(reinterpret_cast<const char*>(dif.data()), dif.size()));
  ASSERT_TRUE(r.error.ok());
  expect_well_formed(r.native);
  const Bytes entries(r.native.begin() + 128, r.native.end() - 5615 - 4);
  EXPECT_TRUE(test::SameBytes(test::load_fixture("dif/title_labels_values.hex"), entries));
}

TEST(DIF_QV2, HeaderOnlyGivesAnEmptySheet) {
  const Imported r = import(header() + "-1,0\r\nEOD\r\n");
  ASSERT_TRUE(r.error.ok());
  EXPECT_TRUE(test::SameBytes(empty_sheet(), r.native));
}

// CR LF, a lone LF and a lone CR each end a line.
TEST(DIF_QV2, LineEnds) {
  const Bytes dif = test::load_fixture("dif/title_labels_values.dif");
  const std::string crlf(dif.begin(), dif.end());
  const Imported expected = import(crlf);
  static constexpr std::string_view kEnds[3] = {"\r\n", "\n", "\r"};
  std::string lf, cr, mixed;
  int line = 0;
  for (std::size_t i = 0; i < crlf.size(); ++i) {
    if (crlf[i] == '\r') {  // followed by its line feed
      lf += '\n';
      cr += '\r';
      mixed += kEnds[line++ % 3];
      ++i;
    } else {
      lf += crlf[i];
      cr += crlf[i];
      mixed += crlf[i];
    }
  }
  for (const std::string* text : {&lf, &cr, &mixed}) {
    const Imported r = import(*text);
    ASSERT_TRUE(r.error.ok());
    EXPECT_TRUE(test::SameBytes(expected.native, r.native));
  }
}

struct RefusedCase {
  std::string_view name;
  std::string text;
};

// No DIF table: nothing is written, whatever part of the header is wrong or missing.
TEST(DIF_QV2, RefusedHeaders) {
  const std::string good = header("T", 3);
  const RefusedCase cases[] = {
      {"TUPLES before VECTORS", "TABLE\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,1\r\n\"\"\r\n"
                                "DATA\r\n0,0\r\n\"\"\r\n-1,0\r\nEOD\r\n"},
      {"lower case", "table\r\n0,1\r\n\"\"\r\n" + good.substr(std::string("TABLE\r\n0,1\r\n\"T\"\r\n").size())},
      {"blank after the topic", "TABLE \r\n" + good.substr(7)},
      {"topic past 12 characters", "TABLEVECTORSTUPLES\r\n" + good.substr(7)},
      {"VECTORS missing", "TABLE\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"},
      {"empty file", ""},
      {"end inside TABLE", "TAB"},
      {"end after the TABLE topic", "TABLE\r\n"},
      {"end inside the vector line", "TABLE\r\n0,"},
      {"end before the string line", "TABLE\r\n0,1\r\n"},
      {"end after TUPLES", good.substr(0, good.find("DATA"))},
      {"end inside the DATA topic", good.substr(0, good.find("DATA") + 2)},
      {"end after the DATA topic", good.substr(0, good.find("DATA") + 6)},
      {"no DATA item", good.substr(0, good.find("DATA")) + "LABEL\r\n1,0\r\n\"x\"\r\n-1,0\r\nBOT\r\n0,1\r\nV\r\n"},
      {"not DIF at all", "\"Nome\",12.5,,-3\r\n\x1A"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Imported r = import(c.text);
    EXPECT_EQ(r.error.fault, sheet::Fault::kBadHeader);
    EXPECT_TRUE(r.native.empty());
  }
}

TEST(DIF_QV2, HeaderItemsBetweenTuplesAndDataAreSkipped) {
  const std::string extra = "SIZE\r\n1,3\r\n\"\"\r\nVECTORSX\r\n0,99\r\n\"x\"\r\n";
  EXPECT_THAT(cells(header("", 1, extra) + "-1,0\r\nBOT\r\n0,5\r\nV\r\n-1,0\r\nEOD\r\n"),
              testing::ElementsAre(Cell{1, 1, "N:5"}));
}

struct TitleCase {
  std::string_view name;
  std::string title;
  std::string vectors;  // the VECTORS line as written
  std::vector<Cell> expected;
};

// The title is centred as if each column were 9 characters wide; the first tuple follows it.
TEST(TDIF_QV2, TitleCentring) {
  const std::string forty(40, 'x');
  const TitleCase cases[] = {
      {"10 characters over 5 vectors", "Balanco 89", "0,5", {{1, 2, "T:Balanco 89"}, {2, 1, "N:1"}}},
      {"5 characters over 14 vectors", "EXCEL", "0,14", {{1, 7, "T:EXCEL"}, {2, 1, "N:1"}}},
      {"empty title: no title row", "", "0,5", {{1, 1, "N:1"}}},
      {"one blank: a title row without a cell", " ", "0,5", {{2, 1, "N:1"}}},
      {"a doubled quote is one", "\"\"", "0,5", {{1, 3, "T:\""}, {2, 1, "N:1"}}},
      {"over two lines", "Balanco\r\n89", "0,5", {{1, 2, "T:Balanco\n89"}, {2, 1, "N:1"}}},
      {"longer than the columns: column 1", forty, "0,1", {{1, 1, "T:" + forty}, {2, 1, "N:1"}}},
      {"far more than 256 vectors: column 256", "T", "0,32767", {{1, 256, "T:T"}, {2, 1, "N:1"}}},
      {"no vectors: column 1", "T", "0,0", {{1, 1, "T:T"}, {2, 1, "N:1"}}},
      {"count cut at 5 characters", "Balanco 89", "0,000010", {{1, 1, "T:Balanco 89"}, {2, 1, "N:1"}}},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "TABLE\r\n0,1\r\n\"" + c.title + "\"\r\nVECTORS\r\n" + c.vectors +
                             "\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n-1,0\r\nBOT\r\n0,1\r\nV\r\n-1,0\r\nEOD\r\n";
    EXPECT_THAT(cells(text), testing::ElementsAreArray(c.expected));
  }
}

std::string label(int vector, std::string_view text) {
  return "LABEL\r\n" + std::to_string(vector) + ",0\r\n\"" + std::string(text) + "\"\r\n";
}

TEST(TDIF_QV2, Labels) {
  const std::string data = "-1,0\r\nBOT\r\n0,1\r\nV\r\n-1,0\r\nEOD\r\n";
  // Vectors 1 and 3; a second label for vector 1 takes the place of the first.
  EXPECT_THAT(cells(header("", 1, label(3, "Tres") + label(1, "Um") + label(1, "Primeiro")) + data),
              testing::ElementsAre(Cell{1, 1, "T:Primeiro"}, Cell{1, 3, "T:Tres"}, Cell{2, 1, "N:1"}));
  // With a title the labels are row 2 and the first tuple row 3.
  EXPECT_THAT(cells(header("Titulo", 1, label(2, "Dois")) + data),
              testing::ElementsAre(Cell{1, 1, "T:Titulo"}, Cell{2, 2, "T:Dois"}, Cell{3, 1, "N:1"}));
  // Labels outside columns 1 to 256 have no place; the label row is still there.
  EXPECT_THAT(cells(header("", 1, label(0, "zero") + label(257, "fora") + label(-1, "menos")) + data),
              testing::ElementsAre(Cell{2, 1, "N:1"}));
  // Column 256; a label of one blank and an empty one give no cell.
  EXPECT_THAT(cells(header("", 1, label(256, "Ultima") + label(4, " ") + label(5, "")) + data),
              testing::ElementsAre(Cell{1, 256, "T:Ultima"}, Cell{2, 1, "N:1"}));
  // Labels over two lines and with a doubled quote, as strings are read.
  EXPECT_THAT(cells(header("", 1, label(1, "Valor\r\nem R$") + label(2, "12\"\" cano")) + data),
              testing::ElementsAre(Cell{1, 1, "T:Valor\nem R$"}, Cell{1, 2, "T:12\" cano"}, Cell{2, 1, "N:1"}));
}

// A pool that refuses every allocation.
class NoMemory final : public std::pmr::memory_resource {
  void* do_allocate(std::size_t, std::size_t) override { throw std::bad_alloc(); }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

TEST(DIF_QV2, LabelsThatCannotBeStored) {
  const Bytes text = test::bytes_of(header("", 1, label(1, std::string(100, 'L'))) + "-1,0\r\nEOD\r\n");
  sheet::MemorySource in(text);
  sheet::MemorySink out;
  NoMemory pool;
  DifImport cx(in, out, &pool);
  EXPECT_EQ(dif_to_native(cx).fault, sheet::Fault::kOutOfMemory);
  EXPECT_TRUE(out.bytes().empty());
}

// 256 labels of 580 characters: each a text cut at 489 in its own column of the label row.
TEST(TDIF_QV2, LongestLabels) {
  std::string labels;
  for (int v = 256; v >= 1; --v) labels += label(v, std::string(580, static_cast<char>('A' + v % 26)));
  const std::vector<Cell> got = cells(header("", 1, labels) + "-1,0\r\nEOD\r\n");
  ASSERT_EQ(got.size(), 256u);
  for (int v = 1; v <= 256; ++v) {
    EXPECT_EQ(got[static_cast<std::size_t>(v - 1)], (Cell{1, v, "T:" + std::string(489, static_cast<char>('A' + v % 26))}));
  }
}

struct ItemCase {
  std::string_view name;
  std::string items;  // the data items of one tuple
  std::vector<Cell> expected;
};

// A doubled quote inside a string is one quote of the text, every other quote is dropped;
// type-0 items become cells by their value indicator.
TEST(DDIFCEL2, Items) {
  const std::string s580(580, 's');
  const ItemCase cases[] = {
      {"quoted string", "1,0\r\n\"Abc\"\r\n", {{1, 1, "T:Abc"}}},
      {"unquoted string", "1,0\r\nAbc\r\n", {{1, 1, "T:Abc"}}},
      {"quotes inside are dropped", "1,0\r\n\"a\"b\"\r\n", {{1, 1, "T:ab"}}},
      {"a doubled quote is one", "1,0\r\n\"say \"\"hi\"\"\"\r\n", {{1, 1, "T:say \"hi\""}}},
      {"a doubled quote in an unquoted string", "1,0\r\n12\"\" pipe\r\n", {{1, 1, "T:12\" pipe"}}},
      {"a quote alone", "1,0\r\n\"\"\"\"\r\n", {{1, 1, "T:\""}}},
      {"doubled quotes first and last", "1,0\r\n\"\"\"x\"\"\"\r\n", {{1, 1, "T:\"x\""}}},
      {"a quote alone amid others is dropped", "1,0\r\n\"12\" pipe\"\r\n", {{1, 1, "T:12 pipe"}}},
      {"one blank gives no cell", "1,0\r\n\" \"\r\n1,0\r\nx\r\n", {{1, 2, "T:x"}}},
      {"unquoted blank gives no cell", "1,0\r\n \r\n1,0\r\nx\r\n", {{1, 2, "T:x"}}},
      {"two blanks are a text", "1,0\r\n\"  \"\r\n", {{1, 1, "T:  "}}},
      {"empty string gives no cell", "1,0\r\n\"\"\r\n1,0\r\nx\r\n", {{1, 2, "T:x"}}},
      {"empty line gives no cell", "1,0\r\n\r\n1,0\r\nx\r\n", {{1, 2, "T:x"}}},
      {"indicators lose every quote", "0,0\r\n\"N\"\"A\"\r\n", {{1, 1, "NA"}}},
      {"string cut at 489 characters", "1,0\r\n\"" + s580 + "tail\"\r\n", {{1, 1, "T:" + std::string(489, 's')}}},
      {"number", "0,12.5\r\nV\r\n", {{1, 1, "N:12.5"}}},
      {"negative number", "0,-3E-2\r\nV\r\n", {{1, 1, "N:-0.03"}}},
      {"blanks around a number", "0, 42 \r\nV\r\n", {{1, 1, "N:42"}}},
      {"no type indicator", ",21\r\nV\r\n", {{1, 1, "N:21"}}},
      {"another type counts as 0", "2,7\r\nV\r\n", {{1, 1, "N:7"}}},
      {"a date as number part is a text", "0,2/19/14\r\nV\r\n", {{1, 1, "T:2/19/14"}}},
      {"a number part keeps its quotes", "0,\"x\"\r\nV\r\n", {{1, 1, "T:\"x\""}}},
      {"empty number part: no cell", "0,\r\nV\r\n0,1\r\nV\r\n", {{1, 2, "N:1"}}},
      {"NA", "0,0\r\nNA\r\n", {{1, 1, "NA"}}},
      {"ERROR", "0,0\r\nERROR\r\n", {{1, 1, "ERROR"}}},
      {"TRUE", "0,1\r\nTRUE\r\n", {{1, 1, "TRUE"}}},
      {"FALSE", "0,0\r\nFALSE\r\n", {{1, 1, "FALSE"}}},
      {"TRUE whatever the number", "0,0\r\nTRUE\r\n", {{1, 1, "TRUE"}}},
      {"quoted indicator", "0,0\r\n\"NA\"\r\n", {{1, 1, "NA"}}},
      {"unknown indicator takes its column", "0,5\r\nX\r\n0,6\r\nv\r\n0,7\r\nV\r\n", {{1, 3, "N:7"}}},
      {"a string EOD is a text", "1,0\r\n\"EOD\"\r\n0,1\r\nV\r\n", {{1, 1, "T:EOD"}, {1, 2, "N:1"}}},
      {"a string BOT is a text", "1,0\r\nBOT\r\n0,1\r\nV\r\n", {{1, 1, "T:BOT"}, {1, 2, "N:1"}}},
      {"EOD of type 0 ends the data", "0,0\r\nEOD\r\n0,1\r\nV\r\n", {}},
      {"quoted EOD ends the data", "-1,0\r\n\"EOD\"\r\n0,1\r\nV\r\n", {}},
      {"any other special word opens a tuple", "0,1\r\nV\r\n-1,0\r\nXYZ\r\n0,2\r\nV\r\n", {{1, 1, "N:1"}, {2, 1, "N:2"}}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(cells(header() + "-1,0\r\nBOT\r\n" + c.items + "-1,0\r\nEOD\r\n"), testing::ElementsAreArray(c.expected));
  }
}

// A string line that opens with a quote and does not close it goes on over the following lines
// up to the one that ends with its closing quote; each line end inside is one LF. The number
// after each string shows that the items that follow are read in step.
TEST(LER_DDIF, StringsOverSeveralLines) {
  const std::string s300(300, 's'), t279(279, 't'), t280(280, 't');
  std::string many;  // 100 values: far more than a string may take
  for (int i = 1; i <= 100; ++i) many += "0," + std::to_string(i) + "\r\nV\r\n";
  std::vector<Cell> many_cells = {{1, 1, "T:ab"}};
  for (int i = 1; i <= 100; ++i) many_cells.push_back({1, i + 1, "N:" + std::to_string(i)});
  many_cells.push_back({1, 102, "T:end"});
  const ItemCase cases[] = {
      {"two lines", "1,0\r\n\"linha 1\r\nlinha 2\"\r\n0,9\r\nV\r\n", {{1, 1, "T:linha 1\nlinha 2"}, {1, 2, "N:9"}}},
      {"line feed only", "1,0\r\n\"a\nb\"\r\n0,9\r\nV\r\n", {{1, 1, "T:a\nb"}, {1, 2, "N:9"}}},
      {"lone carriage return", "1,0\r\n\"a\rb\"\r\n0,9\r\nV\r\n", {{1, 1, "T:a\nb"}, {1, 2, "N:9"}}},
      {"three lines, one of them empty", "1,0\r\n\"a\r\n\r\nb\"\r\n0,9\r\nV\r\n", {{1, 1, "T:a\n\nb"}, {1, 2, "N:9"}}},
      {"a line end first", "1,0\r\n\"\r\na\"\r\n0,9\r\nV\r\n", {{1, 1, "T:\na"}, {1, 2, "N:9"}}},
      {"a line end last", "1,0\r\n\"a\r\n\"\r\n0,9\r\nV\r\n", {{1, 1, "T:a\n"}, {1, 2, "N:9"}}},
      {"doubled quotes on both lines", "1,0\r\n\"12\"\" e\r\n\"\"fim\"\"\"\r\n0,9\r\nV\r\n",
       {{1, 1, "T:12\" e\n\"fim\""}, {1, 2, "N:9"}}},
      {"a doubled quote ends the first line", "1,0\r\n\"a\"\"\r\nb\"\r\n0,9\r\nV\r\n", {{1, 1, "T:a\"\nb"}, {1, 2, "N:9"}}},
      {"a quote alone inside a later line is dropped", "1,0\r\n\"a\r\nb\"c\"\r\n0,9\r\nV\r\n",
       {{1, 1, "T:a\nbc"}, {1, 2, "N:9"}}},
      {"a first line with a quote of its own is one line", "1,0\r\n\"12\" e\r\nfim\"\r\n0,9\r\nV\r\n",
       {{1, 1, "T:12 e"}, {1, 2, "N:9"}}},
      {"a first line without an opening quote is one line", "1,0\r\na\r\nb\"\r\n0,9\r\nV\r\n", {{1, 1, "T:a"}, {1, 2, "N:9"}}},
      {"580 characters in all", "1,0\r\n\"" + s300 + "\r\n" + t279 + "\"\r\n0,9\r\nV\r\n",
       {{1, 1, "T:" + s300 + "\n" + std::string(188, 't')}, {1, 2, "N:9"}}},
      {"581 characters: the first line alone", "1,0\r\n\"" + s300 + "\r\n" + t280 + "\"\r\n0,9\r\nV\r\n",
       {{1, 1, "T:" + s300}, {1, 2, "N:9"}}},
      {"not closed within 580 characters: the first line alone", "1,0\r\n\"ab\r\n" + many + "1,0\r\n\"end\"\r\n",
       many_cells},
      {"not closed before the end of the file: the first line alone", "1,0\r\n\"ab\r\n0,9\r\nV\r\n",
       {{1, 1, "T:ab"}, {1, 2, "N:9"}}},
      {"a quote alone on its line", "1,0\r\n\"\r\n0,9\r\nV\r\n", {{1, 2, "N:9"}}},
      {"a string that does not close inside one that does not", "1,0\r\n\"a\r\n1,0\r\n\"b\r\n0,9\r\nV\r\n",
       {{1, 1, "T:a"}, {1, 2, "T:b"}, {1, 3, "N:9"}}},
      {"an indicator line stays one line", "0,0\r\n\"NA\r\n0,9\r\nV\"\r\n0,8\r\nV\r\n", {{1, 1, "NA"}, {1, 2, "N:9"}, {1, 3, "N:8"}}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without EOD: the end of the file before a closing line ends the data as well.
    EXPECT_THAT(cells(header() + "-1,0\r\nBOT\r\n" + c.items), testing::ElementsAreArray(c.expected));
    EXPECT_THAT(cells(header() + "-1,0\r\nBOT\r\n" + c.items + "-1,0\r\nEOD\r\n"), testing::ElementsAreArray(c.expected));
  }
}

// The vector number and the type indicator are read up to their comma, over the line end when
// their line has none: a line out of place costs one item, not the items after it.
TEST(LER_DDIF, NumbersUpToTheirComma) {
  EXPECT_THAT(cells(header() + "-1,0\r\nBOT\r\n0\r\nV\r\n0,5\r\nV\r\n0,6\r\nV\r\n-1,0\r\nEOD\r\n"),
              testing::ElementsAre(Cell{1, 1, "N:5"}, Cell{1, 2, "N:6"}));
  EXPECT_THAT(cells(header() + "-1,0\r\nBOT\r\n1,0\r\n\"12\" pipe\"\r\n0,6\r\nV\r\n-1,0\r\nEOD\r\n"),
              testing::ElementsAre(Cell{1, 1, "T:12 pipe"}, Cell{1, 2, "N:6"}));
  // A label line without a comma takes the vector from its own line and the rest of the item
  // from the lines up to the next comma.
  EXPECT_THAT(cells(header("", 1, "LABEL\r\n2\r\n\"Nome\"\r\n" + label(3, "Valor")) + "-1,0\r\nBOT\r\n0,1\r\nV\r\n-1,0\r\nEOD\r\n"),
              testing::ElementsAre(Cell{1, 2, "T:Valor"}, Cell{2, 1, "N:1"}));
}

// Tables written by two other spreadsheet programs, each with strings over two and three lines,
// an empty line inside a string, one ending with its line end, a doubled quote (one of the
// programs writes it alone), and empty strings for empty cells: every cell in its place.
TEST(DIF_QV2, StringsOverSeveralLinesOfOtherPrograms) {
  const std::vector<Cell> rows = {
      {2, 1, "T:Nome"}, {2, 2, "T:Obs"}, {2, 3, "T:Valor"},
      {3, 1, "T:Ana"}, {3, 2, "T:linha 1\nlinha 2"}, {3, 3, "N:12.5"},
      {4, 1, "T:Bia"}, {4, 2, "T:tres\nlinhas\naqui"}, {4, 3, "N:7"},
      {5, 1, "T:Caio"}, {5, 2, "T:cano 12\" e\nfim"}, {5, 3, "N:-3"},
      {6, 1, "T:Davi"}, {6, 3, "T:x"},
      {7, 1, "T:Eva"}, {7, 2, "T:vazia\n\nno meio"}, {7, 3, "N:1"},
      {8, 1, "T:Fabio"}, {8, 2, "T:fim com quebra\n"}, {8, 3, "N:2"},
      {9, 1, "T:Total"}, {9, 3, "N:21.5"},
  };
  std::vector<Cell> calc = {{1, 2, "T:quebras"}};
  calc.insert(calc.end(), rows.begin(), rows.end());
  std::vector<Cell> gnumeric = {{1, 2, "T:GNUMERIC"}};
  gnumeric.insert(gnumeric.end(), rows.begin(), rows.end());
  gnumeric[1 + 10] = {5, 2, "T:cano 12 e"};  // its lone quote closes the string on the first line

  const Bytes lo = test::load_fixture("dif/libreoffice_line_breaks.dif");
  const std::string lf(lo.begin(), lo.end());
  EXPECT_THAT(cells(lf), testing::ElementsAreArray(calc));
  std::string crlf;
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_THAT(cells(crlf), testing::ElementsAreArray(calc));
  const Bytes gn = test::load_fixture("dif/gnumeric_line_breaks.dif");
  EXPECT_THAT(cells(std::string(gn.begin(), gn.end())), testing::ElementsAreArray(gnumeric));
}

TEST(DDIFCEL2, NumberBytes) {
  const Imported r = import(header() + "-1,0\r\nBOT\r\n0,+007\r\nV\r\n0,1e3\r\nV\r\n-1,0\r\nEOD\r\n");
  ASSERT_TRUE(r.error.ok());
  const std::vector<Entry> e = test::entries_of(r.native);
  ASSERT_EQ(e.size(), 2u);
  // +007: the sign is dropped from the code; three integer digits.
  EXPECT_TRUE(test::SameBytes(test::parse_hex("00 10 00 00 00 00  43 00 70 00*7  04 \"007\" FF FF 00*10"), e[0].record));
  // 1e3: the exponent letter stays as written.
  EXPECT_TRUE(test::SameBytes(test::parse_hex("00 10 00 00 00 00  44 10 00*8  04 \"1e3\" FF FF 00*10"), e[1].record));
}

// A number part keeps its first 69 characters.
TEST(DDIFCEL2, LongNumberPartIsCut) {
  std::string digits = "0.";
  while (digits.size() < 100) digits += static_cast<char>('0' + digits.size() % 10);
  const Imported r = import(header() + "-1,0\r\nBOT\r\n0," + digits + "\r\nV\r\n-1,0\r\nEOD\r\n");
  ASSERT_TRUE(r.error.ok());
  const std::vector<Entry> e = test::entries_of(r.native);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].record[6], 0x40);  // 67 digits: the leading zero goes, to keep 18 others
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e[0].record.data() + 17), 69), digits.substr(0, 69));
  EXPECT_EQ(e[0].record[16 + 70], 0xFF);
}

TEST(TDIF_QV2, ValuesBeforeTheFirstTupleHaveNoRow) {
  EXPECT_THAT(cells(header() + "0,1\r\nV\r\n1,0\r\n\"x\"\r\n-1,0\r\nBOT\r\n0,2\r\nV\r\n-1,0\r\nEOD\r\n"),
              testing::ElementsAre(Cell{1, 1, "N:2"}));
  // Nor with a title and labels: they would land beside them.
  EXPECT_THAT(cells(header("T", 1, label(2, "L")) + "0,1\r\nV\r\n0,1\r\nV\r\n-1,0\r\nBOT\r\n0,2\r\nV\r\n-1,0\r\nEOD\r\n"),
              testing::ElementsAre(Cell{1, 1, "T:T"}, Cell{2, 2, "T:L"}, Cell{3, 1, "N:2"}));
}

TEST(TDIF_QV2, Column256IsTheLast) {
  std::string tuple;
  for (int i = 1; i <= 300; ++i) tuple += "0," + std::to_string(i) + "\r\nV\r\n";
  const std::vector<Cell> got = cells(header() + "-1,0\r\nBOT\r\n" + tuple + "-1,0\r\nBOT\r\n0,-1\r\nV\r\n-1,0\r\nEOD\r\n");
  ASSERT_EQ(got.size(), 257u);
  EXPECT_EQ(got[0], (Cell{1, 1, "N:1"}));
  EXPECT_EQ(got[255], (Cell{1, 256, "N:256"}));
  EXPECT_EQ(got[256], (Cell{2, 1, "N:-1"}));
}

struct RowLimitCase {
  std::string_view name;
  std::string head;
  int data_rows;  // rows of data that fit
};

// Rows past 2048 end the data: what follows is not read.
TEST(TDIF_QV2, Row2048IsTheLast) {
  const RowLimitCase cases[] = {
      {"no title", header(), 2048},
      {"title", header("T"), 2047},
      {"title and labels", header("T", 1, label(1, "L")), 2046},
  };
  for (const RowLimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.head;
    for (int i = 1; i <= 2050; ++i) text += "-1,0\r\nBOT\r\n0," + std::to_string(i) + "\r\nV\r\n";
    const std::size_t cut = text.size();
    text += "-1,0\r\nEOD\r\n";
    const Imported r = import(text);
    ASSERT_TRUE(r.error.ok());
    expect_well_formed(r.native);
    const std::vector<Cell> got = cells_of(r.native);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (Cell{2048, 1, "N:" + std::to_string(c.data_rows)}));
    EXPECT_LT(r.read, cut);
  }
}

struct EndCase {
  std::string_view name;
  std::string tail;  // after the header and a first tuple holding 1
  std::vector<Cell> expected;
};

// The end of the file inside the data ends the data as EOD does. It also ends the line it comes
// in: an item that has begun its last line is kept, one cut before it is dropped.
TEST(TDIF_QV2, EndOfFileInTheData) {
  const std::vector<Cell> one = {{1, 1, "N:1"}};
  const EndCase cases[] = {
      {"after a value", "", one},
      {"inside a type indicator", "0", one},
      {"inside a number part", "0,12", one},
      {"after a number part", "0,12.5\r\n", one},
      {"inside an indicator", "0,12.5\r\nV", {{1, 1, "N:1"}, {1, 2, "N:12.5"}}},
      {"inside a string", "1,0\r\n\"ab", {{1, 1, "N:1"}, {1, 2, "T:ab"}}},
      {"inside BOT", "-1,0\r\nBO\r\n", one},
      {"after a BOT", "-1,0\r\nBOT\r\n", one},
      {"EOD without its line end", "-1,0\r\nEOD", one},
      {"EOD on a type line", "-1,0\r\n\r\nEOD\r\n", one},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Imported r = import(header() + "-1,0\r\nBOT\r\n0,1\r\nV\r\n" + c.tail);
    ASSERT_TRUE(r.error.ok());
    expect_well_formed(r.native);
    EXPECT_THAT(cells_of(r.native), testing::ElementsAreArray(c.expected));
  }
  // The DATA item's string line, cut or missing, is its last: the header is whole.
  const std::string h = header();
  for (const std::size_t cut : {3, 4}) {
    const Imported r = import(h.substr(0, h.size() - cut));
    ASSERT_TRUE(r.error.ok());
    EXPECT_TRUE(test::SameBytes(empty_sheet(), r.native));
  }
}

// A text field stops at a NUL byte, as every stored text does.
TEST(DDIFCEL2, NulEndsAText) {
  EXPECT_THAT(cells(header() + "-1,0\r\nBOT\r\n1,0\r\n\"ab" + std::string(1, '\0') + "cd\"\r\n-1,0\r\nEOD\r\n"),
              testing::ElementsAre(Cell{1, 1, "T:ab"}));
}

// Bytes of texts are stored as they stand: no translation of accented letters.
TEST(DDIFCEL2, TextBytesAsTheyStand) {
  EXPECT_THAT(cells(header("Cota\xE7\xE3o") + "-1,0\r\nBOT\r\n1,0\r\n\"\x87\xA0\xFF\"\r\n-1,0\r\nEOD\r\n"),
              testing::ElementsAre(Cell{1, 1, "T:Cota\xE7\xE3o"}, Cell{2, 1, "T:\x87\xA0\xFF"}));
}

struct RealFileCase {
  std::string_view file;
  std::size_t count;            // cells written
  std::vector<Cell> some;       // a few of them
};

// Every DIF table of other producers imports, with its values where its tuples put them; their
// empty strings give no cell.
TEST(DIF_QV2, RealFiles) {
  SKIP_WITHOUT_SHARED_DATA();
  const RealFileCase cases[] = {
      {"sheetjs-errortypes.dif", 1 + 140,
       {{1, 7, "T:EXCEL"}, {2, 1, "T:Error"}, {2, 10, "T:ErrTypeIsErr"}, {3, 1, "ERROR"}, {3, 3, "T:#NULL?"},
        {3, 5, "N:1"}, {3, 8, "TRUE"}, {3, 9, "FALSE"}, {9, 1, "NA"}, {9, 4, "NA"}, {13, 1, "T:10/11/14"},
        {14, 1, "TRUE"}, {15, 7, "N:64"}, {15, 10, "FALSE"}}},
      {"sheetjs-write.dif", 1 + 12,
       {{1, 2, "T:EXCEL"}, {2, 1, "N:1"}, {2, 3, "N:3"}, {3, 1, "TRUE"}, {3, 2, "FALSE"}, {3, 4, "T:sheetjs"},
        {4, 3, "T:2/19/14"}, {4, 4, "T:0.3"}, {5, 3, "T:qux"}}},
      {"sheetjs-wps-write.dif", 1 + 12, {{1, 2, "T:EXCEL"}, {4, 3, "T:2/19/14"}, {4, 4, "N:0.3"}, {5, 3, "T:qux"}}},
      {"sheetjs-quattro-write.dif", 1 + 12,
       {{1, 2, "T:Quattro Pro"}, {3, 1, "N:1"}, {3, 2, "N:0"}, {3, 4, "T:sheetjs"}, {4, 3, "N:41689"}, {4, 4, "N:0.3"},
        {5, 3, "T:qux"}}},
      {"gnumeric-sample.dif", 28,
       {{1, 1, "T:Simple Spreadsheet"}, {1, 2, "NA"}, {2, 4, "NA"}, {3, 1, "T:One"}, {4, 4, "N:4"}, {5, 2, "N:2.2"},
        {6, 1, "T:/="}, {7, 4, "N:8.4"}}},
      {"libreoffice-tdf150599.dif", 1 + 32, {{1, 158, "T:EXCEL"}, {2, 1, "N:1"}, {2, 32, "N:32"}}},
      {"datatransfer-testfile.dif", 1 + 54,
       {{1, 5, "T:EXCEL"}, {2, 1, "T:Name"}, {2, 6, "T:text"}, {3, 3, "T:28/11/2025"}, {3, 4, "N:666555444"},
        {3, 5, "T:email@mycorp.com"}, {10, 1, "T:name8"}, {10, 4, "N:666555451"}}},
  };
  const std::vector<std::string> files = test::shared_files("dif");
  EXPECT_EQ(files.size(), std::size(cases));
  for (const RealFileCase& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes dif = test::load_shared("dif/" + std::string(c.file));
    ASSERT_FALSE(dif.empty());
    const Imported r = import(std::string_view(reinterpret_cast<const char*>(dif.data()), dif.size()));
    ASSERT_TRUE(r.error.ok());
    expect_well_formed(r.native);
    const std::vector<Cell> got = cells_of(r.native);
    EXPECT_EQ(got.size(), c.count);
    for (const Cell& cell : c.some) EXPECT_THAT(got, testing::Contains(cell));
  }
}

// DDIFCEL2 writes all of the record it builds, and a record of size 0 for no cell, whatever
// WORK held before: only the record is read after it, so nothing else of WORK needs clearing.
TEST(DDIFCEL2, RecordWhateverWorkHeld) {
  struct Item {
    std::int16_t kind;
    std::string number, text;
  };
  const Item items[] = {
      {1, "0", "Abc"},   {1, "0", ""},     {1, "0", " "},      {1, "0", std::string(600, 'x')}, {0, "12.5", "V"},
      {0, " 42 ", "V"},  {0, "-3E-2", "V"}, {0, "2/19/14", "V"}, {0, "", "V"},    {0, "1", "NA"},  {0, "1", "ERROR"},
      {0, "1", "TRUE"},  {0, "0", "FALSE"}, {0, "5", "X"},      {0, std::string(69, '9'), "V"},
  };
  sheet::MemorySource in(std::span<const std::uint8_t>{});
  sheet::MemorySink out;
  DifImport cx(in, out);
  for (const Item& item : items) {
    SCOPED_TRACE(item.text.substr(0, 10) + " / " + item.number);
    DataItem& d = cx.DDIF;
    d.kind = item.kind;
    std::copy_n(item.number.begin(), item.number.size(), d.number.begin());
    d.number_length = item.number.size();
    const std::size_t n = std::min(item.text.size(), kTextLength);
    std::copy_n(item.text.begin(), n, d.text.begin());
    d.text_length = n;
    Bytes records[2];
    for (int k = 0; k < 2; ++k) {
      cx.WORK.fill(k == 0 ? 0x00 : 0xFF);
      DDIFCEL2(cx);
      const std::size_t length = std::max<std::size_t>(2, sheet::record_length(cx.WORK));
      records[k].assign(cx.WORK.begin(), cx.WORK.begin() + static_cast<long>(length));
    }
    EXPECT_TRUE(test::SameBytes(records[0], records[1]));
  }
}

}  // namespace
}  // namespace conv::dif
