#include "oldsheet/direct.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formula/code.h"
#include "formula/compiler.h"
#include "oldsheet/cell.h"
#include "oldsheet/translate.h"

namespace conv::oldsheet {
namespace {

using Code = std::vector<std::uint8_t>;

// The long way: the translation compiled. Empty when either refuses.
Code translated_and_compiled(std::string_view formula) {
  Translated t;
  if (EXP1EXP2(formula, t) != Translation::kDone) return {};
  std::array<std::uint8_t, formula::kCodeAreaSize> code{};
  formula::Compiler cc;
  cc.EXPRQV(t.text(), code);
  if (cc.DECT_ERR != 0) return {};
  return Code(code.begin(), code.begin() + static_cast<long>(cc.code_length()));
}

// The pass's code, empty when it leaves the formula to the long way. Checks that it writes
// nothing then, and nothing past its code otherwise.
Code direct(std::string_view formula) {
  std::array<std::uint8_t, formula::kCodeAreaSize> code;
  code.fill(0xAA);
  const std::size_t n = one_pass_code(formula, code.data());
  for (std::size_t i = n; i < code.size(); ++i) {
    if (code[i] != 0xAA) {
      ADD_FAILURE() << "written past the code at " << i << ": [" << formula << "]";
      break;
    }
  }
  return Code(code.begin(), code.begin() + static_cast<long>(n));
}

// What the pass makes is what the long way makes; true when the pass made it.
bool check(std::string_view formula) {
  const Code made = direct(formula);
  if (made.empty()) return false;
  EXPECT_EQ(made, translated_and_compiled(formula)) << "[" << formula << "]";
  return true;
}

// Formulas of the kinds sheets hold: the pass makes them all.
TEST(DirectCode, MakesTheCommonFormulas) {
  const char* const formulas[] = {
      "@SOM(A1.A20)*1.5+B2^2", "@SE(A1>0,@MEDIA(B1.B20),-.5)", "(A1+B1+C1)/3-@ABS(D1)",
      "@E(A1>0,@OU(B1<1,C1=2))", "@MAX(A1.D10)-@MIN(A1.D10)", "@RAIZ(A1^2+B1^2)*.25",
      "@LOCAL(A1.B30,C1)+@INT(D2/7)", "A1*1.08+B1*0.92-C1", "A1", "-A1", "+.5", "1.5E-3", "12e+04",
      "0.000", "007.50", "@PI", "@ERRO+@VERD*@FALSO-@ND", "@NAO(A1>2)", "@NAO(A1)*2", "@E(A1>0:B1<1)",
      "@E(A1.B1)", "@OU(A1,B1,C1,D1)", "@E(A1)", "@SOM(A1:B1)", "@SOM(1.A1)", "@SOM(A1+1:B2,C3)",
      "@CONT(A1.A2,B1.B2,C1)", "@SEL(1,A1,B1)", "@VAT(.1,A1.A2)", "@SE(A1<=1,2,3)", "A1>=B1",
      "2**3", "2^3^4", "-2^2", "@LOG10(100)", "@ACOS(.5)+@ASEN(.5)+@ATAN(1)",
      "@EERRO(A1)", "@END(A1)", "@LN(@EXP(1))", "@SOM(@E(A1,B1),C1)", "@SOM(@E(A1,B1):C1)",
      "((((((((((1))))))))))", "@SOM(A1,A2,A3,A4,A5,A6,A7,A8,A9,A10)", "IV2048+a1+Ab12", "A1B2",
      "@MAX(1.E5)",
  };
  for (const char* f : formulas) EXPECT_TRUE(check(f)) << "[" << f << "]";
}

// Formulas that the translation or the compiler refuses, or that the pass does not know: the
// long way decides them.
TEST(DirectCode, LeavesTheRestToTheLongWay) {
  const char* const formulas[] = {
      "@SOM()", "@SOM()+1", "@SOM(A1,)", "@SOM(,A1)", "@SOM", "@SOM+A1", "@SOM.5", "@PI(1)", "@PI.5",
      "@E()", "@NAO()", "@NAO(A1,B1)", "@NAO(A1:B1)", "@LOCAL(A1)", "@LOCAL(A1,B1,C1)", "@LOCAL()",
      "@ABS(A1,B1)", "@SE(1,2)", "@XYZ(1)", "@som(A1)", "@", "@(A1)", "@FORA(1)",
      "A1.5", "AB.5", "A1.b2", "A1.B2", "(A1.B2)", "@NAO(A1.B2)", "1.", "1.+2", ".A1", "(.A1)", "@SOM(.A1)",
      "1E", "1E+", "1EA", "1E.5", "1E5.5", "0.1234567890123456789", "1234567890123456789",
      "1E64", "000E-63", "2^-1", "1--2", "1+-2", "2*-3", "2/+3", "--1", "1<>2", "1<2<3", "A1==1",
      "2*^3", "2^*3", "2***3", "A1@PI", "2@PI", "2A1", "2(3)", "A1(2)", "SOM(A1)", "A1,B1", "A1:B1",
      "(((((((((((1)))))))))))", "@SOM(A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11)", "A1234567", "A0",
      "A2049", "IW1", "ABC1", "A12345", "\\\"texto\"", "\\01/02/03", "!A1", "A1&B1", "A1|B1",
      "A1;B1", "A1$", "A1\x80", "1.E5", "",
  };
  for (const char* f : formulas) EXPECT_FALSE(check(f)) << "[" << f << "]";
  EXPECT_FALSE(check(std::string_view("A1\0+1", 5)));
  EXPECT_FALSE(check(std::string(81, '1')));
  EXPECT_TRUE(check(std::string(18, '1')));
}

// Every name of up to 5 characters of letters and digits that matter to a reference, alone
// and as the second corner of a range.
TEST(DirectCode, CellReferences) {
  const std::string alphabet = "AIVWZaz01249";
  std::vector<std::string> names = {""};
  int made = 0;
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& n : names) {
      for (const char c : alphabet) longer.push_back(n + c);
    }
    names = std::move(longer);
    for (const std::string& n : names) {
      made += check(n) ? 1 : 0;
      if (length <= 4) {
        std::string range = "@SOM(A1.";
        range += n;
        check(range += ")");
      }
    }
  }
  for (const char* n : {"AB1234", "A12345", "IV2048", "AA0001", "Z99999"}) check(n);
  EXPECT_GT(made, 1000);
}

