#include "xlsx/xlsx_formula.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "formula/code.h"
#include "formula/compiler.h"
#include "formula/function_table.h"

namespace conv::xlsx {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function;
// after a compile error the translation still runs, on whatever code was left.
Translation of(std::string_view native) {
  std::array<std::uint8_t, formula::kCodeAreaSize> code{};
  formula::Compiler cc;
  cc.EXPRQV(native, code);
  EXPECT_EQ(cc.DECT_ERR, 0) << native;
  return translate(code);
}

struct Case {
  std::string_view native;
  std::string_view excel;  // empty: no faithful translation
};

const Case kCases[] = {
    // Operators, precedence and the parentheses that readers need.
    {"A1+2*B3", "A1+2*B3"},
    {"(A1+2)*B3", "(A1+2)*B3"},
    {"A1-(B1-C1)", "A1-(B1-C1)"},
    {"A1/(B1*C1)", "A1/(B1*C1)"},
    {"2**3**2", "(2^3)^2"},
    {"-2**2", "(-2)^2"},
    {"-(2**2)", "-(2^2)"},
    {"2**(3**2)", "2^(3^2)"},
    {"-(A1+B1)", "-(A1+B1)"},
    {"+A1", "A1"},
    {"A1!=B1", "--(A1<>B1)"},
    {"A1>=1&A1<=9", "--AND(A1>=1,A1<=9)"},
    {"A1>0|B1>0|C1>0", "--OR(A1>0,B1>0,C1>0)"},
    {"!A1>2", "--NOT(A1>2)"},
    {"(A1<2)=(B1<2)", "--((A1<2)=(B1<2))"},
    // Logical results as the numbers 1 and 0 where a number is read; bare where a condition is.
    {"(A1>0)=1", "--(--(A1>0)=1)"},
    {"(A1>0)*5+(!B1)", "(A1>0)*5+NOT(B1)"},
    {"SOM(A1>0,B1:B3)", "SUM(--(A1>0),B1:B3)"},
    {"MAX(A1=1,2)", "MAX(--(A1=1),2)"},
    {"ABS(A1<2)", "ABS(--(A1<2))"},
    {"SE(A1>0&B1>0,A1<2,3)", "IF(AND(A1>0,B1>0),--(A1<2),3)"},
    {"SE(!(A1>0),1,2)", "IF(NOT(A1>0),1,2)"},
    {"VERD()+FALSO()", "TRUE()+FALSE()"},
    {"VERD()", "--TRUE()"},
    {"SE(A1,1,FALSO())", "IF(A1,1,--FALSE())"},
    {"SE(VERD(),1,2)", "IF(TRUE(),1,2)"},
    {"VERD()&A1>0", "--AND(TRUE(),A1>0)"},
    // Text constants: the sheet's escape dropped, a quote doubled.
    {"SE(1>0,\\\"abc\\\",\\\"d\\\")", "IF(1>0,\"abc\",\"d\")"},
    {"SE(A1=\\\"a b\",1,0)", "IF(A1=\"a b\",1,0)"},
    {"1.50E+3+0.25", "1500+0.25"},
    // Functions whose namesakes differ.
    {"INT(A1)", "TRUNC(A1)"},
    {"MOD(A1,B1)", "A1-B1*TRUNC(A1/B1)"},
    {"MOD(A1+1,-B1)", "A1+1--B1*TRUNC((A1+1)/-B1)"},
    {"SEL(A1,10,20)", "CHOOSE(A1+1,10,20)"},
    {"SEL(A1>2,10,20)", "CHOOSE((A1>2)+1,10,20)"},
    {"VAR(A1:A9)", "VARP(A1:A9)"},
    {"EERRO(A1)", "--ISERR(A1)"},
    {"SE(EERRO(A1),0,A1)", "IF(ISERR(A1),0,A1)"},
    {"END(A1)", "--ISNA(A1)"},
    {"ERRO()", "#VALUE!"},
    {"ND()", "NA()"},
    {"ARRED(2,A1*3)", "ROUND(A1*3,2)"},
    {"ANO(A1)*2", "(YEAR(A1)-1900)*2"},
    {"DIA(\\251287)", "DAY(DATE(1987,12,25))"},
    {"MES(\\010129)", "MONTH(DATE(2029,1,1))"},
    {"CONT(A1:B2,C3)", "COUNTA(A1:B2,C3)"},
    {"MED(A1:A3)", "AVERAGE(A1:A3)"},
    {"PHP(A1,A2,A3)", "PMT(A2,A3,-A1)"},
    {"VAP(A1+1,A2,A3)", "PV(A2,A3,-(A1+1))"},
    {"VAF(A1,A2,A3)", "FV(A2,A3,-A1)"},
    {"VAT(0.1,B1:B5)", "NPV(0.1,B1:B5)"},
    {"TIR(0.1,B1:B5)", "IRR(B1:B5,0.1)"},
    {"INDIC(4,A1,B1:B5,D1:D5)", "IF(A1<B1,#VALUE!,LOOKUP(A1,B1:B5,D1:D5))"},
    {"INDIC(4,A1+1,B1:D1,B3:D3)", "IF(A1+1<B1,#VALUE!,LOOKUP(A1+1,B1:D1,B3:D3))"},
    {"SE(A1,VERD(),FALSO())", "IF(A1,--TRUE(),--FALSE())"},
    {"RAIZ(LOG(A1)+LN(A1))", "SQRT(LOG10(A1)+LN(A1))"},
    // What has no counterpart of the same meaning.
    {"QDIA(A1)", ""},
    {"QANO(A1)+1", ""},
    {"INDIC(3,A1,B1:B5,1)", ""},
    {"TIR(0.1,B1,B2,B3)", ""},
    {"SOM()", ""},
    {"ABS(A1:A3)", ""},
    {"MOD(RND(),2)", ""},
    {"INDIC(4,RND(),B1:B5,D1:D5)", ""},
};

TEST(Translate, OperatorsAndFunctions) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.native);
    const Translation t = of(c.native);
    if (c.excel.empty()) {
      EXPECT_FALSE(t.ok) << t.text;
      EXPECT_FALSE(t.why_not.empty());
    } else {
      EXPECT_TRUE(t.ok) << t.why_not;
      EXPECT_EQ(t.text, c.excel);
    }
  }
}

