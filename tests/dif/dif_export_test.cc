/*
 * Exports native sheets to DIF text in memory and compares whole files, single data items,
 * refusals and the result of importing the text again. sheet_of puts a borrowed header, ready-made
 * records and a trailer together, and export_native runs native_to_dif on them and returns the
 * error with the text. For the way back, reimported turns the text into native entries and
 * value_of reduces each record to a short string, so that cells are compared by what they hold and
 * not by how their bytes are stored.
 */
#include "dif/dif_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_sheets.h"
#include "dif/dif_import.h"
#include "sheet/value_text.h"
#include "support/fixtures.h"

namespace conv::dif {
namespace {

using test::Bytes;
using test::Entry;

// Error and text travel together because a refusal has two sides to check: the fault reported and
// the text left empty.
struct Exported {
  sheet::Error error;
  std::string dif;
};

Exported export_native(const Bytes& native) {
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  Exported r;
  {
    // The inner block ends the export context before the sink's bytes are copied, so the text is
    // what stands there once the context is gone.
    DifExport cx(in, out);
    r.error = native_to_dif(cx);
  }
  const Bytes& bytes = out.bytes();
  r.dif.assign(bytes.begin(), bytes.end());
  return r;
}

// The first 128 bytes of the example sheet serve as the header of every sheet built here. Both
// statics are filled on the first call, and the whole sheet has to come first because the header
// is cut from it.
const Bytes& native_header() {
  static const Bytes sheet = test::load_fixture("dif/example_sheet.hex");
  static const Bytes header(sheet.begin(), sheet.begin() + 128);
  return header;
}

// The record is already in native form, and the position is not checked, which lets the refusal
// cases use row -3 or column 257.
struct Placed {
  int row, column;
  Bytes record;
};

// A native sheet of the header, the entries as given and the end-of-cells marker with the
// trailer sections after it (no graphs, default settings).
Bytes sheet_of(const std::vector<Placed>& cells, bool marker = true) {
  Bytes out = native_header();
  for (const Placed& p : cells) {
    // Row and column are 16-bit values, low byte first: 2049 goes out as 01 08 and -3 as FD FF.
    out.insert(out.end(), {static_cast<std::uint8_t>(p.row), static_cast<std::uint8_t>(p.row >> 8),
                           static_cast<std::uint8_t>(p.column), static_cast<std::uint8_t>(p.column >> 8)});
    out.insert(out.end(), p.record.begin(), p.record.end());
  }
  // Four of the eight zero bytes are row 0 and column 0, the end-of-cells marker; the other four
  // are the section of a sheet without graphs. Without the marker the sheet stops right after its
  // last record.
  if (marker) {
    out.insert(out.end(), 8, 0);
    const Bytes settings = test::load_fixture("sheet/default_settings.hex");
    out.insert(out.end(), settings.begin(), settings.end());
  }
  return out;
}

// The work buffer can be longer than the record, so only record_length bytes are kept; extra bytes
// would be read as the row and column of the next entry.
Bytes number(std::string_view text) {
  sheet::Work w{};
  sheet::build_number_cell(w, text);
  return Bytes(w.begin(), w.begin() + static_cast<long>(sheet::record_length(w)));
}

Bytes text(std::string_view t) {
  sheet::Work w{};
  sheet::build_text_cell(w, t);
  return Bytes(w.begin(), w.begin() + static_cast<long>(sheet::record_length(w)));
}

const std::string kHeaderLines = "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,%V\r\n\"\"\r\nTUPLES\r\n0,%T\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n";

// Vectors are the columns and tuples the rows, each counted up to the last one used: a single cell
// in row 3, column 2 gives 2 vectors and 3 tuples.
std::string header_lines(int vectors, int tuples) {
  std::string h = kHeaderLines;
  h.replace(h.find("%V"), 2, std::to_string(vectors));
  h.replace(h.find("%T"), 2, std::to_string(tuples));
  return h;
}

TEST(QV2_DIF, WorkedExample) {
  const Exported r = export_native(test::load_fixture("dif/example_sheet.hex"));
  ASSERT_TRUE(r.error.ok());
  EXPECT_TRUE(test::SameBytes(test::load_fixture("dif/example.hex"), test::bytes_of(r.dif)));
}

// With no rows there is no BOT at all: the end of data follows the header directly.
TEST(QV2_DIF, SheetWithoutCells) {
  const Exported r = export_native(sheet_of({}));
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.dif, header_lines(0, 0) + "-1,0\r\nEOD\r\n");
}

// Rows 1 and 2 become tuples with a BOT and nothing else; they are not filled up to the width of
// the sheet. Row 3 needs one empty text for column 1, so that the 7 falls in column 2.
TEST(QV2_DIF, OnlyCellInRow3Column2) {
  const Exported r = export_native(sheet_of({{3, 2, number("7")}}));
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.dif, header_lines(2, 3) + "-1,0\r\nBOT\r\n-1,0\r\nBOT\r\n-1,0\r\nBOT\r\n1,0\r\n\"\"\r\n0,7\r\nV\r\n-1,0\r\nEOD\r\n");
}