// Formulas of the old syntax from its grammar, then with characters put in, taken out and
// changed: where the pass makes a formula, it makes what the long way makes; and it makes most
// of those that the long way takes from the grammar.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <std::size_t N>
  const char* pick(const char* const (&options)[N]) { return options[below(N)]; }

  std::string cell() {
    static const char* const columns[] = {"A", "B", "C", "Z", "AA", "IV", "b", "Ab", "IW", "ABC"};
    static const char* const rows[] = {"1", "2", "9", "10", "99", "2048", "2049", "0", "01", "12345"};
    std::string c = pick(columns);
    return c += pick(rows);
  }

  std::string digits(std::size_t lo, std::size_t hi) {
    std::string d;
    for (std::size_t k = lo + below(hi - lo + 1); k > 0; --k) d += static_cast<char>('0' + below(10));
    return d;
  }

  std::string number() {
    switch (below(6)) {
      case 0: case 1: return digits(1, 4);
      case 2: return digits(1, 19).append(".").append(digits(0, 19));
      case 3: return std::string(".").append(digits(1, 6));
      case 4: return digits(1, 3).append(pick({"E", "e"})).append(pick({"", "+", "-"})).append(digits(0, 3));
      default: return std::string(below(4), '0').append(digits(1, 3)).append(".").append(digits(1, 3)).append("E-").append(digits(2, 2));
    }
  }

  std::string operand(int depth) {
    const std::size_t r = below(100);
    if (depth > 3 || r < 30) return cell();
    if (r < 52) return number();
    if (r < 62) {
      std::string group = "(";
      group += expression(depth + 1);
      return group += ")";
    }
    static const char* const names[] = {"SOM", "MEDIA", "MAX", "MIN", "CONT", "ABS", "INT", "RAIZ", "LOG10",
                                        "SE", "SEL", "VAT", "E", "OU", "NAO", "LOCAL", "PI", "ERRO", "ND",
                                        "EXP", "LN", "COS", "ACOS", "som", "XX"};
    std::string call = "@";
    call += pick(names);
    if (below(10) == 0) return call;
    std::string args;
    const std::size_t count = below(5);
    for (std::size_t k = 0; k < count; ++k) {
      if (k > 0) args += below(8) == 0 ? ":" : ",";
      if (below(4) == 0) {
        args += cell();
        args += pick({".", ":", ".."});
        args += cell();
      } else {
        args += expression(depth + 1);
      }
    }
    call += "(";
    call += args;
    return call += below(20) == 0 ? "" : ")";
  }

  std::string expression(int depth) {
    static const char* const operators[] = {"+", "-", "*", "/", "^", "**", "+", "-", "*", "<", ">", "=", "<=", ">=", "<>"};
    std::string e = pick({"", "", "", "", "-", "+"});
    e += operand(depth);
    for (std::size_t k = below(4); k > 0; --k) {
      e += pick(operators);
      e += operand(depth);
    }
    return e;
  }

  std::string mutated(std::string text) {
    static const char noise[] = "+-*/^<>=:,().@E0159AZa \"\\!&|;$\x80";
    for (std::size_t k = 1 + below(3); k > 0; --k) {
      const std::size_t at = below(text.size() + 1);
      const char c = noise[below(sizeof noise - 1)];
      switch (below(3)) {
        case 0: text.insert(text.begin() + static_cast<long>(at), c); break;
        case 1: if (!text.empty()) text.erase(std::min(at, text.size() - 1), 1); break;
        default: if (!text.empty()) text[std::min(at, text.size() - 1)] = c; break;
      }
    }
    return text;
  }

 private:
  std::uint64_t state_;
};

TEST(DirectCode, SameAsTheLongWay) {
  Generator g(0x5DEECE66Du);
  int taken = 0, made = 0;
  for (int i = 0; i < 300000; ++i) {
    std::string f = g.expression(0);
    if (i % 3 == 2) f = g.mutated(f);
    if (f.size() > kOldFormulaSize) f.resize(kOldFormulaSize);
    const bool by_pass = check(f);
    if (i % 3 != 2 && !translated_and_compiled(f).empty()) {
      ++taken;
      made += by_pass ? 1 : 0;
    }
  }
  EXPECT_GT(taken, 20000);
  EXPECT_GT(made, taken * 9 / 10) << made << " of " << taken;
}

}  // namespace
}  // namespace conv::oldsheet
