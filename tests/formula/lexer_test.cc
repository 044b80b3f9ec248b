#include "formula/lexer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formula/compiler.h"
#include "formula/function_table.h"

namespace conv::formula {
namespace {

// The symbols of a text up to and including the first end symbol.
std::vector<int> symbols(std::string_view text) {
  Compiler cc;
  cc.begin(text);
  std::vector<int> out;
  // The bound of 100 makes a text whose end symbol is missed fail the comparison instead of
  // looping for good.
  for (int i = 0; i < 100; ++i) {
    cc.ANALEX();
    out.push_back(cc.T_SIMB);
    if (cc.T_SIMB == sym::kEnd) break;
  }
  return out;
}

TEST(ANALEX, Symbols) {
  struct SymbolCase {
    std::string_view text;
    std::vector<int> kinds;
  };
  // Two-character symbols win when their characters touch: *** gives 34 and then 2, while * *
  // gives 2 twice. There is no symbol for <> or =>, which come out as two. A name counts as a
  // function name, 31, when the parenthesis follows at once; with a blank between it stays a plain
  // name, 28.
  const SymbolCase cases[] = {
      {"+-*/>< =:,()\";&|!\\[].", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24, 23, 25, 15, 16, 17, 18, 33}},
      {"\x0E", {14, 33}},
      {">= <= != **", {19, 21, 22, 34, 33}},
      {"2<>3", {29, 5, 4, 29, 33}},
      {"2 ** 3", {29, 34, 29, 33}},
      {"2**3", {29, 34, 29, 33}},
      {"2* *3", {29, 2, 2, 29, 33}},
      {"! =", {25, 6, 33}},
      {"=>", {6, 4, 33}},
      {"***", {34, 2, 33}},
      {"SOM(", {31, 9, 33}},
      {"SOM (", {28, 9, 33}},
      {"A1B2C", {28, 33}},
      {"1A", {29, 28, 33}},
      {".5", {18, 29, 33}},
      {"\t#", {255, 255, 33}},
      {"\x80\xFF", {255, 255, 33}},
      {"", {33}},
      {"   ", {33}},
  };
  for (const SymbolCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(symbols(c.text), testing::ElementsAreArray(c.kinds));
  }
}

TEST(ANALEX, FunctionNameLeavesTheParenthesisInCar) {
  Compiler cc;
  cc.begin("abs(1)");
  cc.ANALEX();
  EXPECT_EQ(cc.T_SIMB, sym::kFunctionName);
  EXPECT_EQ(cc.CAR, '(');
  EXPECT_EQ(cc.symbol_text(), "abs");
  EXPECT_EQ(cc.PLIN, 4u);
}

TEST(ANALEX, LongNamesAndDigitStrings) {
  Compiler cc;
  cc.begin("ABCDEFGHIJKLMNOP 1234567890123456789012345 x");
  cc.ANALEX();
  EXPECT_EQ(cc.T_SIMB, sym::kName);
  EXPECT_EQ(cc.TAM_SIM, 10u);  // read to its end, ten kept
  EXPECT_EQ(std::string(cc.SIMBOLO.begin(), cc.SIMBOLO.end()), "ABCDEFGHIJ        ");
  cc.ANALEX();
  EXPECT_EQ(cc.T_SIMB, sym::kDigits);
  EXPECT_EQ(cc.TAM_SIM, 25u);  // all counted, eighteen kept
  EXPECT_EQ(std::string(cc.SIMBOLO.begin(), cc.SIMBOLO.end()), "123456789012345678");
  cc.ANALEX();
  EXPECT_EQ(cc.T_SIMB, sym::kName);
  // The digits before filled all eighteen places, so the blanks show that the field is cleared
  // before the next symbol.
  EXPECT_EQ(std::string(cc.SIMBOLO.begin(), cc.SIMBOLO.end()), "x                 ");
}

// After the NUL every symbol is the end, and nothing past the text is read.
TEST(PEGA_CH, StopsAtTheEnd) {
  // The literal is split because \02 would be read as one octal escape; the length 3 keeps the NUL
  // inside the string.
  const std::string text("1\0" "2", 3);
  Compiler cc;
  cc.begin(std::string_view(text).substr(0, 1));
  for (int i = 0; i < 5; ++i) cc.ANALEX();
  EXPECT_EQ(cc.T_SIMB, sym::kEnd);
  EXPECT_EQ(cc.CAR, 0);
  EXPECT_EQ(cc.EFONTE, 1u);
  // Two fetches for the digit and the NUL, then one for each of the four further calls, while
  // EFONTE stays at the text's length.
  EXPECT_EQ(cc.PLIN, 6u);  // every fetch counts
  cc.begin(text);
  cc.ANALEX();
  cc.ANALEX();
  EXPECT_EQ(cc.T_SIMB, sym::kEnd);  // the embedded NUL ends the text
  cc.ANALEX();
  EXPECT_EQ(cc.T_SIMB, sym::kEnd);
  EXPECT_EQ(cc.EFONTE, 1u);
}

TEST(CVCEL, References) {
  struct RefCase {
    std::string_view text;
    int result;
    int row;
    int column;
  };
  // Up to four digits count, leading zeros included, so B0002 passes and A00001 does not. A letter
  // or sign after the digits is ignored, as in A1B. Columns end at IV, 256, and rows at 2048.
  const RefCase cases[] = {
      {"a1", 0, 1, 1},       {"A1", 0, 1, 1},        {"A01", 0, 1, 1},
      {"IV2048", 0, 2048, 256}, {"iv2048", 0, 2048, 256}, {"Z9", 0, 9, 26},
      {"AA10", 0, 10, 27},   {"A1B", 0, 1, 1},       {"B0002+", 0, 2, 2},
      {"A00001", 1, 0, 0},   // five digits
      {"IW1", 1, 0, 0},      {"A0", 1, 0, 0},        {"A2049", 1, 0, 0},
      {"ABC1", 1, 0, 0},     {"ABCDE1", 1, 0, 0},    {"A12345", 1, 0, 0},
      {"A", 1, 0, 0},        {"1", 1, 0, 0},         {"", 1, 0, 0},
      {"ZZ1", 1, 0, 0},      {"A 1", 1, 0, 0},
  };
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.text);
    int row = -1;
    int column = -1;
    ASSERT_EQ(CVCEL(c.text, row, column), c.result);
    if (c.result == 0) {
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(column, c.column);
    }
  }
}

