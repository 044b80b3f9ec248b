#include "xlsx_import/formula_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/code.h"
#include "formula/compiler.h"
#include "formula/function_table.h"
#include "xlsx/xlsx_formula.h"

namespace conv::xlsx_import {
namespace {

std::vector<std::uint8_t> compiled(const std::string& text) {
  std::vector<std::uint8_t> code(formula::kCodeAreaSize, 0);
  formula::Compiler cc;
  cc.EXPRQV(text, code);
  if (cc.DECT_ERR != 0) return {};
  code.resize(cc.code_length());
  return code;
}

struct Case {
  std::string_view workbook;
  std::string_view native;  // empty: no faithful native form
};

const Case kCases[] = {
    {"SUM(A1:B2,C3)", "SOM(A1:B2,C3)"},
    {"$A$1+B$2*$C3", "A1+B2*C3"},
    {"IF(A1>0,1,2)", "SE(A1>0,1,2)"},
    {"IF(A1,2)", "SE(A1,2,FALSO())"},
    {"ROUND(A1,2)", "ARRED(2,A1)"},
    {"TRUNC(A1)", "INT(A1)"},
    {"TRUNC(A1,0)", "INT(A1)"},
    {"TRUNC(A1,2)", ""},
    {"CHOOSE(A1+1,2,3)", "SEL(A1,2,3)"},
    {"CHOOSE(2,B1,C1)", "SEL(1,B1,C1)"},
    {"CHOOSE(A1*2,B1,C1)", "SEL(A1*2-1,B1,C1)"},
    {"VARP(A1:A9)", "VAR(A1:A9)"},
    {"_xlfn.VAR.P(A1:A9)", "VAR(A1:A9)"},
    {"VAR(A1:A9)", ""},
    {"ISERR(A1)", "EERRO(A1)"},
    {"AVERAGEA(A1:A3)", "MED(A1:A3)"},
    {"YEAR(A1)-1900", "ANO(A1)"},
    {"YEAR(A1)", "(ANO(A1)+1900)"},
    {"A1-B1*TRUNC(A1/B1)", "MOD(A1,B1)"},
    {"MOD(A1,B1)", ""},
    {"PMT(B1,C1,-A1)", "PHP(A1,B1,C1)"},
    {"PMT(B1,C1,A1+1)", "PHP(-(A1+1),B1,C1)"},
    {"IRR(A1:A5)", "TIR(0.1,A1:A5)"},
    {"LOOKUP(A1,B1:B5,C1:C5)", "INDIC(4,A1,B1:B5,C1:C5)"},
    {"AND(A1>1,B1,OR(C1,D1))", "A1>1&B1&(C1|D1)"},
    {"NOT(A1>2)", "!A1>2"},
    {"A1<>B1", "A1!=B1"},
    {"2^-1", "2**(-1)"},
    {"-2^2", "-2**2"},
    {"-(2^2)", "-(2**2)"},
    {"2^3^2", "2**3**2"},
    {"2^(3^2)", "2**(3**2)"},
    {"1+-2", "1+(-2)"},
    {"2*-A1", "2*(-A1)"},
    {"--A1", "A1"},  // the export writes a logical result as its number so
    {"(A1+B1)*C1", "(A1+B1)*C1"},
    {"A1-(B1-C1)", "A1-(B1-C1)"},
    {"(A1<B1)<C1", "(A1<B1)<C1"},
    {"A1%", "(A1/100)"},
    {".5+5.", "0.5+5"},
    {"1e-5", "1E-5"},
    // The export's form of a reference given to AND, OR and NOT.
    {"OR(A1,B1<>0,N(C1)<>0)", "A1|B1|C1"},
    {"NOT(N(A4)<>0)", "!A4"},
    {"AND(A1>0,B1<>0)", "A1>0&B1"},
    {"B1<>0", "B1!=0"},
    {"OR(A1,B1<>1)", "A1|B1!=1"},
    // Gnumeric's spelling of 0.01, 0.1 and 7.9: the nearest 16-digit decimal.
    {"PMT(0.0099999999999999999998,12,A1)", "PHP(-A1,0.01,12)"},
    {"0.100000000000000000001*A1", "0.1*A1"},
    {"TRUNC(7.90000000000000000009,0)", "INT(7.9)"},
    {"12345678901234567", "12345678901234570"},
    {"TRUE", "VERD()"},
    {"#N/A", "ND()"},
    {"#DIV/0!", "ERRO()"},
    {"IF(A1,\"sim\",\"n\xC3\xA3o\")", "SE(A1,\\\"sim\",\\\"n\xE3o\")"},
    {"DATE(1989,12,25)", "\\251289"},
    {"DATE(2030,1,1)", ""},
    {"TODAY()", "DATA()"},
    {"\"abcdefghijk\"", ""},
    {"\"a\"\"b\"", ""},
    {"A1&B1", ""},
    {"Sheet2!A1", ""},
    {"'My sheet'!A1", ""},
    {"rate*2", ""},
    {"{1,2}", ""},
    {"SUM(A:A)", ""},
    {"SUM(1:1)", ""},
    {"IW1", ""},
    {"A2049", ""},
    {"ABS(A1:A3)", ""},
    {"SUM(1,2,3,4,5,6,7,8,9,10,11)", ""},
    {"VLOOKUP(A1,B1:C5,2)", ""},
    {"IF(A1,,2)", ""},
    {"SUM(A1", ""},
    {"A1 B1", ""},
};

TEST(TranslateFormula, NativeTextOrNone) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.workbook));
    const NativeFormula f = translate_formula(c.workbook);
    if (c.native.empty()) {
      EXPECT_FALSE(f.ok) << f.text;
      EXPECT_FALSE(f.why_not.empty());
    } else {
      ASSERT_TRUE(f.ok) << f.why_not;
      EXPECT_EQ(f.text, c.native);
      EXPECT_FALSE(compiled(f.text).empty()) << "does not compile";
    }
  }
}