// The last cell of the sheet: 2048 tuples, the last with 255 fillers.
TEST(QV2_DIF, LastCellOfTheSheet) {
  const Exported r = export_native(sheet_of({{1, 1, number("1")}, {2048, 256, number("2")}}));
  ASSERT_TRUE(r.error.ok());
  // Only the header and the last tuple are compared; the rows between them hold no cells.
  EXPECT_EQ(r.dif.substr(0, header_lines(256, 2048).size()), header_lines(256, 2048));
  std::string last = "-1,0\r\nBOT\r\n";
  for (int i = 0; i < 255; ++i) last += "1,0\r\n\"\"\r\n";
  last += "0,2\r\nV\r\n-1,0\r\nEOD\r\n";
  EXPECT_TRUE(r.dif.ends_with(last));
}

struct ItemCase {
  std::string_view name;
  std::string record;  // annotated hex
  std::string lines;   // the data item written for it
};

TEST(CEL2DDIF, CellsAsItems) {
  // The items come from the ten value bytes at offset 6, not from the formula code after them. In
  // the number case 42 hex is 64 + 2, so the digits 1250 have two before the point: 12.5. C1 is
  // the same with the sign bit set, and 55 hex gives the exponent 21. In the first byte the error
  // flag 20 wins over not available 40, both win over the kind, and the lock bit 80 changes
  // nothing.
  const ItemCase cases[] = {
      {"error", "20 10 00 00 00 00 00*10 C1 0C FF FF 00*12", "0,0\r\nERROR\r\n"},
      {"not available", "40 10 00 00 00 00 00*10 C1 18 FF FF 00*12", "0,0\r\nNA\r\n"},
      {"error and not available", "60 10 00 00 00 00 00*10 C1 18 FF FF 00*12", "0,0\r\nERROR\r\n"},
      {"error of a logical formula", "22 10 00 00 00 00 01 00*9 C1 2A FF FF 00*12", "0,0\r\nERROR\r\n"},
      {"number", "00 10 00 00 00 00 42 12 50 00*7 04 \"12.5\" FF FF 00*9", "0,12.5\r\nV\r\n"},
      {"negative number", "00 10 00 00 00 00 C1 25 00*8 04 \"2.5\" BF FF FF 00*9", "0,-2.5\r\nV\r\n"},
      {"locked number", "80 10 00 00 00 00 41 70 00*8 04 \"7\" FF FF 00*12", "0,7\r\nV\r\n"},
      {"scientific", "00 10 00 00 00 00 55 15 00*8 04 \"1\" FF FF 00*12", "0,0.15E+21\r\nV\r\n"},
      {"text value", "01 10 00 00 00 00 \"abc\" 00*7 04 \"1\" FF FF 00*12", "1,0\r\n\"abc\"\r\n"},
      {"text value of 10 characters", "01 10 00 00 00 00 \"abcdefghij\" 04 \"1\" FF FF 00*12", "1,0\r\n\"abcdefghij\"\r\n"},
      {"true", "02 10 00 00 00 00 01 00*9 C1 2A FF FF 00*12", "0,1\r\nTRUE\r\n"},
      {"any value byte but 0 is true", "02 10 00 00 00 00 05 00*9 C1 2A FF FF 00*12", "0,1\r\nTRUE\r\n"},
      {"false", "02 10 00 00 00 00 00*10 C1 0E FF FF 00*12", "0,0\r\nFALSE\r\n"},
      {"date, month first", "03 10 00 00 00 00 \"251289\" 00*4 07 \"251289\" FF FF 00*7", "1,0\r\n\"12/25/89\"\r\n"},
      {"date ends at a NUL in its year", "03 10 00 00 00 00 \"2512\" 00 \"9\" 00*4 07 \"251289\" FF FF 00*7",
       "1,0\r\n\"12/25/\"\r\n"},
      {"date ends at a NUL in its day", "03 10 00 00 00 00 \"2\" 00 \"1289\" 00*4 07 \"251289\" FF FF 00*7",
       "1,0\r\n\"12/2\"\r\n"},
      {"date ends at a NUL in its month", "03 10 00 00 00 00 00 00 00 00 00 00 00*4 07 \"251289\" FF FF 00*7",
       "1,0\r\n\"\"\r\n"},
      {"text", "05 08 00 00 00 22 \"abc\" 00 00*6", "1,0\r\n\"abc\"\r\n"},
      {"locked text", "85 08 00 00 00 22 \"abc\" 00 00*6", "1,0\r\n\"abc\"\r\n"},
      {"quote inside a text is doubled", "05 08 00 00 00 22 \"a\" 22 \"b\" 00 00*6", "1,0\r\n\"a\"\"b\"\r\n"},
      {"line ends inside a text are blanks", "05 08 00 00 00 22 \"a\" 0D 0A \"b\" 00 00*5", "1,0\r\n\"a  b\"\r\n"},
      {"a text of one quote", "05 08 00 00 00 22 22 00 00*8", "1,0\r\n\"\"\"\"\r\n"},
      {"empty text", "05 08 00 00 00 22 00 00*9", "1,0\r\n\"\"\r\n"},
      {"repeated text", "05 08 00 00 00 27 \"ab\" 00 00*7", "1,0\r\n\"ababababa\"\r\n"},
      {"accented letter to code page 860", "05 08 00 00 00 22 \"a\" E7 00 00*7", "1,0\r\n\"a\x87\"\r\n"},
      {"a letter that is a blank in code page 860", "05 08 00 00 00 22 D7 00 00*8", "1,0\r\n\" \"\r\n"},
      {"kind 4", "04 10 00 00 00 00 00*10 04 \"1\" FF FF 00*12", "0,\r\n\r\n"},
      {"kind 7", "07 10 00 00 00 00 00*10 04 \"1\" FF FF 00*12", "0,\r\n\r\n"},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each record stands alone in row 1, column 1, so the whole file is known and a stray byte
    // before or after the item fails the case.
    const Exported r = export_native(sheet_of({{1, 1, test::parse_hex(c.record)}}));
    ASSERT_TRUE(r.error.ok());
    EXPECT_EQ(r.dif, header_lines(1, 1) + "-1,0\r\nBOT\r\n" + c.lines + "-1,0\r\nEOD\r\n");
  }
}

