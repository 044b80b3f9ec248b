#include "xlsx_import/xlsx_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../xlsx/native_builder.h"
#include "formula/compiler.h"
#include "sheet/cell_entry.h"
#include "xlsx/xlsx_export.h"
#include "xlsx_import/zip_of.h"

namespace conv::xlsx_import {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Parts = test::ZipParts;

using test::zip_of;

const std::string kRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const std::string kBookRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
const std::string kBook =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="Dados" sheetId="1" r:id="rId1"/><sheet name="Outra" sheetId="2" r:id="rId2"/></sheets></workbook>)";
// Styles: 0 default; 1 two decimals, right, unlocked; 2 a date; 3 fill; 4 the export's logical.
const std::string kStyles =
    R"(<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>)"
    R"(<numFmt numFmtId="165" formatCode="&quot;VERDADEIRO&quot;;&quot;VERDADEIRO&quot;;&quot;FALSO&quot;"/></numFmts>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs><cellXfs count="5"><xf numFmtId="0"/>)"
    R"(<xf numFmtId="4" applyNumberFormat="1"><alignment horizontal="right"/><protection locked="0"/></xf>)"
    R"(<xf numFmtId="164"/><xf numFmtId="0"><alignment horizontal="fill"/></xf><xf numFmtId="165"/></cellXfs></styleSheet>)";
const std::string kStrings =
    R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">)"
    R"(<si><t>A&#231;&#227;o</t></si><si><r><t>ri</t></r><r><t>ch</t></r><rPh><t>x</t></rPh></si></sst>)";

std::string sheet_xml(const std::string& data, const std::string& before = "", const std::string& after = "") {
  return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
         before + "<sheetData>" + data + "</sheetData>" + after + "</worksheet>";
}

Parts workbook(const std::string& sheet1, const std::string& sheet2 = sheet_xml("")) {
  return {{"_rels/.rels", kRels},
          {"xl/workbook.xml", kBook},
          {"xl/_rels/workbook.xml.rels", kBookRels},
          {"xl/styles.xml", kStyles},
          {"xl/sharedStrings.xml", kStrings},
          {"xl/worksheets/sheet1.xml", sheet1},
          {"xl/worksheets/sheet2.xml", sheet2}};
}

struct Cell {
  int row, column;
  sheet::Work w;
  std::vector<std::uint8_t> code() const {
    const std::size_t n = sheet::QUE_TAM(w.data() + sheet::kCodeArea);
    return {w.begin() + sheet::kCodeArea, w.begin() + static_cast<std::ptrdiff_t>(sheet::kCodeArea + n)};
  }
  // A text cell: its prefix and text.
  std::string text() const { return reinterpret_cast<const char*>(w.data() + sheet::kFormatByte); }
};

struct Result {
  sheet::Error error;
  XlsxImportCounts counts;
  Refusal refusal = Refusal::kNone;
  std::string why, taken;
  int sheets = 0;
  Bytes native;
  std::vector<Cell> cells;
  sheet::Settings settings;
};

Result import_of(const Bytes& book, const std::string& which = "", Limits limits = {}) {
  sheet::MemorySource in(book);
  sheet::MemorySink out;
  auto cx = std::make_unique<XlsxImport>(in, out);
  cx->sheet = which;
  cx->limits = limits;
  Result r;
  r.error = xlsx_to_native(*cx);
  r.counts = cx->counts;
  r.refusal = cx->refusal;
  r.why = cx->why;
  r.taken = cx->sheet_taken;
  r.sheets = cx->sheets;
  r.settings = cx->settings;
  r.native = out.bytes();
  if (r.error.ok()) {
    sheet::MemorySource back(r.native);
    sheet::NativeHeader h;
    EXPECT_EQ(h.EHDR_QV2(back), 1);
    sheet::NativeCells cells(back, false);
    Cell c{};
    sheet::CellPosition at;
    sheet::Error e;
    while (cells.next(c.w, at, e)) {
      c.row = at.row;
      c.column = at.column;
      r.cells.push_back(c);
    }
    EXPECT_TRUE(e.ok()) << "the native sheet does not read back whole";
  }
  return r;
}

std::vector<std::uint8_t> code_of(const std::string& text) {
  std::vector<std::uint8_t> code(480);
  formula::Compiler cc;
  cc.EXPRQV(text, code);
  code.resize(cc.code_length());
  return code;
}

const Cell* at(const Result& r, int row, int column) {
  for (const Cell& c : r.cells) {
    if (c.row == row && c.column == column) return &c;
  }
  return nullptr;
}

