#include "asv/asv_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "asv/asv_import.h"
#include "sheet/value_text.h"
#include "support/fixtures.h"

namespace conv::asv {
namespace {

using test::Bytes;

// A native file from hand-built cell entries.
class SheetBuilder {
 public:
  SheetBuilder() { header_.GRV_HEAD(out_); }
  // Writes the entry at once, unsorted and unchecked, so a test can place cells out of order or
  // outside the sheet.
  SheetBuilder& cell(int row, int column, const sheet::Work& w) {
    sheet::GRV_INT(out_, row);
    sheet::GRV_INT(out_, column);
    sheet::GRV_CEL(out_, w);
    return *this;
  }
  SheetBuilder& number(int row, int column, std::string_view text) {
    sheet::build_number_cell(w_, text);
    return cell(row, column, w_);
  }
  SheetBuilder& text(int row, int column, std::string_view text) {
    sheet::build_text_cell(w_, text);
    return cell(row, column, w_);
  }
  // Row 0 and column 0 mark the end of the cells. Call this once, last: a cell added later would
  // land behind the trailer.
  Bytes done() {
    sheet::GRV_INT(out_, 0);
    sheet::GRV_INT(out_, 0);
    sheet::Settings s;
    sheet::INICIALI(s);
    sheet::GRV_GRAF(out_, s);
    sheet::GRV_VAR(out_, s);
    return out_.bytes();
  }