TEST(CVCEL, ReadsNoFurtherThanItsText) {
  const std::string text = "A12";
  int row = 0;
  int column = 0;
  EXPECT_EQ(CVCEL(std::string_view(text).substr(0, 2), row, column), 0);
  EXPECT_EQ(row, 1);
}

// Base 26 with A as 1: IV is 9 x 26 + 22 = 256 and ZZ is 26 x 26 + 26 = 702, so the sheet's limit
// of 256 is not applied here. Zero stands for a text that is no column.
TEST(CVNUM, Columns) {
  EXPECT_EQ(CVNUM("A"), 1);
  EXPECT_EQ(CVNUM("z"), 26);
  EXPECT_EQ(CVNUM("AA"), 27);
  EXPECT_EQ(CVNUM("Iv"), 256);
  EXPECT_EQ(CVNUM("ZZ"), 702);
  EXPECT_EQ(CVNUM(""), 0);
  EXPECT_EQ(CVNUM("ABC"), 0);
  EXPECT_EQ(CVNUM("A1"), 0);
}

TEST(VERIF_DA, Dates) {
  struct DateCase {
    std::string_view digits;
    bool valid;
  };
  // Day, month and year, two digits each. Year 00 counts as a common year, so 290200 is refused
  // while 290204 passes.
  const DateCase cases[] = {
      {"251287", true},  {"290204", true},  {"290200", false}, {"290201", false},
      {"310487", false}, {"300487", true},  {"000187", false}, {"311287", true},
      {"320187", false}, {"011387", false}, {"010087", false}, {"280299", true},
      {"29029", false},  {"2902044", false}, {"2a0204", false},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(VERIF_DA(c.digits), c.valid);
  }
}

TEST(NDIA, DaysOfMonth) {
  EXPECT_EQ(NDIA(1, 87), 31);
  EXPECT_EQ(NDIA(4, 87), 30);
  EXPECT_EQ(NDIA(2, 87), 28);
  EXPECT_EQ(NDIA(2, 88), 29);
  EXPECT_EQ(NDIA(2, 0), 28);
  EXPECT_EQ(NDIA(13, 88), 0);
}

TEST(EASCII, TextConstantCharacters) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // Both ends of the two ranges are included: 7F is in, 80 to 9F and FF are out.
    const bool expected = (c >= 0x20 && c <= 0x7F) || (c >= 0xA0 && c <= 0xFE);
    EXPECT_EQ(EASCII(static_cast<std::uint8_t>(c)), expected);
  }
}