struct RefusedCase {
  std::string_view name;
  Bytes native;
  sheet::Fault fault;
};

// Nothing is written for a source that is no native sheet, holds its cells out of order or
// outside the sheet, or ends before its end-of-cells marker.
TEST(QV2_DIF, RefusedSources) {
  // Only one byte of the header changes and the cell behind it is good, so the refusal can come
  // from the header alone.
  Bytes wrong_sum = sheet_of({{1, 1, number("1")}});
  wrong_sum[0] = '0';
  // With no marker written, dropping five bytes puts the end of the file inside the record of the
  // only cell.
  Bytes mid_record = sheet_of({{1, 1, number("1")}}, false);
  mid_record.erase(mid_record.end() - 5, mid_record.end());
  // One byte of the marker's four: the source ends while the row is being read.
  Bytes ended_in_marker = native_header();
  ended_in_marker.push_back(0);
  const RefusedCase cases[] = {
      {"empty file", {}, sheet::Fault::kNotNativeSheet},
      {"checksum", wrong_sum, sheet::Fault::kNotNativeSheet},
      {"delimited text", test::bytes_of("\"Nome\",12.5\r\n"), sheet::Fault::kNotNativeSheet},
      {"rows descend", sheet_of({{2, 1, number("1")}, {1, 1, number("2")}}), sheet::Fault::kNotNativeSheet},
      {"columns descend", sheet_of({{1, 2, number("1")}, {1, 1, number("2")}}), sheet::Fault::kNotNativeSheet},
      {"a cell twice", sheet_of({{1, 1, number("1")}, {1, 1, number("2")}}), sheet::Fault::kNotNativeSheet},
      {"row 2049", sheet_of({{2049, 1, number("1")}}), sheet::Fault::kNotNativeSheet},
      {"negative row", sheet_of({{-3, 1, number("1")}}), sheet::Fault::kNotNativeSheet},
      {"column 0", sheet_of({{1, 0, number("1")}}), sheet::Fault::kNotNativeSheet},
      {"column 257", sheet_of({{1, 257, number("1")}}), sheet::Fault::kNotNativeSheet},
      {"no marker", sheet_of({{1, 1, number("1")}}, false), sheet::Fault::kTruncated},
      {"ends inside a record", mid_record, sheet::Fault::kTruncated},
      {"ends inside the marker", ended_in_marker, sheet::Fault::kTruncated},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Exported r = export_native(c.native);
    EXPECT_EQ(r.error.fault, c.fault);
    // The vector and tuple counts stand ahead of the data, so the cells have to be read through
    // before the first line can be written. A fault found on that reading leaves the output empty.
    EXPECT_TRUE(r.dif.empty());
  }
}