TEST(TranslateFormula, SharedFormulaMovesRelativeReferences) {
  EXPECT_EQ(translate_formula("A1+$B$1+C$1+$D1", 2, 1).text, "B3+B1+D1+D3");
  EXPECT_FALSE(translate_formula("A1", -1, 0).ok);
}

TEST(TranslateFormula, DeepNestingIsRefusedNotOverflowed) {
  std::string deep(100000, '(');
  deep += "1";
  deep += std::string(100000, ')');
  EXPECT_FALSE(translate_formula(deep).ok);
  std::string minus(100000, '-');
  minus += "1";
  EXPECT_FALSE(translate_formula(minus).ok);
}

TEST(InverseTable, EveryRowNamesANativeFunctionOrSaysWhyNot) {
  for (const InverseRow& r : inverse_table()) {
    SCOPED_TRACE(std::string(r.name));
    EXPECT_FALSE(r.why.empty());
    EXPECT_EQ(inverse_row(r.name), &r);
    if (r.form == Form::kNone || r.form == Form::kValue) continue;  // N(x) is x itself
    bool found = false;
    for (std::size_t i = 0; i < formula::kLanguageFunctions; ++i) {
      found = found || formula::TFP[i].text_name() == r.native;
    }
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(inverse_row("_xlfn.var.p"), inverse_row("VAR.P"));
  EXPECT_EQ(inverse_row("VLOOKUP"), nullptr);
}

// Native formula -> the export's workbook text -> back: the same code. The kinds that differ
// are listed with their reason.
TEST(TranslateFormula, ExportTextComesBackAsTheSameCode) {
  const std::vector<std::string> same = {
      "ABS(A1)", "ACS(A1)", "ANO(A1)", "ARRED(2,A1)", "ASN(A1)", "ATN(A1)", "CONT(A1:B3,C1)", "COS(A1)",
      "DATA()", "DIA(A1)", "EERRO(A1)", "END(A1)", "ERRO()", "EXP(A1)", "FALSO()", "INDIC(4,A1,B1:B5,C1:C5)",
      "INT(A1)", "LN(A1)", "LOG(A1)", "MAX(A1:A3,2)", "MED(A1:A3)", "MES(A1)", "MIN(A1,B1)", "MOD(A1,B1)",
      "ND()", "PHP(A1,B1,C1)", "PI()", "RAIZ(A1)", "RND()", "SE(A1>1,2,3)", "SEL(A1,1,2,3)", "SEN(A1)",
      "SOM(A1:A9)", "TAN(A1)", "TIR(0.1,A1:A5)", "VAF(A1,B1,C1)", "VAP(A1,B1,C1)", "VAR(A1:A9)",
      "VAT(0.1,A1:A5)", "VERD()", "A1+B1*C1", "(A1+B1)*C1", "A1-(B1-C1)", "-A1+2", "-2**2",
      "A1**B1**C1", "A1&B1|C1", "A1&(B1|C1)", "!A1>2", "A1!=B1", "A1>=2", "A1<=2", "\\\"texto\"",
      "\\251289", "12.5", "1+2*3-4/5"};
  for (const std::string& native : same) {
    SCOPED_TRACE(native);
    const std::vector<std::uint8_t> code = compiled(native);
    ASSERT_FALSE(code.empty());
    const xlsx::Translation out = xlsx::translate(code);
    ASSERT_TRUE(out.ok) << out.why_not;
    const NativeFormula back = translate_formula(out.text);
    ASSERT_TRUE(back.ok) << out.text << ": " << back.why_not;
    EXPECT_THAT(compiled(back.text), testing::ElementsAreArray(code)) << out.text << " -> " << back.text;
  }
  // Parentheses that change nothing are not written by the export, so they do not come back.
  const struct {
    std::string native, back;
  } differ[] = {
      {"(A1+B1)", "A1+B1"},
      {"!(A1>2)", "!A1>2"},
      {"+A1", "A1"},
      {"1E5", "1E+05"},  // the export writes the shortest text of the double
  };
  // The export's forms for release 1's way of reading labels and logical values come back as the
  // native ones: N(x) is x, MINA and friends the list functions, the guarded lookup INDIC.
  const struct {
    std::string excel, native;
  } forms[] = {
      {"N(A4)+1", "A4+1"},
      {"MINA(A1:A4)+MAXA(A1,A4)", "MIN(A1:A4)+MAX(A1,A4)"},
      {"AVERAGEA(A1:A4)*VARPA(A1:A4)", "MED(A1:A4)*VAR(A1:A4)"},
      {"--(A1>0)", "A1>0"},
      {"IF(N(A4)<B1,#VALUE!,LOOKUP(N(A4),B1:B3,A1:A3))", "INDIC(4,A4,B1:B3,A1:A3)"},
      {"IF(A1<B2,#VALUE!,LOOKUP(A1,B1:B3,A1:A3))", "SE(A1<B2,ERRO(),INDIC(4,A1,B1:B3,A1:A3))"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.excel);
    const NativeFormula back = translate_formula(f.excel);
    ASSERT_TRUE(back.ok) << back.why_not;
    EXPECT_EQ(back.text, f.native);
  }
  for (const auto& d : differ) {
    SCOPED_TRACE(d.native);
    const xlsx::Translation out = xlsx::translate(compiled(d.native));
    ASSERT_TRUE(out.ok);
    const NativeFormula back = translate_formula(out.text);
    ASSERT_TRUE(back.ok) << back.why_not;
    EXPECT_EQ(back.text, d.back);
  }
}

}  // namespace
}  // namespace conv::xlsx_import
