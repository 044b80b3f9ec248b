#include "formula/decompiler.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formula/code.h"
#include "formula/compiler.h"
#include "formula/function_table.h"
#include "support/fixtures.h"

namespace conv::formula {
namespace {

using test::Bytes;

// Annotated hex with '...' for a run of characters.
Bytes hex(std::string_view text) {
  // Single quotes in the rows become the double quotes handed to parse_hex. A double quote within
  // a constant is given as its byte instead, as in 05 41 22 42.
  std::string t(text);
  std::replace(t.begin(), t.end(), '\'', '"');
  return test::parse_hex(t);
}

// Compiles into an area of full size and returns the code with its FF FF. The error kind goes to
// the caller if a pointer is given, and is written on success too.
Bytes compile(std::string_view text, int* kind = nullptr) {
  Bytes buffer(kCodeAreaSize, 0xAA);
  Compiler cc;
  cc.EXPRQV(text, buffer);
  buffer.resize(cc.code_length());
  if (kind != nullptr) *kind = cc.TIP_ERRO;
  return buffer;
}

// Code as the compiler writes it, and the text it decompiles to; the text compiles back to
// the same code.
struct RoundTrip {
  std::string_view code;
  std::string_view text;
};

// An operator on two operands takes the two items before it, the earlier one on the left: 04'1'
// 04'2' 81 is 1-2, not 2-1. 8E, 8F, 90 and 92 take one item, and 92 puts parentheses around it.
const RoundTrip kOperators[] = {
    {"04'1' 04'2' 80 FF FF", "1+2"},
    {"04'1' 04'2' 81 FF FF", "1-2"},
    {"04'1' 04'2' 82 FF FF", "1*2"},
    {"04'1' 04'2' 83 FF FF", "1/2"},
    {"04'1' 04'2' 8D FF FF", "1**2"},
    {"04'1' 04'2' 85 FF FF", "1<2"},
    {"04'1' 04'2' 86 FF FF", "1>2"},
    {"04'1' 04'2' 87 FF FF", "1=2"},
    {"04'1' 04'2' 88 FF FF", "1!=2"},
    {"04'1' 04'2' 89 FF FF", "1>=2"},
    {"04'1' 04'2' 8A FF FF", "1<=2"},
    {"04'1' 04'2' 8B FF FF", "1&2"},
    {"04'1' 04'2' 8C FF FF", "1|2"},
    {"04'1' 8E FF FF", "+1"},
    {"04'1' 8F FF FF", "-1"},
    {"04'1' 90 FF FF", "!1"},
    {"04'1' 92 FF FF", "(1)"},
};

// Parentheses are part of the code here, so the text must show each 92 and add none. In 04'1'
// 04'2' 04'3' 81 92 81 the first 81 makes 2-3, 92 turns it into (2-3), and the second 81 gives
// 1-(2-3). Without that 92 the text would need parentheses the code does not hold, and the bytes
// would not come back the same.
const RoundTrip kPrecedence[] = {
    // Left association: parentheses only where the code has 0x92.
    {"04'1' 04'2' 81 04'3' 81 FF FF", "1-2-3"},
    {"04'1' 04'2' 04'3' 81 92 81 FF FF", "1-(2-3)"},
    {"04'8' 04'4' 83 04'2' 83 FF FF", "8/4/2"},
    {"04'8' 04'4' 04'2' 83 92 83 FF FF", "8/(4/2)"},
    {"04'2' 04'3' 8D 04'2' 8D FF FF", "2**3**2"},
    {"04'2' 04'3' 04'2' 8D 92 8D FF FF", "2**(3**2)"},
    {"04'1' 04'2' 8C 04'3' 8C FF FF", "1|2|3"},
    {"04'1' 04'2' 8B 04'3' 8B FF FF", "1&2&3"},
    // Levels: | under & under ! under relations under + - under * / under **.
    {"04'1' 04'2' 04'3' 82 80 FF FF", "1+2*3"},
    {"04'1' 04'2' 80 92 04'3' 82 FF FF", "(1+2)*3"},
    {"04'1' 04'2' 82 04'3' 80 FF FF", "1*2+3"},
    {"04'2' 04'3' 04'2' 8D 82 FF FF", "2*3**2"},
    {"04'1' 04'2' 80 04'3' 85 FF FF", "1+2<3"},
    {"04'1' 04'2' 85 92 04'3' 85 FF FF", "(1<2)<3"},
    {"04'1' 04'2' 04'3' 85 92 85 FF FF", "1<(2<3)"},
    {"04'1' 04'2' 85 90 FF FF", "!1<2"},
    {"04'1' 90 92 90 FF FF", "!(!1)"},
    {"04'1' 90 04'2' 8B FF FF", "!1&2"},
    {"04'1' 04'2' 90 8B FF FF", "1&!2"},
    {"04'1' 04'2' 8C 92 04'3' 8B FF FF", "(1|2)&3"},
    {"04'1' 04'2' 04'3' 8B 8C FF FF", "1|2&3"},
    {"04'1' 04'2' 8B 04'3' 8C FF FF", "1&2|3"},
    {"04'1' 04'2' 85 04'3' 04'4' 86 8B FF FF", "1<2&3>4"},
    // Signs: tighter than **, never right after + - * / or **.
    {"04'2' 8F 04'2' 8D FF FF", "-2**2"},
    {"04'2' 04'2' 8D 92 8F FF FF", "-(2**2)"},
    {"04'2' 04'2' 8F 92 8D FF FF", "2**(-2)"},
    {"04'2' 8F 04'3' 82 FF FF", "-2*3"},
    {"04'2' 04'3' 8F 92 82 FF FF", "2*(-3)"},
    {"04'1' 04'2' 8E 92 80 FF FF", "1+(+2)"},
    {"04'1' 04'2' 8F 92 04'3' 82 80 FF FF", "1+(-2)*3"},
    {"04'1' 04'2' 8F 85 FF FF", "1<-2"},
    {"04'1' 04'2' 8F 8B FF FF", "1&-2"},
    {"04'1' 8F 90 FF FF", "!-1"},
    {"04'1' 92 8F FF FF", "-(1)"},
    {"04'1' 92 92 92 FF FF", "(((1)))"},
};

// Column letters have no digit for zero: 26 is Z, 27 is AA, 52 is AZ as 1 x 26 + 26, and 53 is BA.
// In IU255 the FF bytes are parted by 00, so they are not an end mark. A zero with a large
// exponent gets zeros back so that the exponent is 62 plus their number: two for 0E64, eighteen
// for 0E080. The compiler drops them again, which keeps the bytes equal.
const RoundTrip kOperands[] = {
    {"03 0100 0100 93 FF FF", "A1"},
    {"03 0100 1A00 93 FF FF", "Z1"},
    {"03 0100 1B00 93 FF FF", "AA1"},
    {"03 0100 3400 93 FF FF", "AZ1"},
    {"03 0100 3500 93 FF FF", "BA1"},
    {"03 0008 0001 93 FF FF", "IV2048"},
    {"03 FF00 FF00 93 FF FF", "IU255"},
    {"04'0' FF FF", "0"},
    {"04'0.25' FF FF", "0.25"},
    {"04'2.0' FF FF", "2.0"},
    {"04'1e-05' FF FF", "1e-05"},
    {"04'1E+5' FF FF", "1E+5"},
    {"04'123456789012345678' FF FF", "123456789012345678"},
    {"04'0.00000000000000001' FF FF", "0.00000000000000001"},
    {"04'0.0E081' FF FF", "0.000000000000000000E081"},
    {"04'1E62' FF FF", "1E62"},
    {"04'0E63' FF FF", "0E63"},
    // The zeros that the exponent check counted come back.
    {"04'0E64' FF FF", "00E64"},
    {"04'0E080' FF FF", "000000000000000000E080"},
    {"04'0.0E66' FF FF", "0.000E66"},
    {"04'0.05E64' FF FF", "0.05E64"},
    {"05 FF FF", "\\\"\""},
    {"05 'ABC' FF FF", "\\\"ABC\""},
    {"05 ' a\\b ' FF FF", "\\\" a\\b \""},
    {"05 '0123456789' FF FF", "\\\"0123456789\""},
    {"05 E7 E3 FE A0 7F FF FF", "\\\"\xE7\xE3\xFE\xA0\x7F\""},
    {"07 '251287' FF FF", "\\25/12/87"},
    {"07 '290204' 04'2' 83 FF FF", "\\29/02/04/2"},
    {"05 'A' 05 'B' 87 FF FF", "\\\"A\"=\\\"B\""},
};

// The byte after 91 picks the function, and SOM, MAX and CONT carry their argument count in one
// more byte. Commas set arguments apart, so 1|2 in SE(1|2,3<4,5&6) needs no parentheses although |
// is the loosest operator. A call is an operand like any other: in -ABS(1)**2 the sign applies to
// the finished call, then ** to the result.
const RoundTrip kCalls[] = {
    {"91 0C FF FF", "ERRO()"},
    {"91 1A FF FF", "PI()"},
    {"03 0100 0100 93 91 00 FF FF", "ABS(A1)"},
    {"04'1' 04'2' 91 03 FF FF", "ARRED(1,2)"},
    {"04'1' 04'2' 04'3' 91 20 FF FF", "SE(1,2,3)"},
    {"04'1' 04'2' 04'3' 04'4' 91 0F FF FF", "INDIC(1,2,3,4)"},
    {"91 23 00 FF FF", "SOM()"},
    {"03 0100 0100 93 03 0200 0200 93 84 91 23 01 FF FF", "SOM(A1:B2)"},
    {"03 0100 0100 93 03 0200 0200 93 84 04'3' 91 13 02 FF FF", "MAX(A1:B2,3)"},
    {"04'1' 04'2' 04'3' 04'4' 04'5' 04'6' 04'7' 04'8' 04'9' 04'10' 91 06 0A FF FF",
     "CONT(1,2,3,4,5,6,7,8,9,10)"},
    // The first corner is the whole expression before ":".
    {"04'1' 03 0100 0100 93 80 03 0200 0200 93 84 91 23 01 FF FF", "SOM(1+A1:B2)"},
    {"03 0100 0100 93 03 0100 0200 93 8C 03 0300 0300 93 84 91 23 01 FF FF", "SOM(A1|B1:C3)"},
    // Arguments are whole expressions; nested calls.
    {"04'1' 04'2' 8C 04'3' 04'4' 85 04'5' 04'6' 8B 91 20 FF FF", "SE(1|2,3<4,5&6)"},
    {"04'1' 91 00 91 00 91 00 FF FF", "ABS(ABS(ABS(1)))"},
    {"04'1' 91 00 8F 04'2' 8D FF FF", "-ABS(1)**2"},
    {"03 0100 0100 93 03 0200 0200 93 84 91 23 01 03 0300 0300 93 84 91 23 01 FF FF",
     "SOM(SOM(A1:B2):C3)"},
};

// Takes a pointer and a count because the tables differ in length.
void check_round_trips(const RoundTrip* cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const RoundTrip& c = cases[i];
    SCOPED_TRACE(c.text);
    const Bytes code = hex(c.code);
    const Decompiled d = decompile(code);
    ASSERT_TRUE(d.ok) << code_fault_text(d.fault) << " at " << d.error_at;
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.code_length, code.size());
    // Starts at a value other than kNoError, so the check below cannot pass unless compile has set
    // it.
    int kind = -1;
    EXPECT_TRUE(test::SameBytes(code, compile(d.text, &kind)));
    EXPECT_EQ(kind, kNoError);
  }
}