TEST(PESFRES, EveryLanguageFunctionInAnyCase) {
  for (std::size_t i = 0; i < kLanguageFunctions; ++i) {
    const std::string name(TFP[i].text_name());
    SCOPED_TRACE(name);
    std::string lower = name;
    for (char& ch : lower) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    }
    std::string mixed = name;
    mixed[0] = lower[0];
    for (const std::string& n : {name, lower, mixed}) {
      int index = -1;
      EXPECT_TRUE(PESFRES(n, index)) << n;
      EXPECT_EQ(index, static_cast<int>(i)) << n;
    }
  }
}

TEST(PESFRES, NamesNotFound) {
  // @DAY and @HLOO are in the table, yet this lookup must not find them. Neither a prefix such as
  // S nor a longer word such as SOMA may match SOM.
  for (std::string_view n : {"SOMA", "S", "SEM", "ZZZ", "AAA", "@DATE", "@DAY", "@HLOO", "A1", "SE1", "", "     "}) {
    SCOPED_TRACE(n);
    int index = -1;
    EXPECT_FALSE(PESFRES(n, index));
  }
}

// The search by halves with COMPARA_, as the table is searched by definition.
bool search_by_halves(std::string_view symbol, int& index) {
  int low = 0, high = static_cast<int>(kLanguageFunctions) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    switch (COMPARA_(symbol, TFP[static_cast<std::size_t>(mid)].padded_name())) {
      case Order::kEqual: index = mid; return true;
      case Order::kSymbolGreater: low = mid + 1; break;
      case Order::kSymbolSmaller: high = mid - 1; break;
    }
  }
  return false;
}

// PESFRES finds what the search by halves finds: for every name with every byte in each of
// its places, for its shorter and longer forms, and for pseudo-random symbols of letters,
// digits, blanks and any byte.
TEST(PESFRES, SameAsTheSearchByHalves) {
  std::vector<std::string> symbols = {"", " ", "     ", "A", "Z", "ZZZZZ", "@HLOO", "@DAY "};
  for (std::size_t i = 0; i < kFunctionCount; ++i) {
    const std::string name(TFP[i].padded_name());
    for (std::size_t place = 0; place <= name.size(); ++place) {
      for (int b = 0; b < 256; ++b) {
        std::string s = name;
        if (place < s.size()) {
          s[place] = static_cast<char>(b);
        } else {
          s += static_cast<char>(b);
        }
        symbols.push_back(s);
        symbols.push_back(s.substr(0, place));
      }
    }
  }
  std::uint32_t state = 12345;
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 @\x7f\x80\xe9";
  for (int i = 0; i < 200000; ++i) {
    std::string s;
    state = state * 1103515245u + 12345u;
    const std::size_t length = (state >> 16) % 8;
    for (std::size_t k = 0; k < length; ++k) {
      state = state * 1103515245u + 12345u;
      s += alphabet[(state >> 16) % (sizeof alphabet - 1)];
    }
    symbols.push_back(s);
  }
  for (const std::string& s : symbols) {
    int expected_index = -1, index = -1;
    const bool expected = search_by_halves(s, expected_index);
    ASSERT_EQ(PESFRES(s, index), expected) << "[" << s << "]";
    if (expected) {
      ASSERT_EQ(index, expected_index) << "[" << s << "]";
    }
  }
}

TEST(COMPARA_, FoldsTheSymbolOnly) {
  EXPECT_EQ(COMPARA_("som  ", "SOM  "), Order::kEqual);
  EXPECT_EQ(COMPARA_("SOM  ", "som  "), Order::kSymbolSmaller);  // the table is upper case
  EXPECT_EQ(COMPARA_("SE   ", "SEL  "), Order::kSymbolSmaller);  // the blank sorts first
  EXPECT_EQ(COMPARA_("sen  ", "SEL  "), Order::kSymbolGreater);
  EXPECT_EQ(COMPARA_("SE1  ", "SE   "), Order::kSymbolGreater);
}

TEST(Compiler, PesfresSetsFlag) {
  Compiler cc;
  cc.begin("Verd(");
  cc.ANALEX();
  EXPECT_EQ(cc.PESFRES(), 42);
  EXPECT_TRUE(cc.FLAG);
  // One compiler serves both texts, so the failed lookup has to clear the FLAG that the good one
  // set.
  cc.begin("Verdade(");
  cc.ANALEX();
  EXPECT_EQ(cc.PESFRES(), -1);
  EXPECT_FALSE(cc.FLAG);
}

}  // namespace
}  // namespace conv::formula
