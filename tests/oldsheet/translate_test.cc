#include "oldsheet/translate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formula/compiler.h"

namespace conv::oldsheet {
namespace {

using Code = std::vector<std::uint8_t>;

// Cell items as the compiler writes them: 03, row, column, 93.
Code cell(int row, int column) {
  // Row and column take two bytes each, low byte first. The high bytes are fixed at 0 here, so
  // this serves only places up to 255; cell(5, 1) is A5.
  return {0x03, static_cast<std::uint8_t>(row), 0x00, static_cast<std::uint8_t>(column), 0x00, 0x93};
}
// The left side is taken by value, so a chain of + extends a copy and leaves constants such as
// kEnd unchanged.
Code operator+(Code a, const Code& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// These two bytes close each code and count in code_length(). The constant must stay above kCases,
// which copies it: objects in one file are initialised in the order of their definitions.
const Code kEnd = {0xFF, 0xFF};

// The code puts operands before their operator. For @SOM(A1.A5,@PI) it holds A1, A5, 84 to join
// them into a range, 91 26 for PI, and 91 35 2 for SOM with two arguments. Not every function
// carries that count: SE with three arguments ends at 91 32. A number is 04 and its characters; 92
// marks a pair of parentheses.
struct TranslationCase {
  std::string_view old_formula;
  std::string_view text;
  Code code;  // of the translated text
};

// Every shape of the name table, every entry, nested functions, points made ranges.
const TranslationCase kCases[] = {
    {"@SOM(A1.A5,@PI)", "SOM(A1:A5,PI())", cell(1, 1) + cell(5, 1) + Code{0x84, 0x91, 26, 0x91, 35, 2} + kEnd},
    {"A1*.5", "A1*0.5", cell(1, 1) + Code{0x04, '0', '.', '5', 0x82} + kEnd},
    {"1.5", "1.5", Code{0x04, '1', '.', '5'} + kEnd},
    {"2^3", "2**3", Code{0x04, '2', 0x04, '3', 0x8D} + kEnd},
    {"@MEDIA(@SOM(A1.A3),B1)", "MED(SOM(A1:A3),B1)",
     cell(1, 1) + cell(3, 1) + Code{0x84, 0x91, 35, 1} + cell(1, 2) + Code{0x91, 20, 2} + kEnd},
    {"@NAO(A1>2)", "(!(A1>2))", cell(1, 1) + Code{0x04, '2', 0x86, 0x92, 0x90, 0x92} + kEnd},
    {"@NAO(A1)*2", "(!(A1))*2", cell(1, 1) + Code{0x92, 0x90, 0x92, 0x04, '2', 0x82} + kEnd},
    {"@OU(A1,B1:C1)", "(  A1 | B1 | C1 )", cell(1, 1) + cell(1, 2) + Code{0x8C} + cell(1, 3) + Code{0x8C, 0x92} + kEnd},
    {"@E(A1>0,B1>0)", "(  A1>0 & B1>0 )",
     cell(1, 1) + Code{0x04, '0', 0x86} + cell(1, 2) + Code{0x04, '0', 0x86, 0x8B, 0x92} + kEnd},
    // And, or and not keep their grouping among the operators of the current syntax.
    {"@E(A1>0:@OU(B1,C1))", "(  A1>0 & (  B1 | C1 ) )",
     cell(1, 1) + Code{0x04, '0', 0x86} + cell(1, 2) + cell(1, 3) + Code{0x8C, 0x92, 0x8B, 0x92} + kEnd},
    {"@E(A1,B1)+1", "(  A1 & B1 )+1", cell(1, 1) + cell(1, 2) + Code{0x8B, 0x92, 0x04, '1', 0x80} + kEnd},
    {"@SOM(A1:B1)", "SOM(A1:B1)", cell(1, 1) + cell(1, 2) + Code{0x84, 0x91, 35, 1} + kEnd},
    {"@LOCAL(A1.B3,C1)", "INDIC(3,A1:B3,C1,1)",
     Code{0x04, '3'} + cell(1, 1) + cell(3, 2) + Code{0x84} + cell(1, 3) + Code{0x04, '1', 0x91, 15} + kEnd},
    {"@SE(@E(A1>0:B1<1),@MAX(A1.A3)^2,-.5)", "SE((  A1>0 & B1<1 ),MAX(A1:A3)**2,-0.5)",
     cell(1, 1) + Code{0x04, '0', 0x86} + cell(1, 2) + Code{0x04, '1', 0x85, 0x8B, 0x92} + cell(1, 1) + cell(3, 1) +
         Code{0x84, 0x91, 19, 1, 0x04, '2', 0x8D, 0x04, '0', '.', '5', 0x8F, 0x91, 32} + kEnd},
    // No arguments.
    {"@ERRO", "ERRO()", Code{0x91, 12} + kEnd},
    {"@FALSO", "FALSO()", Code{0x91, 14} + kEnd},
    {"@ND", "ND()", Code{0x91, 24} + kEnd},
    {"@VERD+@PI", "VERD()+PI()", Code{0x91, 42, 0x91, 26, 0x80} + kEnd},
    // Calls, renamed or not.
    {"@CONT(A1.A2)", "CONT(A1:A2)", cell(1, 1) + cell(2, 1) + Code{0x84, 0x91, 6, 1} + kEnd},
    {"@MIN(1,2)-@MAX(3)", "MIN(1,2)-MAX(3)", Code{0x04, '1', 0x04, '2', 0x91, 22, 2, 0x04, '3', 0x91, 19, 1, 0x81} + kEnd},
    {"@ABS(A1)", "ABS(A1)", cell(1, 1) + Code{0x91, 0} + kEnd},
    {"@EERRO(A1)", "EERRO(A1)", cell(1, 1) + Code{0x91, 10} + kEnd},
    {"@END(A1)", "END(A1)", cell(1, 1) + Code{0x91, 11} + kEnd},
    {"@EXP(1)", "EXP(1)", Code{0x04, '1', 0x91, 13} + kEnd},
    {"@INT(1)", "INT(1)", Code{0x04, '1', 0x91, 16} + kEnd},
    {"@LN(1)", "LN(1)", Code{0x04, '1', 0x91, 17} + kEnd},
    {"@LOG10(1)", "LOG(1)", Code{0x04, '1', 0x91, 18} + kEnd},
    {"@RAIZ(4)", "RAIZ(4)", Code{0x04, '4', 0x91, 30} + kEnd},
    {"@COS(1)", "COS(1)", Code{0x04, '1', 0x91, 7} + kEnd},
    {"@SEN(1)", "SEN(1)", Code{0x04, '1', 0x91, 34} + kEnd},
    {"@TAN(1)", "TAN(1)", Code{0x04, '1', 0x91, 36} + kEnd},
    {"@ACOS(1)", "ACS(1)", Code{0x04, '1', 0x91, 1} + kEnd},
    {"@ASEN(1)", "ASN(1)", Code{0x04, '1', 0x91, 4} + kEnd},
    {"@ATAN(1)", "ATN(1)", Code{0x04, '1', 0x91, 5} + kEnd},
    {"@VAT(.1,A1.A2)", "VAT(0.1,A1:A2)",
     Code{0x04, '0', '.', '1'} + cell(1, 1) + cell(2, 1) + Code{0x84, 0x91, 41, 2} + kEnd},
    {"@SEL(1,A1,B1)", "SEL(1,A1,B1)", Code{0x04, '1'} + cell(1, 1) + cell(1, 2) + Code{0x91, 33, 3} + kEnd},
};

TEST(EXP1EXP2, TranslatedTextAndItsCode) {
  for (const TranslationCase& c : kCases) {
    SCOPED_TRACE(c.old_formula);
    Translated out;
    ASSERT_EQ(EXP1EXP2(c.old_formula, out), Translation::kDone);
    EXPECT_EQ(out.text(), c.text);
    EXPECT_EQ(out.chars[out.length], '\0');
    std::array<std::uint8_t, formula::kCodeAreaSize> code{};
    formula::Compiler cc;
    cc.EXPRQV(out.text(), code);
    EXPECT_EQ(cc.TIP_ERRO, formula::kNoError);
    EXPECT_THAT(Code(code.begin(), code.begin() + static_cast<long>(cc.code_length())),
                testing::ElementsAreArray(c.code));
  }
}

// Texts the translation leaves for the compiler to refuse.
TEST(EXP1EXP2, OddTextsPassAsTheyStand) {
  // Done means only that no unknown name was met, not that the text is a valid formula. In 1..5
  // the first point follows a digit and stays; the second follows a point and gets a 0 before it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {".5+A1.B2", "0.5+A1:B2"},  // a range outside a call
      {"a1.b2", "a1.b2"},         // a lower-case letter after the point: no range
      {"@SOM()", "SOM("},         // no argument, so no closing text
      {"@SOM(A1", "SOM(A1"},      // the text ends inside the call
      {"@SOM", "SOM("},           // nothing to skip after the name
      {"@PI(1)", "PI()(1)"},
      {".", "0."},
      {"@SOM(.,1)", "SOM(0.,1)"},  // the argument's point is the first of its text
      {"1..5", "1.0.5"},
      {"@LOCAL(A1)", "INDIC(3,A1,1)"},
  };
  for (const auto& [old_formula, text] : cases) {
    SCOPED_TRACE(old_formula);
    Translated out;
    ASSERT_EQ(EXP1EXP2(old_formula, out), Translation::kDone);
    EXPECT_EQ(out.text(), text);
  }
}

TEST(EXP1EXP2, UnknownFunctionStops) {
  // A name must match whole and in capitals: @som and @SOMA are as unknown as the empty name in @
  // or @(1). It stops the translation after good text and inside a known call too.
  for (std::string_view f : {"@LOG(A1)", "@", "@FORA", "@som(A1)", "A1+@XYZ", "@SOM(@FOO(1))", "@(1)", "@SOMA(1)"}) {
    SCOPED_TRACE(f);
    Translated out;
    EXPECT_EQ(EXP1EXP2(f, out), Translation::kUnknownFunction);
    EXPECT_LT(out.length, kTranslatedSize);
    EXPECT_EQ(out.chars[out.length], '\0');
  }
}

TEST(PSQ_TAB, ExactNamesFromTheEnd) {
  EXPECT_EQ(PSQ_TAB("SEL"), 31);
  EXPECT_EQ(PSQ_TAB("SE"), 30);
  EXPECT_EQ(PSQ_TAB("ERRO"), 1);
  EXPECT_EQ(PSQ_TAB("E"), 26);
  EXPECT_EQ(PSQ_TAB("LOG10"), 17);
  EXPECT_EQ(PSQ_TAB("FORA"), 0);
  EXPECT_EQ(PSQ_TAB("Som"), 0);
  EXPECT_EQ(PSQ_TAB(""), 0);
  // The loop starts at 1 because 0 is the answer for a name not found. It also shows that no name
  // occurs twice, since a repeated one would give the same place for both entries.
  for (std::size_t k = 1; k < kOldNames; ++k) EXPECT_EQ(PSQ_TAB(kNameTable[k].old_name), static_cast<int>(k));
}

// The search from 31 down, against every name with any byte in any of its places, shortened
// and lengthened.
TEST(PSQ_TAB, SameAsTheSearchFromTheEnd) {
  const auto from_the_end = [](std::string_view name) {
    for (int k = static_cast<int>(kOldNames) - 1; k >= 1; --k) {
      if (kNameTable[static_cast<std::size_t>(k)].old_name == name) return k;
    }
    return 0;
  };
  for (std::size_t k = 0; k < kOldNames; ++k) {
    const std::string name(kNameTable[k].old_name);
    for (std::size_t place = 0; place <= name.size(); ++place) {
      EXPECT_EQ(PSQ_TAB(name.substr(0, place)), from_the_end(name.substr(0, place)));
      for (int b = 0; b < 256; ++b) {
        std::string changed = name;
        if (place < changed.size()) {
          changed[place] = static_cast<char>(b);
        } else {
          changed += static_cast<char>(b);
        }
        EXPECT_EQ(PSQ_TAB(changed), from_the_end(changed)) << changed;
        changed += "X";
        EXPECT_EQ(PSQ_TAB(changed), from_the_end(changed)) << changed;
      }
    }
  }
}

// The longest results of 255 characters fit whole, and only the first 255 are read.
TEST(EXP1EXP2, LongestTextsFit) {
  const std::string cases[] = {
      "@E(" + std::string(252, ':'),
      "@OU(" + std::string(251, ','),
      std::string(255, '^'),
      std::string(255, '.'),
      "@E(" + std::string(126, '.') + std::string(126, ':'),
  };
  for (const std::string& f : cases) {
    SCOPED_TRACE(f);
    Translated out;
    ASSERT_EQ(EXP1EXP2(f, out), Translation::kDone);
    EXPECT_EQ(out.chars[out.length], '\0');
  }
  Translated out;
  ASSERT_EQ(EXP1EXP2("@E(" + std::string(252, ':'), out), Translation::kDone);
  // Each colon becomes & with a space on either side: 252 x 3 = 756 of the 760 characters.
  EXPECT_EQ(out.length, 3 + 252 * 3 + 1);
  // @LOG would stop the translation if it were read, but it starts at character 256. The length of
  // 255 also shows that a reused result starts afresh after the 760 characters before.
  ASSERT_EQ(EXP1EXP2(std::string(255, '1') + "@LOG(1)", out), Translation::kDone);
  EXPECT_EQ(out.length, 255u);

  // Texts of 255 characters made of the characters that make the translation grow.
  std::mt19937 random(7);
  const std::string_view pieces[] = {"@E(", "@OU(", "@LOCAL(", "@SOM(", "@PI", "@ND", ":", ",", ")", "(", ".", "^",
                                     "1", "A"};
  // The generator has a fixed seed, so a failing text comes up again on the next run.
  for (int i = 0; i < 3000; ++i) {
    std::string f;
    while (f.size() < kMaxOldFormula) f += pieces[random() % std::size(pieces)];
    // The last piece may run past 255 characters and is cut, perhaps inside a name, as @LOC from
    // @LOCAL(. An unknown function is therefore an accepted result, and only kTooLong fails.
    f.resize(kMaxOldFormula);
    ASSERT_NE(EXP1EXP2(f, out), Translation::kTooLong) << f;
  }
}

}  // namespace
}  // namespace conv::oldsheet