TEST(Decompile, Operators) { check_round_trips(kOperators, std::size(kOperators)); }
TEST(Decompile, PrecedenceAndAssociation) { check_round_trips(kPrecedence, std::size(kPrecedence)); }
TEST(Decompile, Operands) { check_round_trips(kOperands, std::size(kOperands)); }
TEST(Decompile, Calls) { check_round_trips(kCalls, std::size(kCalls)); }

// Every function of the language, with as many arguments as it takes (a list with two).
TEST(Decompile, EveryFunctionShape) {
  // Stops at kLanguageFunctions, because each name in the loop must also compile. @DATE does not,
  // and is covered by CodeOfOtherWriters.
  for (std::size_t i = 0; i < kLanguageFunctions; ++i) {
    const FunctionEntry& f = TFP[i];
    std::string text(f.text_name());
    text += "(";
    const int args = f.has_list() ? 2 : f.count;
    // Gives plain references as arguments, A1,A2,A3 for a count of three, and empty parentheses
    // for a count of zero.
    for (int a = 0; a < args; ++a) text += (a > 0 ? ",A" : "A") + std::to_string(a + 1);
    text += ")";
    SCOPED_TRACE(text);
    int kind = -1;
    const Bytes code = compile(text, &kind);
    ASSERT_EQ(kind, kNoError);
    const Decompiled d = decompile(code);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.text, text);
  }
}