 private:
  sheet::MemorySink out_;
  sheet::NativeHeader header_;
  sheet::Work w_{};
};

// The text is handed over on failure too, so a test can see that a refused source wrote nothing.
sheet::Error export_to(const Bytes& native, Bytes& text) {
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  AsvExport cx(in, out);
  const sheet::Error e = native_to_asv(cx);
  text = out.bytes();
  return e;
}

std::string exported(const Bytes& native) {
  Bytes text;
  EXPECT_TRUE(export_to(native, text).ok());
  return std::string(text.begin(), text.end());
}

// The code area holds only its FF FF end marks, so the exported field has to come from the kind
// and the value bytes. The size of 18 is 6 bytes before the value, 10 of value and the 2 marks.
sheet::Work special(std::uint8_t kind, std::initializer_list<std::uint8_t> value) {
  sheet::Work w{};
  w[sheet::kKindByte] = kind;
  std::copy(value.begin(), value.end(), w.begin() + sheet::kValueArea);
  w[sheet::kCodeArea] = 0xFF;
  w[sheet::kCodeArea + 1] = 0xFF;
  sheet::set_size(w, 18);
  return w;
}

// Row 3, column 2 costs two empty lines and one comma before 12.5. A sheet without cells still
// gives one line end before the 1A mark.
TEST(QV2_ASV, WorkedExamples) {
  EXPECT_EQ(exported(SheetBuilder().number(3, 2, "12.5").done()), "\r\n\r\n,12.5\r\n\x1A");
  EXPECT_EQ(exported(SheetBuilder().done()), "\r\n\x1A");
  EXPECT_EQ(exported(SheetBuilder().text(1, 1, "Nome").number(1, 4, "7").done()), "\"Nome\",,,7\r\n\x1A");
}

// Errors and not-available values both export as 0, and kind 4 leaves its field empty. In the
// number, 80 hex is the sign and 65 is 64 plus one integer digit, so the digits 25 read as -2.5.
TEST(CEL2DASV, EveryKind) {
  const Bytes native = SheetBuilder()
                           .cell(1, 1, special(sheet::kLogical, {1}))
                           .cell(1, 2, special(sheet::kLogical, {0}))
                           .cell(1, 3, special(sheet::kNumber | sheet::kErrorFlag, {0x41, 0x50}))
                           .cell(1, 4, special(sheet::kTextValue | sheet::kNotAvailableFlag, {'x'}))
                           .cell(1, 5, special(sheet::kDate, {'2', '5', '1', '2', '8', '9'}))
                           .cell(1, 6, special(sheet::kTextValue, {'v', 'a', 'l'}))
                           .cell(1, 7, special(4, {1, 2, 3}))
                           .cell(1, 8, special(sheet::kNumber, {0x80 | 65, 0x25}))
                           .text(1, 9, "a\"b")
                           .done();
  EXPECT_EQ(exported(native), "1,0,0,0,\"12/25/89\",\"val\",,-2.5,\"a\"\"b\"\r\n\x1A");
}

// The bytes are stored day, month, year but written month first, so a NUL in the day still leaves
// the month: "12/2". A NUL opening the month leaves nothing.
TEST(CEL2DASV, ADateEndsAtANul) {
  const Bytes native = SheetBuilder()
                           .cell(1, 1, special(sheet::kDate, {'2', 0, '1', '2', '8', '9'}))
                           .cell(1, 2, special(sheet::kDate, {'2', '5', 0, '2', '8', '9'}))
                           .cell(1, 3, special(sheet::kDate, {'2', '5', '1', '2', '8', 0}))
                           .done();
  EXPECT_EQ(exported(native), "\"12/2\",\"\",\"12/25/8\"\r\n\x1A");
}

TEST(QV2_ASV, AccentedTextsInCodePage860) {
  EXPECT_EQ(exported(SheetBuilder().text(1, 1, "Jo\xE3o \xC9").done()), "\"Jo\x84o \x90\"\r\n\x1A");
}

TEST(QV2_ASV, RefusesWhatIsNotANativeSheet) {
  Bytes text;
  EXPECT_EQ(export_to(test::bytes_of("Nome,1\r\n"), text).fault, sheet::Fault::kNotNativeSheet);
  EXPECT_TRUE(text.empty());
}

// Cells out of order or outside the sheet are refused, as the DIF export refuses them.
TEST(QV2_ASV, RefusesCellsOutOfOrderOrOutsideTheSheet) {
  const struct {
    std::string_view name;
    Bytes native;
    sheet::Fault fault;
  } cases[] = {
      {"rows descend", SheetBuilder().number(2, 3, "1").number(1, 5, "2").done(), sheet::Fault::kNotNativeSheet},
      {"columns descend", SheetBuilder().number(2, 3, "1").number(2, 2, "2").done(), sheet::Fault::kNotNativeSheet},
      {"a cell twice", SheetBuilder().number(1, 1, "1").text(1, 1, "um").done(), sheet::Fault::kNotNativeSheet},
      {"row 2049", SheetBuilder().number(2049, 1, "1").done(), sheet::Fault::kNotNativeSheet},
      {"negative row", SheetBuilder().number(-3, 1, "1").done(), sheet::Fault::kNotNativeSheet},
      {"column 0", SheetBuilder().number(1, 0, "1").done(), sheet::Fault::kNotNativeSheet},
      {"column 257", SheetBuilder().number(1, 257, "1").done(), sheet::Fault::kNotNativeSheet},
      // A row of 0 reads as the marker: the damage shows in what follows it.
      {"row 0 among the cells", SheetBuilder().number(1, 1, "1").number(0, 2, "2").number(3, 1, "3").done(),
       sheet::Fault::kTruncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes text;
    EXPECT_EQ(export_to(c.native, text).fault, c.fault);
  }
}

// A source cut anywhere after its header, or with a byte after its settings, is reported at
// the offset where it stops matching; only the whole file exports.
TEST(QV2_ASV, SourceCutOrLonger) {
  const Bytes full = SheetBuilder().number(1, 1, "1").text(2, 1, "dois").done();
  // Cuts start at 128, the header's length, so that the header itself stays whole and the fault is
  // a truncation.
  for (std::size_t cut = 128; cut < full.size(); ++cut) {
    Bytes text;
    const sheet::Error e = export_to(Bytes(full.begin(), full.begin() + static_cast<long>(cut)), text);
    ASSERT_EQ(e.fault, sheet::Fault::kTruncated) << cut;
    ASSERT_EQ(e.offset, cut);
  }
  Bytes longer = full;
  longer.push_back(26);
  Bytes text;
  const sheet::Error e = export_to(longer, text);
  EXPECT_EQ(e.fault, sheet::Fault::kTruncated);
  EXPECT_EQ(e.offset, full.size());
  EXPECT_EQ(exported(full), "1\r\n\"dois\"\r\n\x1A");
}

Bytes import_text(const Bytes& text) {
  sheet::MemorySource in(text);
  sheet::MemorySink out;
  AsvImport cx(in, out);
  EXPECT_TRUE(asv_to_native(cx).ok());
  return out.bytes();
}

// The text is already in the form the export writes, with texts quoted and numbers bare, so it can
// be compared with itself.
TEST(RoundTrip, PlainFieldsComeBack) {
  const std::string text = "\"Nome\",12.5,,-3\r\n\r\n1000,\"a\"\"b\",0.001,\"New York\"\r\n\x1A";
  EXPECT_EQ(exported(import_text(test::bytes_of(text))), text);
}

// Fields between the separator chosen, numbers with the decimal mark chosen, texts quoted as
// ever; the record read where it lies and the one read into WORK give the same bytes.
TEST(QV2_ASV, SeparatorAndDecimalMark) {
  const Bytes native = SheetBuilder()
                           .text(1, 1, "Caf\xE9; \"x\"")
                           .number(1, 2, "12.5")
                           .number(1, 4, "-1234.56")
                           .cell(1, 5, special(sheet::kDate, {'2', '5', '1', '2', '8', '9'}))
                           .number(2, 2, "1E+20")
                           .done();
  const struct {
    std::uint8_t separator, decimal;
    std::string_view text;
  } cases[] = {
      {',', '.', "\"Caf\x82; \"\"x\"\"\",12.5,,-1234.56,\"12/25/89\"\r\n,0.1E+21\r\n\x1A"},
      {';', ',', "\"Caf\x82; \"\"x\"\"\";12,5;;-1234,56;\"12/25/89\"\r\n;0,1E+21\r\n\x1A"},
      {kTab, ',', "\"Caf\x82; \"\"x\"\"\"\t12,5\t\t-1234,56\t\"12/25/89\"\r\n\t0,1E+21\r\n\x1A"},
      {'|', '.', "\"Caf\x82; \"\"x\"\"\"|12.5||-1234.56|\"12/25/89\"\r\n|0.1E+21\r\n\x1A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.separator);
    for (const bool direct : {true, false}) {
      sheet::MemorySource in(native);
      sheet::MemorySink out;
      AsvExport cx(in, out);
      cx.separator = c.separator;
      cx.decimal = c.decimal;
      cx.direct = direct;
      ASSERT_TRUE(native_to_asv(cx).ok());
      EXPECT_EQ(std::string(out.bytes().begin(), out.bytes().end()), c.text) << direct;
    }
  }
}

// Written with semicolons and decimal commas and read back in that dialect, every value is
// the one written.
TEST(RoundTrip, SemicolonsAndDecimalCommas) {
  const Bytes native = SheetBuilder()
                           .text(1, 1, "Pre\xE7o, R$")
                           .number(1, 2, "12.5")
                           .number(1, 3, "-0.25")
                           .number(2, 1, "1234567.89")
                           .text(2, 2, "37'37.8\"N 121'17.9\"W")
                           .text(2, 3, "12,5")
                           .done();
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  AsvExport ex(in, out);
  ex.separator = ';';
  ex.decimal = ',';
  ex.menu_bytes = false;
  ASSERT_TRUE(native_to_asv(ex).ok());
  sheet::MemorySource text(out.bytes());
  sheet::MemorySink back;
  AsvImport im(text, back);
  im.dialect = {.separator = ';', .decimal = ',', .thousands = true, .menu_quotes = false};
  ASSERT_TRUE(asv_to_native(im).ok());
  const auto a = test::entries_of(native), b = test::entries_of(back.bytes());
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].row, b[i].row);
    EXPECT_EQ(a[i].column, b[i].column);
    if (i == 5) {  // a text that reads as a number in this dialect comes back as that number
      EXPECT_EQ(b[i].record[0], sheet::kNumber);
      continue;
    }
    EXPECT_TRUE(test::SameBytes(Bytes(a[i].record.begin(), a[i].record.begin() + 16),
                                Bytes(b[i].record.begin(), b[i].record.begin() + 16)));
  }
}

// The export of a real file's import reads back into a sheet that exports the same text.
TEST(RoundTrip, RealFilesAreStable) {
  SKIP_WITHOUT_SHARED_DATA();
  for (const std::string& name : test::shared_files("csv")) {
    SCOPED_TRACE(name);
    Bytes first, second;
    ASSERT_TRUE(export_to(import_text(test::load_shared(name)), first).ok());
    ASSERT_TRUE(export_to(import_text(first), second).ok());
    EXPECT_TRUE(test::SameBytes(first, second));
  }
}

}  // namespace
}  // namespace conv::asv