TEST(SixteenDigits, RoundedHalfUpFromTheExactBinaryValue) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {2.0 / 3, "0.6666666666666666"},  // 0.66666666666666662965...
      {3.3333333333333335, "3.333333333333333"},  // its shortest text would round up
      {0.1 + 0.2, "0.3"},
      {1234567890123456.5, "1234567890123457"},   // the 17th digit exactly 5: up
      {-2.5, "-2.5"},
      {123456789012345678.0, "123456789012345700"},
      {1e20, "1E+20"},
      {1.5e-20, "1.5E-20"},
      {0.000123, "0.000123"},
      {1e-70, "0"},
      {5e-324, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string t;
    ASSERT_TRUE(sixteen_digit_text(c.v, t));
    EXPECT_EQ(t, c.text);
  }
  std::string t;
  EXPECT_FALSE(sixteen_digit_text(1e70, t));
}

TEST(XlsxToNative, CellsFormulasAndSettings) {
  const std::string data =
      R"(<row r="1"><c r="A1"><v>12.5</v></c><c r="B1" t="s"><v>0</v></c><c r="C1" t="inlineStr"><is><t>in&#8364;</t></is></c>)"
      R"(<c r="D1" t="b"><v>1</v></c><c r="E1" t="e"><v>#N/A</v></c><c r="F1" s="2"><v>32867</v></c>)"
      R"(<c r="G1" s="1"><v>3.3333333333333335</v></c><c r="H1" s="3" t="s"><v>1</v></c></row>)"
      R"(<row r="2"><c r="A2"><f>SUM(A1,G1)*2</f><v>31.666666666666668</v></c>)"
      R"(<c r="B2"><f>VLOOKUP(A1,A1:B1,2)</f><v>7</v></c><c r="C2"><f>A1*2</f></c>)"
      R"(<c r="D2" t="b"><f>A1&gt;1</f><v>1</v></c><c r="E2" t="str"><f>IF(A1,"sim","n")</f><v>sim</v></c>)"
      R"(<c r="F2" s="4"><f>A1&gt;0</f><v>1</v></c><c r="G2" t="e"><f>1/0</f><v>#DIV/0!</v></c>)"
      R"(<c r="H2" t="str"><f>IF(A1,"a","b")&amp;"c"</f><v>ac</v></c></row>)"
      R"(<row r="3"><c r="A3"><f t="shared" ref="A3:C3" si="0">A1+$A$1</f><v>25</v></c>)"
      R"(<c r="B3"><f t="shared" si="0"/><v>0</v></c><c r="C3"><f t="shared" si="0"/><v>0</v></c></row>)"
      R"(<row r="4"><c r="A4" s="1"/><c r="IW4"><v>1</v></c></row><row r="2049"><c r="A2049"><v>1</v></c></row>)";
  const std::string before =
      R"(<sheetViews><sheetView workbookViewId="0"><pane xSplit="1" ySplit="2" topLeftCell="B3" state="frozen"/></sheetView></sheetViews>)"
      R"(<cols><col min="1" max="1" width="12.7109375" customWidth="1"/><col min="3" max="4" width="9.7109375"/>)"
      R"(<col min="5" max="5" width="255.7109375"/><col min="6" max="6" width="400"/></cols>)";
  const Result r = import_of(zip_of(workbook(sheet_xml(data, before, R"(<sheetProtection sheet="1"/>)"))));
  ASSERT_TRUE(r.error.ok()) << r.why;
  EXPECT_EQ(r.taken, "Dados");
  EXPECT_EQ(r.sheets, 2);
  EXPECT_EQ(r.counts.cells_cut, 2u);
  EXPECT_EQ(r.counts.formulas_as_values, 2u);      // VLOOKUP, and "&"
  EXPECT_EQ(r.counts.formulas_without_value, 1u);  // C2
  EXPECT_EQ(r.counts.replaced, 1u);                // the euro sign
  EXPECT_EQ(r.cells.size(), 19u);

  const auto kind = [&](int row, int column) { return at(r, row, column)->w[sheet::kKindByte]; };
  constexpr std::uint8_t kLocked = sheet::kLockedFlag;
  // A1: 12.5 as the delimited-text import stores it.
  sheet::Work a1{};
  sheet::build_number_cell(a1, "12.5");
  a1[sheet::kKindByte] |= kLocked;
  EXPECT_THAT(at(r, 1, 1)->w, testing::ElementsAreArray(a1));
  EXPECT_EQ(at(r, 1, 2)->text().substr(0), "\x22" "A\xE7\xE3o");
  EXPECT_EQ(at(r, 1, 3)->text(), "\x22in?");
  EXPECT_EQ(kind(1, 4), sheet::kLogical | kLocked);
  EXPECT_EQ(at(r, 1, 4)->w[sheet::kValueArea], 1);
  EXPECT_EQ(at(r, 1, 4)->code(), code_of("VERD()"));
  EXPECT_EQ(kind(1, 5), sheet::kNotAvailableFlag | kLocked);
  EXPECT_EQ(at(r, 1, 5)->code(), code_of("ND()"));
  // F1: serial 32867 is 25 December 1989, a date cell.
  EXPECT_EQ(kind(1, 6), sheet::kDate | kLocked);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(at(r, 1, 6)->w.data() + sheet::kValueArea), 6), "251289");
  EXPECT_EQ(at(r, 1, 6)->w[sheet::kFormatByte], 0x80);
  EXPECT_EQ(at(r, 1, 6)->code(), code_of("\\251289"));
  // G1: two decimals with thousands, right, unlocked; 16 digits.
  const Cell& g1 = *at(r, 1, 7);
  EXPECT_EQ(g1.w[sheet::kKindByte], sheet::kNumber);
  EXPECT_EQ(g1.w[sheet::kSizeByte] & 0x07, 1);
  const int entry = g1.w[sheet::kFormatByte] & 0x0F;
  EXPECT_EQ(g1.w[sheet::kFormatByte] & 0xF0, 0x30);
  EXPECT_EQ(r.settings.TABFORM[static_cast<std::size_t>(entry)], 0x05);
  EXPECT_EQ(r.settings.TABDECI[static_cast<std::size_t>(entry)], 2);
  EXPECT_EQ(g1.code(), code_of("3.333333333333333"));
  EXPECT_EQ(at(r, 1, 8)->w[sheet::kFormatByte], sheet::kRepeatPrefix);
  EXPECT_EQ(at(r, 1, 8)->text(), "\x27rich");
  // Formulas.
  EXPECT_EQ(at(r, 2, 1)->code(), code_of("SOM(A1,G1)*2"));
  EXPECT_EQ(at(r, 2, 2)->code(), code_of("7"));  // no native lookup of a column: the value
  EXPECT_EQ(kind(2, 3), sheet::kErrorFlag | kLocked);
  EXPECT_EQ(at(r, 2, 3)->code(), code_of("A1*2"));
  EXPECT_EQ(kind(2, 4), sheet::kLogical | kLocked);
  EXPECT_EQ(at(r, 2, 4)->code(), code_of("A1>1"));
  EXPECT_EQ(kind(2, 5), sheet::kTextValue | kLocked);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(at(r, 2, 5)->w.data() + sheet::kValueArea)), "sim");
  EXPECT_EQ(at(r, 2, 5)->code(), code_of("SE(A1,\\\"sim\",\\\"n\")"));
  EXPECT_EQ(kind(2, 6), sheet::kLogical | kLocked);
  EXPECT_EQ(kind(2, 7), sheet::kErrorFlag | kLocked);
  EXPECT_EQ(at(r, 2, 7)->code(), code_of("1/0"));
  EXPECT_EQ(at(r, 2, 8)->text(), "\x22" "ac");
  EXPECT_EQ(at(r, 3, 1)->code(), code_of("A1+A1"));
  EXPECT_EQ(at(r, 3, 2)->code(), code_of("B1+A1"));
  EXPECT_EQ(at(r, 3, 3)->code(), code_of("C1+A1"));
  EXPECT_EQ(at(r, 4, 1), nullptr);  // a style alone is no cell
  // Settings.
  EXPECT_EQ(r.settings.LARCOL[1], 12);
  EXPECT_EQ(r.settings.LARCOL[3], 0);  // the default width
  EXPECT_EQ(r.settings.LARCOL[5], 255);  // the widest the export writes
  EXPECT_EQ(r.settings.LARCOL[6], 255);  // wider than a native column: the widest
  EXPECT_EQ(r.settings.T1.title_row_first, 1);
  EXPECT_EQ(r.settings.T1.title_row_last, 2);
  EXPECT_EQ(r.settings.T1.title_column_last, 1);
  EXPECT_EQ(r.settings.T1.locks_on, 1);
}