// Code of other writers: the imports' negative constant and DIF calls read as the items they
// stand for; parentheses the structure needs and the code lacks are added.
TEST(Decompile, CodeOfOtherWriters) {
  // These rows are not compiled back, as the bytes would differ: (1+2)*3 would gain a 92 for its
  // parentheses, and -0.5 would end in 8F rather than BF.
  const RoundTrip cases[] = {
      {"04'0.5' BF FF FF", "-0.5"},
      {"C1 18 FF FF", "ND()"},
      {"04'1' 04'2' 80 04'3' 82 FF FF", "(1+2)*3"},
      {"04'1' 04'2' 8F 80 FF FF", "1+(-2)"},
      {"04'1' 90 90 FF FF", "!(!1)"},
      {"04'1' 04'2' 04'3' 91 2E FF FF", "@DATE(1,2,3)"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.text);
    const Decompiled d = decompile(hex(c.code));
    ASSERT_TRUE(d.ok) << code_fault_text(d.fault);
    EXPECT_EQ(d.text, c.text);
  }
}

// A piece of code, the fault expected and the offset in bytes at which it is reported, counted
// from 0.
struct BadCode {
  std::string_view code;
  CodeFault fault;
  std::size_t at;
};

TEST(Decompile, CodeThatMakesNoSense) {
  // Most offsets name the start of the item at fault, so @DATE with two arguments is reported at
  // its 91, offset 4. Two point inside the item: the byte found where 93 belongs, at 5, and an
  // unknown function number, at 1. Left-over operands are reported at the FF FF, and a missing end
  // mark at the length of the code. Rows and columns one past the limit, 0x0801 = 2049 and 0x0101
  // = 257, are refused just like row 0.
  const BadCode cases[] = {
      {"", CodeFault::kNoEndMark, 0},
      {"04'1'", CodeFault::kNoEndMark, 2},
      {"FF FF", CodeFault::kLeftOver, 0},
      {"04'1' 04'2' FF FF", CodeFault::kLeftOver, 4},
      {"80 FF FF", CodeFault::kMissingOperand, 0},
      {"04'1' 80 FF FF", CodeFault::kMissingOperand, 2},
      {"04'1' 00 FF FF", CodeFault::kUnknownByte, 2},
      {"04'1' A0 FF FF", CodeFault::kUnknownByte, 2},
      {"03 0100 01 FF FF", CodeFault::kTruncatedItem, 0},
      {"03 0100 0100 FF FF", CodeFault::kTruncatedItem, 0},
      {"03 0100 0100 80 FF FF", CodeFault::kBadReference, 5},
      {"03 0000 0100 93 FF FF", CodeFault::kBadReference, 0},
      {"03 0108 0100 93 FF FF", CodeFault::kBadReference, 0},
      {"03 0100 0101 93 FF FF", CodeFault::kBadReference, 0},
      {"04'1' 04'2' 84 FF FF", CodeFault::kBadRange, 4},
      {"91 FF FF", CodeFault::kTruncatedItem, 0},
      {"91 33 FF FF", CodeFault::kBadFunction, 1},
      {"91 23 FF FF", CodeFault::kTruncatedItem, 0},
      {"91 23 01 FF FF", CodeFault::kMissingOperand, 0},
      {"04 FF FF", CodeFault::kBadConstant, 0},
      {"04'.5' FF FF", CodeFault::kBadConstant, 0},
      {"05 41 22 42 FF FF", CodeFault::kBadConstant, 0},
      {"04'1' 04'2' 91 2E FF FF", CodeFault::kMissingOperand, 4},  // @DATE takes three
      {"05 '01234567890' FF FF", CodeFault::kBadConstant, 0},
      {"07 '2512' FF FF", CodeFault::kTruncatedItem, 0},
      {"07 '25128X' FF FF", CodeFault::kBadConstant, 0},
  };
  for (const BadCode& c : cases) {
    SCOPED_TRACE(c.code);
    const Decompiled d = decompile(hex(c.code));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.fault, c.fault);
    EXPECT_EQ(d.error_at, c.at);
  }
}