// What the sheet's cells hold decides where a text must count as 0: A1 to A3 and B1 to B3 hold
// numbers, A4 and A5 texts, A6 is empty.
TEST(Translate, TextsCountAsZeroWhereTheSheetHoldsThem) {
  SheetCells cells;
  for (int r = 1; r <= 3; ++r) {
    cells.set(r, 1, SheetCells::kNumber);
    cells.set(r, 2, SheetCells::kNumber);
  }
  cells.set(4, 1, SheetCells::kText);
  cells.set(5, 1, SheetCells::kText);
  cells.finish();
  struct SheetCase {
    std::string_view native;
    std::string_view excel;  // empty: no faithful translation
    bool text_result = false;
  };
  const SheetCase cases[] = {
      {"A4+1", "N(A4)+1"},
      {"A1+1", "A1+1"},
      {"A6+1", "A6+1"},
      {"-A4*2", "-N(A4)*2"},
      {"A4", "N(A4)"},
      {"A4", "A4", true},
      {"SE(A4=0,1,2)", "IF(N(A4)=0,1,2)"},
      {"SE(A4,1,2)", "IF(N(A4),1,2)"},
      {"SE(A1>0,A4,1)", "IF(A1>0,N(A4),1)"},
      {"SE(A1>0,A4,\\\"x\\\")", "IF(A1>0,A4,\"x\")", true},
      {"A4=\\\"x\\\"", "--(A4=\"x\")"},
      {"ABS(A4)", "ABS(N(A4))"},
      {"SEL(A4,1,2)", "CHOOSE(N(A4)+1,1,2)"},
      {"MED(A1:A4)", "AVERAGEA(A1:A4)"},
      {"MED(A1:A3)", "AVERAGE(A1:A3)"},
      {"MED(A6:A1)", "AVERAGEA(A6:A1)"},
      {"MIN(A1,A4)", "MINA(A1,A4)"},
      {"MAX(B1:B3,A1)", "MAX(B1:B3,A1)"},
      {"MAX(B1:B3,A1>0)", "MAX(B1:B3,--(A1>0))"},
      {"VAR(A1:A5)", "VARPA(A1:A5)"},
      {"SOM(A1:A5)", "SUM(A1:A5)"},
      {"CONT(A1:A5)", "COUNTA(A1:A5)"},
      {"A1>0&A6", "--AND(A1>0,A6<>0)"},
      {"A1>0|A4", "--OR(A1>0,N(A4)<>0)"},
      {"A1>0|A2", "--OR(A1>0,A2)"},
      {"!A6", "--NOT(A6<>0)"},
      {"INDIC(4,A4,B1:B3,A1:A3)", "IF(N(A4)<B1,#VALUE!,LOOKUP(N(A4),B1:B3,A1:A3))"},
      {"VAT(0.1,A1:A4)", ""},
      {"VAT(0.1,A1:A3)", "NPV(0.1,A1:A3)"},
      {"TIR(0.1,A1:A5)", ""},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.native);
    std::array<std::uint8_t, formula::kCodeAreaSize> code{};
    formula::Compiler cc;
    cc.EXPRQV(c.native, code);
    ASSERT_EQ(cc.DECT_ERR, 0);
    const Translation t = translate(code, &cells, c.text_result);
    if (c.excel.empty()) {
      EXPECT_FALSE(t.ok) << t.text;
    } else {
      EXPECT_TRUE(t.ok) << t.why_not;
      EXPECT_EQ(t.text, c.excel);
    }
  }
}