TEST(XlsxToNative, SheetByNameOrNumber) {
  const Parts parts = workbook(sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"),
                               sheet_xml(R"(<row r="1"><c r="B2"><v>2</v></c></row>)"));
  const Bytes book = zip_of(parts);
  for (const std::string which : {"Outra", "2"}) {
    const Result r = import_of(book, which);
    ASSERT_TRUE(r.error.ok()) << r.why;
    EXPECT_EQ(r.taken, "Outra");
    ASSERT_EQ(r.cells.size(), 1u);
    EXPECT_EQ(r.cells[0].column, 2);
    EXPECT_EQ(r.settings.T1.locks_on, 0);  // no protection: the locks are not in force
  }
  const Result none = import_of(book, "3");
  EXPECT_EQ(none.refusal, Refusal::kNoSuchSheet);
  EXPECT_TRUE(none.native.empty());
}

TEST(XlsxToNative, HostileWorkbooksAreRefusedAndNothingIsWritten) {
  const auto with = [](const std::string& name, const std::string& text) {
    Parts p = workbook(sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"));
    p[name] = text;
    return zip_of(p);
  };
  Parts no_book = workbook(sheet_xml(""));
  no_book.erase("xl/workbook.xml");
  Parts no_sheets = workbook(sheet_xml(""));
  no_sheets["xl/workbook.xml"] = "<workbook><sheets/></workbook>";
  const std::string bomb = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(4 << 20, ' '));
  Limits small;
  small.ratio_after = 1 << 20;
  small.ratio = 50;
  const struct {
    const char* name;
    Bytes book;
    Refusal refusal;
    Limits limits;
  } cases[] = {
      {"not a zip", Bytes{'P', 'K', 3, 4, 'x'}, Refusal::kNotZip, {}},
      {"empty", Bytes{}, Refusal::kNotZip, {}},
      {"no workbook", zip_of(no_book), Refusal::kNoWorkbook, {}},
      {"no worksheets", zip_of(no_sheets), Refusal::kNoWorkbook, {}},
      {"doctype", with("xl/workbook.xml", "<!DOCTYPE w [<!ENTITY a \"aaaa\">]><workbook>&a;</workbook>"),
       Refusal::kDoctype, {}},
      {"doctype in strings", with("xl/sharedStrings.xml", "<!DOCTYPE sst><sst/>"), Refusal::kDoctype, {}},
      {"malformed", with("xl/worksheets/sheet1.xml", sheet_xml("<row><c><v>1</c></row>")), Refusal::kMalformed, {}},
      {"string index", with("xl/worksheets/sheet1.xml", sheet_xml(R"(<row><c t="s"><v>2</v></c></row>)")),
       Refusal::kBadValue, {}},
      {"negative index", with("xl/worksheets/sheet1.xml", sheet_xml(R"(<row><c t="s"><v>-1</v></c></row>)")),
       Refusal::kBadValue, {}},
      {"style", with("xl/worksheets/sheet1.xml", sheet_xml(R"(<row><c s="5"><v>1</v></c></row>)")),
       Refusal::kBadValue, {}},
      {"width", with("xl/worksheets/sheet1.xml", sheet_xml("", R"(<cols><col min="1" max="1" width="1e9"/></cols>)")),
       Refusal::kBadValue, {}},
      {"number", with("xl/worksheets/sheet1.xml", sheet_xml(R"(<row><c><v>12abc</v></c></row>)")),
       Refusal::kBadValue, {}},
      {"reference", with("xl/worksheets/sheet1.xml", sheet_xml(R"(<row><c r="A99999999"><v>1</v></c></row>)")),
       Refusal::kBadValue, {}},
      {"bomb", with("xl/worksheets/sheet1.xml", bomb), Refusal::kTooLarge, small},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = import_of(c.book, "", c.limits);
    EXPECT_EQ(r.error.fault, sheet::Fault::kBadHeader);
    EXPECT_EQ(r.refusal, c.refusal) << r.why;
    EXPECT_FALSE(r.why.empty());
  }
  // Refused before the worksheet is reached: not a byte written.
  EXPECT_TRUE(import_of(zip_of(no_book)).native.empty());
  // The whole bound as well as the ratio.
  Limits tight;
  tight.total_bytes = 1000;
  EXPECT_EQ(import_of(with("xl/worksheets/sheet1.xml", bomb), "", tight).refusal, Refusal::kTooLarge);
}