// The first FF FF ends the code; what follows it is not read. No more than the code area is.
TEST(Decompile, EndsAtTheFirstEndMark) {
  // The two 80 bytes after the mark would lack operands if they were read. The length of 4 counts
  // the mark but not what follows it.
  const Decompiled d = decompile(hex("04'7' FF FF 80 80"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.text, "7");
  EXPECT_EQ(d.code_length, 4u);

  // The mark is there, but at offset 600, beyond the 480 bytes of a code area, so it must not be
  // found.
  Bytes long_code;
  for (int i = 0; i < 300; ++i) {
    long_code.push_back(0x04);
    long_code.push_back('1');
  }
  long_code.push_back(0xFF);
  long_code.push_back(0xFF);
  EXPECT_EQ(decompile(long_code).fault, CodeFault::kNoEndMark);
}

// The row is the first argument although the letters of the column lead the name: row 10, column
// 26 is Z10. IV is the last column, 9 x 26 + 22 = 256. Rows outside 1 to 2048 and columns outside
// 1 to 256 give an empty string, not an error, so a caller has to test for it.
TEST(CellName, ColumnsAndRows) {
  EXPECT_EQ(cell_name(1, 1), "A1");
  EXPECT_EQ(cell_name(10, 26), "Z10");
  EXPECT_EQ(cell_name(1, 27), "AA1");
  EXPECT_EQ(cell_name(2048, 256), "IV2048");
  EXPECT_EQ(cell_name(0, 1), "");
  EXPECT_EQ(cell_name(2049, 1), "");
  EXPECT_EQ(cell_name(1, 257), "");
  EXPECT_EQ(column_letters(0), "");
}

}  // namespace
}  // namespace conv::formula