// A source that cannot go back to its start.
class OneWaySource final : public sheet::ByteSource {
 public:
  // Keeps a reference, so the bytes must outlive the source.
  explicit OneWaySource(const Bytes& bytes) : bytes_(bytes) {}

 protected:
  // Gives what is left when that is less than asked for, and 0 once the bytes have run out.
  std::size_t read_block(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min(into.size(), bytes_.size() - at_);
    std::copy_n(bytes_.begin() + static_cast<long>(at_), n, into.begin());
    at_ += n;
    return n;
  }
  // Refuses the return to the start that the second reading needs.
  bool seek_start() override { return false; }

 private:
  const Bytes& bytes_;
  std::size_t at_ = 0;
};

// The sheet itself is good, so the rewind is the only thing that can fail. rewind_failed tells
// this case from a fault in the source, and the empty sink shows that the first reading writes
// nothing.
TEST(QV2_DIF, SourceThatCannotBeReadTwice) {
  const Bytes native = sheet_of({{1, 1, number("1")}});
  OneWaySource in(native);
  sheet::MemorySink out;
  DifExport cx(in, out);
  EXPECT_FALSE(native_to_dif(cx).ok());
  EXPECT_TRUE(cx.rewind_failed);
  EXPECT_TRUE(out.bytes().empty());
}

std::vector<Entry> reimported(const std::string& dif) {
  const Bytes text = test::bytes_of(dif);
  sheet::MemorySource in(text);
  sheet::MemorySink out;
  DifImport cx(in, out);
  EXPECT_TRUE(dif_to_native(cx).ok());
  return test::entries_of(out.bytes());
}

std::string value_of(const Bytes& record) {
  // The flags are tested before the kind because a flagged record still carries one: 22 hex is a
  // logical formula in error and must read as ERROR, not as TRUE or FALSE.
  if (record[0] & sheet::kErrorFlag) return "ERROR";
  if (record[0] & sheet::kNotAvailableFlag) return "NA";
  switch (record[0] & sheet::kKindMask) {
    // 3E5 in the source and 300000 after the import both become N:300000 here.
    case sheet::kNumber: {  // by value: the digits may be stored another way
      char t[sheet::kNumberTextSize];
      sheet::EXP_VAL(t, record.data() + 6);
      char shown[32];
      std::snprintf(shown, sizeof shown, "%.15g", std::strtod(t, nullptr));
      return "N:" + std::string(shown);
    }
    case sheet::kLogical:
      return record[6] ? "TRUE" : "FALSE";
    case sheet::kText:
      return "T:" + std::string(reinterpret_cast<const char*>(record.data() + 6));
    default:
      return "kind " + std::to_string(record[0]);
  }
}