TEST(SheetCells, BlocksInAnyOrder) {
  SheetCells cells;
  EXPECT_EQ(cells.last_row(), 0);
  cells.set(3, 2, SheetCells::kText);
  cells.set(10, 7, SheetCells::kNumber);
  cells.set(2049, 1, SheetCells::kNumber);  // outside: nothing
  cells.finish();
  EXPECT_EQ(cells.last_row(), 10);
  EXPECT_EQ(cells.last_column(), 7);
  EXPECT_TRUE(cells.any_text(1, 1, 3, 2));
  EXPECT_TRUE(cells.any_text(3, 2, 1, 1));
  EXPECT_FALSE(cells.any_text(4, 1, 2048, 256));
  EXPECT_FALSE(cells.any_text(1, 3, 3, 256));
  EXPECT_TRUE(cells.any_number(10, 7, 10, 7));
  EXPECT_FALSE(cells.any_number(1, 1, 9, 256));
  EXPECT_EQ(cells.at(2049, 1), SheetCells::kEmpty);
}

TEST(Translate, ConstantsAndVolatileFormulas) {
  EXPECT_TRUE(of("12.5").is_constant);
  // A sign and parentheses around a number still leave a constant.
  EXPECT_TRUE(of("-(1.50)").is_constant);
  EXPECT_TRUE(of("\\251287").is_constant);
  EXPECT_FALSE(of("A1").is_constant);
  EXPECT_TRUE(of("RND()*10").is_volatile);
  EXPECT_TRUE(of("DATA()+1").is_volatile);
  EXPECT_FALSE(of("PI()").is_volatile);
  // A text constant: ISO 8859-1 to UTF-8, between double quotes.
  const std::array<std::uint8_t, 8> text = {formula::kTextOperand, 'S', 0xC3, 'O', 0xFF, 0xFF};
  // The byte 0xC3 is one character in ISO 8859-1 and becomes the two bytes C3 83 in UTF-8.
  EXPECT_EQ(translate(text).text, "\"S\xC3\x83O\"");
  // The imports' negative constant and the DIF import's call.
  const std::array<std::uint8_t, 6> minus = {formula::kNumberOperand, '5', 0xBF, 0xFF, 0xFF};
  // The sign byte 0xBF comes after the digits, so the minus is known only once the number has been
  // read.
  EXPECT_EQ(translate(minus).text, "-5");
  const std::array<std::uint8_t, 4> call = {0xC1, formula::fn::kNd, 0xFF, 0xFF};
  EXPECT_EQ(translate(call).text, "NA()");
}

TEST(Translate, DamagedCodeHasNoTranslation) {
  // An operator with nothing to work on must be refused, not read from an empty stack of operands.
  const std::array<std::uint8_t, 4> no_operand = {formula::kAdd, 0xFF, 0xFF};
  EXPECT_FALSE(translate(no_operand).ok);
  // The array stops without an end mark, so the translator has to respect the length of its input.
  const std::array<std::uint8_t, 3> no_end = {formula::kNumberOperand, '1', '2'};
  EXPECT_FALSE(translate(no_end).ok);
  const std::array<std::uint8_t, 5> bad_index = {formula::kCall, 60, 0xFF, 0xFF};
  EXPECT_FALSE(translate(bad_index).ok);
  // The row is stored low byte first: 0x01, 0x08 is 0x0801, or 2049, one past the last.
  const std::array<std::uint8_t, 9> outside = {formula::kCellOperand, 0x01, 0x08, 1, 0, 0x93, 0xFF, 0xFF};
  EXPECT_FALSE(translate(outside).ok);  // row 2049
}

TEST(Translate, OneRowPerFunctionWithItsReason) {
  const auto rows = function_mappings();
  ASSERT_EQ(rows.size(), formula::kFunctionCount);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    // The table is indexed by function number, so its rows must stay in that order. A row has an
    // empty target exactly when its form is kNone.
    EXPECT_EQ(rows[i].native, i);
    EXPECT_FALSE(rows[i].why.empty());
    EXPECT_EQ(rows[i].form == Form::kNone, rows[i].target.empty());
  }
}

TEST(Dates, CenturyWindowAndSerials) {
  EXPECT_EQ(century_year(0), 2000);
  EXPECT_EQ(century_year(29), 2029);
  EXPECT_EQ(century_year(30), 1930);
  EXPECT_EQ(century_year(99), 1999);
  struct D { const char* ddmmyy; long serial; };
  // Serial 0 stands for "not a date". The last four show a leap day in a common year, 31 April,
  // day 0 and a character that is not a digit.
  const D dates[] = {
      {"311229", 47483},  // 31 December 2029
      {"010130", 10959},  // 1 January 1930
      {"311299", 36525},  // 31 December 1999
      {"010100", 36526},  // 1 January 2000
      {"290200", 36585},  // 2000 is a leap year
      {"251287", 32136},
      {"290201", 0},      // 2001 is not
      {"310487", 0},
      {"001287", 0},
      {"25x287", 0},
  };
  for (const D& d : dates) {
    SCOPED_TRACE(d.ddmmyy);
    EXPECT_EQ(native_date_serial(reinterpret_cast<const std::uint8_t*>(d.ddmmyy)), d.serial);
  }
  // The workbook's calendar counts a 29 February 1900 that never existed, so 1 March is 61 and not
  // 60.
  EXPECT_EQ(date_serial(1900, 3, 1), 61);
  EXPECT_EQ(date_serial(1900, 2, 28), 0);  // before the day the workbook miscounts
}

}  // namespace
}  // namespace conv::xlsx