// A native sheet written as a workbook by the export and read back: the same values and the
// same formula code.
TEST(XlsxToNative, RoundTripThroughTheExport) {
  test::NativeBuilder b;
  b.settings.T1.title_row_last = 1;
  b.settings.LARCOL[2] = 14;
  b.number(1, 1, "1234.5", 0, sheet::kLockedFlag);
  b.formula(1, 2, "A1*2", 0, "2469", 0x31);
  b.text(1, 3, "A\xE7\xE3o", false, 3);
  b.text(1, 4, "-", true);
  b.number(2, 1, "-0.001");
  b.formula(2, 2, "SE(A1>0,\\\"SIM\",\\\"NAO\")", 1, "SIM", 0, 0, 1);
  b.formula(2, 3, "A1>0", 2, "1");
  b.formula(2, 4, "ERRO()", 0, "0", 0, sheet::kErrorFlag);
  b.formula(2, 5, "ND()", 0, "0", 0, sheet::kNotAvailableFlag);
  b.formula(3, 1, "\\251289", 3, "251289", 0x80);
  b.formula(3, 2, "MOD(A1,7)", 0, "2.5");
  b.formula(3, 3, "ARRED(1,A1/3)", 0, "411.5");
  b.formula(3, 4, "SEL(1,A1,B1)", 0, "2469");
  b.formula(3, 5, "ANO(A3)+1900", 0, "1989");
  b.formula(4, 1, "PHP(A1,0.01,12)", 0, "109.68");
  b.formula(4, 2, "INDIC(4,A1,A1:A3,B1:B3)", 0, "2469");
  b.formula(4, 3, "SOM(A1:B3)&!A1<2|VERD()", 2, "1");
  b.number(4, 4, "0.1");
  b.number(4, 5, "1234567890123456");  // more digits than a double keeps would not come back
  const Bytes native = b.bytes();

  sheet::MemorySource in(native);
  sheet::MemorySink book;
  xlsx::XlsxCounts counts;
  std::string library_error;
  const sheet::Error e = xlsx::native_to_xlsx(in, book, counts, library_error);
  if (e.fault == sheet::Fault::kLibraryMissing) GTEST_SKIP() << library_error;
  ASSERT_TRUE(e.ok()) << library_error;
  ASSERT_EQ(counts.formulas_as_values, 0);

  const Result r = import_of(book.bytes());
  ASSERT_TRUE(r.error.ok()) << r.why;
  EXPECT_EQ(r.counts.formulas_as_values, 0u);
  sheet::MemorySource original(native);
  sheet::NativeHeader h;
  ASSERT_EQ(h.EHDR_QV2(original), 1);
  sheet::NativeCells cells(original, false);
  sheet::Work w{};
  sheet::CellPosition p;
  sheet::Error err;
  std::size_t n = 0;
  while (cells.next(w, p, err)) {
    SCOPED_TRACE(std::to_string(p.row) + "," + std::to_string(p.column));
    const Cell* back = at(r, p.row, p.column);
    ASSERT_NE(back, nullptr);
    ++n;
    // The kind with its marks, the alignment, the value and the code.
    EXPECT_EQ(back->w[sheet::kKindByte], w[sheet::kKindByte]);
    EXPECT_EQ(back->w[sheet::kSizeByte] & 0x07, w[sheet::kSizeByte] & 0x07);
    if ((w[sheet::kKindByte] & 0x0F) == sheet::kText) {
      EXPECT_EQ(back->text(), std::string(reinterpret_cast<const char*>(w.data() + sheet::kFormatByte)));
      continue;
    }
    if ((w[sheet::kKindByte] & (sheet::kErrorFlag | sheet::kNotAvailableFlag)) == 0) {
      EXPECT_THAT(std::span(back->w).subspan(sheet::kValueArea, sheet::kValueLength),
                  testing::ElementsAreArray(std::span(w).subspan(sheet::kValueArea, sheet::kValueLength)));
    }
    const std::size_t length = sheet::QUE_TAM(w.data() + sheet::kCodeArea);
    EXPECT_THAT(back->code(), testing::ElementsAreArray(w.begin() + sheet::kCodeArea,
                                                        w.begin() + static_cast<std::ptrdiff_t>(sheet::kCodeArea + length)));
  }
  EXPECT_EQ(n, r.cells.size());
  EXPECT_EQ(r.settings.T1.title_row_last, 1);
  EXPECT_EQ(r.settings.LARCOL[2], 14);
  EXPECT_EQ(r.settings.LARCOL[1], 0);
  EXPECT_EQ(r.settings.T1.locks_on, 1);
}

}  // namespace
}  // namespace conv::xlsx_import