struct Cell {
  int row, column;
  std::string value;
  bool operator==(const Cell&) const = default;
};
// GoogleTest finds this by its name and uses it to print a cell when a comparison fails.
void PrintTo(const Cell& c, std::ostream* os) { *os << "(" << c.row << "," << c.column << " " << c.value << ")"; }

// Numbers, texts, logical values, errors and not-available values come back in their places;
// text values and dates as texts, with their double quotes; empty columns and empty texts give
// no cell.
TEST(QV2_DIF, BackToNative) {
  // EOD and BOT as texts must not be taken for the marks of the same name. The empty text in
  // column 4 of row 6 and the single blank in column 6 give no cell, and the CR LF in row 7 comes
  // back as two blanks.
  const Bytes native = sheet_of({
      {1, 1, number("12.5")},
      {1, 3, text("abc")},
      {2, 2, number("-0.015625")},
      {2, 3, number("1234567890")},
      {4, 1, test::parse_hex("02 10 00 00 00 00 01 00*9 C1 2A FF FF 00*12")},
      {4, 2, test::parse_hex("02 10 00 00 00 00 00*10 C1 0E FF FF 00*12")},
      {4, 3, test::parse_hex("20 10 00 00 00 00 00*10 C1 0C FF FF 00*12")},
      {4, 4, test::parse_hex("40 10 00 00 00 00 00*10 C1 18 FF FF 00*12")},
      {5, 1, test::parse_hex("01 10 00 00 00 00 \"valor\" 00*5 04 \"1\" FF FF 00*12")},
      {5, 2, test::parse_hex("03 10 00 00 00 00 \"010290\" 00*4 07 \"010290\" FF FF 00*7")},
      {6, 1, text("EOD")},
      {6, 2, text("BOT")},
      {6, 3, text("diz \"oi\"")},
      {6, 4, text("")},
      {6, 5, text("\"")},
      {6, 6, text(" ")},
      {6, 7, text("12\" pipe")},
      {7, 1, text("duas\r\nlinhas")},
      {7, 2, number("2")},
      {2048, 256, number("3E5")},
  });
  const Exported r = export_native(native);
  ASSERT_TRUE(r.error.ok());
  std::vector<Cell> got;
  for (const Entry& e : reimported(r.dif)) got.push_back({e.row, e.column, value_of(e.record)});
  // Order and number of cells are checked too, so a cell that should have vanished fails the test
  // as surely as a wrong value.
  EXPECT_THAT(got, testing::ElementsAre(Cell{1, 1, "N:12.5"}, Cell{1, 3, "T:abc"}, Cell{2, 2, "N:-0.015625"},
                                        Cell{2, 3, "N:1234567890"}, Cell{4, 1, "TRUE"}, Cell{4, 2, "FALSE"},
                                        Cell{4, 3, "ERROR"}, Cell{4, 4, "NA"}, Cell{5, 1, "T:valor"},
                                        Cell{5, 2, "T:02/01/90"}, Cell{6, 1, "T:EOD"}, Cell{6, 2, "T:BOT"},
                                        Cell{6, 3, "T:diz \"oi\""}, Cell{6, 5, "T:\""}, Cell{6, 7, "T:12\" pipe"},
                                        Cell{7, 1, "T:duas  linhas"},
                                        Cell{7, 2, "N:2"}, Cell{2048, 256, "N:300000"}));
}

// A full sheet of numbers and texts both ways: every cell back in its place with its value.
TEST(QV2_DIF, FullSheetBackToNative) {
  const Bytes native = bench::full_native_sheet(true);
  const Exported r = export_native(native);
  ASSERT_TRUE(r.error.ok());
  const std::vector<Entry> before = test::entries_of(native);
  const std::vector<Entry> after = reimported(r.dif);
  // The sizes must match before the loop, which uses one index for both lists.
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].row != after[i].row || before[i].column != after[i].column ||
        value_of(before[i].record) != value_of(after[i].record)) {
      ADD_FAILURE() << "cell " << i << ": " << value_of(before[i].record) << " at " << before[i].row << ","
                    << before[i].column << " came back as " << value_of(after[i].record) << " at " << after[i].row
                    << "," << after[i].column;
      // One lost or shifted cell would make nearly all the later ones differ, so only the first
      // difference is reported.
      break;
    }
  }
}

}  // namespace
}  // namespace conv::dif
