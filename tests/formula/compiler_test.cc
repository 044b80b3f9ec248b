/*
 * Feeds formula texts to EXPRQV and checks the bytes it writes, the kind of the first error and
 * the count of characters fetched by then. The table tests run through compile, which uses a fresh
 * Compiler and copies its results into a Compiled, and check, which compares those with the row's
 * annotated hex. The later tests build long texts with repeat or hand in buffers of their own to
 * probe the limits: a full code area, deep nesting, very long input and one Compiler used twice.
 * The tests share nothing that changes, so they can run in any order.
 */
#include "formula/compiler.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formula/code.h"
#include "support/fixtures.h"

namespace conv::formula {
namespace {

using test::Bytes;

// Annotated hex with '...' for a run of characters.
Bytes hex(std::string_view text) {
  std::string t(text);
  // Rows put runs of characters between single quotes because a double quote would need a
  // backslash in the C++ literal; parse_hex gets double quotes. So 04 '1.5' becomes the bytes 04
  // 31 2E 35, and a single quote cannot stand for itself in a row.
  std::replace(t.begin(), t.end(), '\'', '"');
  return test::parse_hex(t);
}

// What one run leaves behind, copied out so that it outlives the Compiler. The code includes its
// closing FF FF, and the position is compared with a row only when there was an error.
struct Compiled {
  Bytes code;
  int kind;
  std::size_t position;
  bool flag;
};

Compiled compile(std::string_view text, std::size_t area = kCodeAreaSize) {
  // The filler makes a byte that was counted but not written show up as AA in the comparison. A
  // zeroed buffer would hide it, since 00 is a common byte in references and calls.
  Bytes buffer(area, 0xAA);
  Compiler cc;
  cc.EXPRQV(text, buffer);
  // Cuts the filler off at the length the compiler reports, so a wrong code_length fails the byte
  // comparison as well.
  buffer.resize(cc.code_length());
  return {buffer, cc.TIP_ERRO, cc.PLIN, cc.DECT_ERR == 0xFF};
}

// `head`, n times `s`, then `tail`.
std::string repeat(std::string_view s, int n, std::string_view head = {}, std::string_view tail = {}) {
  // The parameters are not in the order of the text: the head comes third but goes first.
  // repeat("+1", 2, "111", "+A1") gives 111+1+1+A1.
  std::string out(head);
  for (int i = 0; i < n; ++i) out.append(s);
  out.append(tail);
  return out;
}

// Text, code with its FF FF, error kind, and the position reported with an error.
struct CompileCase {
  // The views point at string literals, which live as long as the program. A view made from a
  // literal stops at the first NUL, so a text with a NUL inside cannot be a row here and has a
  // test of its own.
  std::string_view text;
  std::string_view code;
  int kind;
  // Rows that compile without error leave this out; check does not look at it for them.
  std::size_t position = 0;
};

// The code is postfix: operands in the order of the text, each operator after what it works on. In
// A1+2*B3 the three operands come first, then 82 joins 2 and B3, then 80 adds A1. In -(1.50) the
// parentheses leave a 92 of their own before the sign's 8F.
const CompileCase kWorkedExamples[] = {
    {"A1+2*B3", "03 0100 0100 93  04 '2'  03 0300 0200 93  82 80  FF FF", 0},
    {"SOM(A1:B2)", "03 0100 0100 93  03 0200 0200 93  84  91 23 01  FF FF", 0},
    {"-(1.50)", "04 '1.5' 92 8F FF FF", 0},
    {"\\25/12/87", "07 '251287' FF FF", 0},
    {"ERRO()", "91 0C FF FF", 0},
};

const CompileCase kOperands[] = {
    {"0.1", "04 '0.1' FF FF", 0},
    {"0.25", "04 '0.25' FF FF", 0},
    {"000", "04 '0' FF FF", 0},
    {"007.500", "04 '7.5' FF FF", 0},
    {"2.000", "04 '2.0' FF FF", 0},
    {"0.000", "04 '0.0' FF FF", 0},
    {"1e-05", "04 '1e-05' FF FF", 0},
    {"1E+5", "04 '1E+5' FF FF", 0},
    {"1. 5", "04 '1.5' FF FF", 0},
    {"1 E5", "04 '1E5' FF FF", 0},
    {"1E 5", "04 '1E5' FF FF", 0},
    {"1E62", "04 '1E62' FF FF", 0},
    {"1E-65", "04 '1E-65' FF FF", 0},
    {"0.001E-61", "04 '0.001E-61' FF FF", 0},  // exponent -61 - 2 = -63
    {"123456789012345678", "04 '123456789012345678' FF FF", 0},
    {"0.12345678901234567", "04 '0.12345678901234567' FF FF", 0},
    {"a1", "03 0100 0100 93 FF FF", 0},
    {"A01", "03 0100 0100 93 FF FF", 0},
    {"IV2048", "03 0008 0001 93 FF FF", 0},
    {"IU2047", "03 FF07 FF00 93 FF FF", 0},  // single FF bytes, never the pair
    {"A1B", "03 0100 0100 93 FF FF", 0},  // what follows the row digits is not looked at
    {"AB1234", "03 D204 1C00 93 FF FF", 0},
    {"\\\"ABC\"", "05 'ABC' FF FF", 0},
    {"\\\"\"", "05 FF FF", 0},
    {"\\\" a b \"", "05 ' a b ' FF FF", 0},
    {"\\\"ABCDEFGHIJ\"", "05 'ABCDEFGHIJ' FF FF", 0},
    {"\\\"\xA0\xFE\"", "05 A0 FE FF FF", 0},
    {"\\251287", "07 '251287' FF FF", 0},
    {"\\290204", "07 '290204' FF FF", 0},
    {"\\ 31/12/99", "07 '311299' FF FF", 0},
    {"\\\"X\" + 1", "05 'X' 04 '1' 80 FF FF", 0},
};

// Operators of one level group from the left, ** included: 2**3**2 is (2**3)**2. A sign binds
// tighter than **, so -2**2 negates the 2 before raising it, while ! takes a whole relation, so
// !A1>2 writes 86 before 90. The row with ten parentheses is at the depth limit; eleven are
// refused in kErrors.
const CompileCase kOperators[] = {
    {"1<2", "04 '1' 04 '2' 85 FF FF", 0},
    {"1>2", "04 '1' 04 '2' 86 FF FF", 0},
    {"1=2", "04 '1' 04 '2' 87 FF FF", 0},
    {"1!=2", "04 '1' 04 '2' 88 FF FF", 0},
    {"1>=2", "04 '1' 04 '2' 89 FF FF", 0},
    {"1<=2", "04 '1' 04 '2' 8A FF FF", 0},
    {"1|2&3", "04 '1' 04 '2' 04 '3' 8B 8C FF FF", 0},
    {"1&2|3", "04 '1' 04 '2' 8B 04 '3' 8C FF FF", 0},
    {"1-2-3", "04 '1' 04 '2' 81 04 '3' 81 FF FF", 0},
    {"8/4*2", "04 '8' 04 '4' 83 04 '2' 82 FF FF", 0},
    {"1+2*3", "04 '1' 04 '2' 04 '3' 82 80 FF FF", 0},
    {"2**3**2", "04 '2' 04 '3' 8D 04 '2' 8D FF FF", 0},
    {"2 ** 3", "04 '2' 04 '3' 8D FF FF", 0},
    {"-2**2", "04 '2' 8F 04 '2' 8D FF FF", 0},
    {"+1", "04 '1' 8E FF FF", 0},
    {"-2", "04 '2' 8F FF FF", 0},
    {"2*(-3)", "04 '2' 04 '3' 8F 92 82 FF FF", 0},
    {"!A1>2", "03 0100 0100 93 04 '2' 86 90 FF FF", 0},
    {"1+2>3&!4", "04 '1' 04 '2' 80 04 '3' 86 04 '4' 90 8B FF FF", 0},
    {"((((((((((1))))))))))", "04 '1' 92 92 92 92 92 92 92 92 92 92 FF FF", 0},
    {"   1   ", "04 '1' FF FF", 0},
};

// A function with a fixed number of arguments writes 91 and its number; one that takes a list adds
// a byte with the argument count. A range is one argument, so Som(A1:B2,C3) ends in 02, not 03.
// Ten arguments are the most a list takes. The parentheses of a call leave no 92 and do not count
// towards the ten levels of grouping, as the last row shows.
const CompileCase kCalls[] = {
    {"SOM()", "91 23 00 FF FF", 0},
    {"som(1,2)", "04 '1' 04 '2' 91 23 02 FF FF", 0},
    {"Som(A1:B2,C3)", "03 0100 0100 93 03 0200 0200 93 84 03 0300 0300 93 91 23 02 FF FF", 0},
    {"ABS(A1)", "03 0100 0100 93 91 00 FF FF", 0},
    {"ABS(ABS(ABS(1)))", "04 '1' 91 00 91 00 91 00 FF FF", 0},
    {"PI()", "91 1A FF FF", 0},
    {"VERD()", "91 2A FF FF", 0},
    {"SE(A1>0,1,2)", "03 0100 0100 93 04 '0' 86 04 '1' 04 '2' 91 20 FF FF", 0},
    {"MAX(1,2,3,4,5,6,7,8,9,10)",
     "04'1' 04'2' 04'3' 04'4' 04'5' 04'6' 04'7' 04'8' 04'9' 04'10' 91 13 0A FF FF", 0},
    {"SOM(1+A1:B2)", "04 '1' 03 0100 0100 93 80 03 0200 0200 93 84 91 23 01 FF FF", 0},
    {"ARRED( 2 , A1 )", "04 '2' 03 0100 0100 93 91 03 FF FF", 0},
    {"((((((((((SOM(1)))))))))))", "04 '1' 91 23 01 92 92 92 92 92 92 92 92 92 92 FF FF", 0},
};

// Positions count the characters fetched: the one after the symbol at which the error was
// found, the NUL at the end counting as one, and fetches after it too.
const CompileCase kErrors[] = {
    {"", "FF FF", kNotOperand, 2},
    {"   ", "FF FF", kNotOperand, 5},
    {"1+", "04 '1' 80 FF FF", kNotOperand, 4},
    {".5", "FF FF", kNotOperand, 2},
    {"1;", "04 '1' FF FF", kLeftOver, 3},
    {"#", "FF FF", kNotOperand, 2},
    {"1\t", "04 '1' FF FF", kLeftOver, 3},
    {"!!A1", "90 FF FF", kNotOperand, 3},
    {"2**-2", "04 '2' 8D FF FF", kNotOperand, 5},
    {"1<>2", "04 '1' 85 FF FF", kNotOperand, 4},
    {"(1", "04 '1' FF FF", kUnclosedGroup, 4},
    {"(1]", "04 '1' FF FF", kUnclosedGroup, 4},
    {"(((((((((((1)))))))))))", "FF FF", kTooDeep, 12},
    {"(((((((((((1", "FF FF", kTooDeep, 12},
    {"1 2", "04 '1' FF FF", kLeftOver, 4},
    {"1<2<3", "04 '1' 04 '2' 85 FF FF", kLeftOver, 5},
    {"A1:B2", "03 0100 0100 93 FF FF", kLeftOver, 4},
    {"2*-3", "04 '2' 82 FF FF", kSignAfterOperator, 4},
    {"1+-2", "04 '1' 80 FF FF", kSignAfterOperator, 4},
    {"1++2", "04 '1' 80 FF FF", kSignAfterOperator, 4},
    // Numbers.
    // Found at the digit string; the fields then hold the end of the text, so 04 and the zero
    // of an empty integer part are written.
    {"1234567890123456789", "04 '0' FF FF", kBadNumber, 20},
    {"1234567890123456789+1", "04 '0' FF FF", kBadNumber, 20},
    {"1234567890.123456789", "04 '1234567890.123456789' FF FF", kBadNumber, 21},
    {"0.123456789012345678", "04 '0.123456789012345678' FF FF", kBadNumber, 21},
    {"1.1234567890123456789", "04 '1.' FF FF", kBadNumber, 22},
    {"1E63", "04 '1E63' FF FF", kBadNumber, 5},
    {"1E-66", "04 '1E-66' FF FF", kBadNumber, 6},
    {"1E1234567890123456789", "04 '1E' FF FF", kBadNumber, 22},
    {"1.", "04 '1.' FF FF", kNoDigits, 3},
    {"1.E5", "04 '1.' FF FF", kNoDigits, 3},
    {"1E", "04 '1E' FF FF", kNoDigits, 3},
    {"1E+", "04 '1E+' FF FF", kNoDigits, 4},
    {"1e-x", "04 '1e-' FF FF", kNoDigits, 4},
    // References.
    {"ABCDEFG1", "FF FF", kBadReference, 9},
    {"AB12345", "FF FF", kBadReference, 8},
    {"A0", "FF FF", kBadReference, 3},
    {"A2049", "FF FF", kBadReference, 6},
    {"IW1", "FF FF", kBadReference, 4},
    {"ABC1", "FF FF", kBadReference, 5},
    {"SOM (A1)", "FF FF", kBadReference, 4},
    {"SOM(A1:2)", "03 0100 0100 93 FF FF", kBadReference, 9},
    {"SOM(A1:B)", "03 0100 0100 93 FF FF", kBadReference, 9},
    {"SOM(A1:AB12345)", "03 0100 0100 93 FF FF", kBadReference, 15},
    // Text and date constants.
    {"\"ABC\"", "FF FF", kBadCall, 2},
    {"\\\"ABCDEFGHIJK\"", "FF FF", kBadText, 13},
    {"\\\"ABC", "FF FF", kBadText, 6},
    {"\\\"A\x80\"", "FF FF", kBadText, 4},
    {"\\\"A\xFF\"", "FF FF", kBadText, 4},
    {"\\\"A\x1F\"", "FF FF", kBadText, 4},
    {"\\5/12/87", "FF FF", kBadDate, 3},
    {"\\25/12/870", "FF FF", kBadDate, 11},
    {"\\25 /12/87", "FF FF", kBadDate, 4},
    {"\\25/1/87", "FF FF", kBadDate, 6},
    {"\\25/12/8", "FF FF", kBadDate, 9},
    {"\\25/12/87/", "07 '251287' 83 FF FF", kNotOperand, 12},
    {"\\2512870", "FF FF", kBadDate, 9},
    {"\\290200", "FF FF", kBadDate, 8},
    {"\\310487", "FF FF", kBadDate, 8},
    {"\\000187", "FF FF", kBadDate, 8},
    {"\\", "FF FF", kBadDate, 3},
    // Calls.
    {"SOM(1", "04 '1' FF FF", kBadCall, 7},
    {"PI( )", "FF FF", kBadCall, 4},
    {"PI(1)", "FF FF", kBadCall, 4},
    {"ABS()", "FF FF", kBadCall, 6},
    {"ABS(1,2)", "04 '1' FF FF", kBadCall, 7},
    {"ARRED(1)", "04 '1' FF FF", kBadCall, 9},
    {"SOM( )", "FF FF", kNotOperand, 7},
    {"SOM(1,)", "04 '1' FF FF", kNotOperand, 8},
    {"SOM(1,2,3,4,5,6,7,8,9,10,11)",
     "04'1' 04'2' 04'3' 04'4' 04'5' 04'6' 04'7' 04'8' 04'9' 04'10' FF FF", kBadCall, 26},
    {"SOMA(1)", "FF FF", kUnknownFunction, 5},
    {"ABSXYZ(1)", "FF FF", kUnknownFunction, 7},
    {"ABS1(1)", "FF FF", kUnknownFunction, 5},
    {"@DATE(1,2,3)", "FF FF", kNotOperand, 2},
    {"HLOO(1,A1,2)", "FF FF", kUnknownFunction, 5},
};

// Compiles one row and compares all that a caller can see. The checks are EXPECTs, so a failing
// row reports each difference and the rows after it still run.
void check(const CompileCase& c) {
  SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
  const Compiled got = compile(c.text);
  EXPECT_TRUE(test::SameBytes(hex(c.code), got.code));
  EXPECT_EQ(got.kind, c.kind);
  // The flag and the kind are set separately by the compiler, so this ties them together: the flag
  // is raised exactly when the kind is not zero.
  EXPECT_EQ(got.flag, c.kind != 0);
  if (c.kind != 0) {
    EXPECT_EQ(got.position, c.position);
  }
}

TEST(EXPRQV, WorkedExamples) {
  for (const CompileCase& c : kWorkedExamples) check(c);
}

TEST(EXPRQV, Operands) {
  for (const CompileCase& c : kOperands) check(c);
}

TEST(EXPRQV, OperatorsAndPrecedence) {
  for (const CompileCase& c : kOperators) check(c);
}

TEST(EXPRQV, Calls) {
  for (const CompileCase& c : kCalls) check(c);
}

// Rows often sit one step past an accepted one in the tables above: 1E63 against 1E62, 1E-66
// against 1E-65, A2049 against IV2048, eleven characters of text against ten. 29 February is
// refused for year 00 but taken for 04. To follow a position, take 1+: two characters, the NUL and
// the one fetched after it make 4.
TEST(EXPRQV, ErrorKindAndPosition) {
  for (const CompileCase& c : kErrors) check(c);
}

TEST(EXPRQV, EmbeddedNulEndsTheText) {
  // The explicit length keeps the NUL and the + behind it in the string. If the compiler read on,
  // the + would lack an operand and raise an error.
  const std::string text("1\0+", 3);
  const Compiled got = compile(text);
  EXPECT_TRUE(test::SameBytes(hex("04 '1' FF FF"), got.code));
  EXPECT_FALSE(got.flag);
}

TEST(EXPRQV, CompilerIsResetForEachText) {
  Bytes area(kCodeAreaSize);
  Compiler cc;
  // Leaves an error and three open groups behind. The next text opens ten, the most allowed, so a
  // depth not set back to zero would end it with kTooDeep.
  cc.EXPRQV("(((1", area);
  EXPECT_EQ(cc.TIP_ERRO, kUnclosedGroup);
  cc.EXPRQV("((((((((((1))))))))))", area);
  EXPECT_EQ(cc.DECT_ERR, 0);
  EXPECT_EQ(cc.TIP_ERRO, kNoError);
  // Two bytes for 04 '1', ten times 92, and FF FF make 14.
  EXPECT_EQ(cc.code_length(), 14u);
}

// 111 and 158 times +1: 4 + 3 x 158 + 2 = 480 bytes.
const std::string kFullArea = repeat("+1", 158, "111");

TEST(EXPRQV, CodeFillingTheAreaExactly) {
  const Compiled got = compile(kFullArea);
  EXPECT_FALSE(got.flag);
  // An ASSERT, because the indexes below would read outside the vector if the code were shorter.
  // The 478 bytes before the end mark end with the 80 of the last addition, at index 477.
  ASSERT_EQ(got.code.size(), kCodeAreaSize);
  EXPECT_EQ(got.code[kCodeAreaSize - 3], kAdd);
  EXPECT_EQ(got.code[kCodeAreaSize - 2], kEndMark);
  EXPECT_EQ(got.code[kCodeAreaSize - 1], kEndMark);
}

// The item that does not fit is left out, and everything after it; FF FF closes the rest and
// no byte past the area is touched, whatever the size of the buffer handed in.
TEST(EXPRQV, CodeTooLongForTheArea) {
  // A position of 0 marks a row in which the area is not what stops the text; such a row may still
  // end in another error.
  struct AreaCase {
    std::string text;
    std::size_t buffer;
    std::size_t written;  // bytes with FF FF
    std::size_t position;
  };
  // A number is refused once the character after it has been fetched: the first text has 3 + 2 x
  // 159 = 321 characters, and the NUL makes 322. An operator is refused one fetch later: kFullArea
  // has 319 characters, the NUL is the 320th and the one after it the 321st.
  const AreaCase cases[] = {
      {repeat("+1", 159, "111"), kCodeAreaSize, 480, 322},       // the last 04 31 80 is left out
      {repeat("+1", 159, "111"), kCodeAreaSize + 100, 480, 322},  // only 480 bytes are used
      {repeat("+1", 158, "111", "+A1"), kCodeAreaSize, 480, 323},
      {kFullArea, kCodeAreaSize - 1, 479, 321},           // the last 80 is left out
      {"1234", 6, 2, 5},                               // 04 '1234' needs 5 bytes before FF FF
      {"12", 6, 5, 0},                                 // fits: 04 '12' FF FF
      {"1", 2, 2, 2},
      {"", 2, 2, 0},  // nothing to write; the error is the missing operand
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " characters, area " << c.buffer);
    // Sixteen bytes more than the compiler is told about, so that a write past the end lands in
    // memory the test owns and can inspect.
    Bytes buffer(c.buffer + 16, 0xAA);
    Compiler cc;
    cc.EXPRQV(c.text, std::span(buffer).first(c.buffer));
    ASSERT_EQ(cc.code_length(), c.written);
    EXPECT_EQ(buffer[c.written - 2], kEndMark);
    EXPECT_EQ(buffer[c.written - 1], kEndMark);
    // The smaller of the two sizes is what may be written: with a buffer of 580 bytes the compiler
    // must still stop at 480.
    const std::size_t limit = std::min(c.buffer, kCodeAreaSize);
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(std::max(limit, c.written)),
                            buffer.end(), [](std::uint8_t b) { return b == 0xAA; }));
    if (c.position == 0) {
      EXPECT_NE(cc.TIP_ERRO, kCodeTooLong);
    } else {
      EXPECT_EQ(cc.TIP_ERRO, kCodeTooLong);
      EXPECT_EQ(cc.DECT_ERR, 0xFF);
      EXPECT_EQ(cc.PLIN, c.position);
    }
  }
}

TEST(EXPRQV, OverflowKeepsAPrefixOfTheCode) {
  const Compiled whole = compile(kFullArea);
  // The sizes go from one that holds just the end mark to one that is a single byte short.
  for (std::size_t area : {2u, 3u, 10u, 100u, 479u}) {
    SCOPED_TRACE(area);
    const Compiled cut = compile(kFullArea, area);
    EXPECT_EQ(cut.kind, kCodeTooLong);
    // The code may be shorter than the area because an item is left out whole, not split. With 10
    // bytes, 8 are free before FF FF: 04 '111' 04 '1' 80 takes 7, the next 04 '1' would need 9, so
    // the result has 9 bytes.
    ASSERT_LE(cut.code.size(), area);
    // Must hold before the subtraction below, which is unsigned and would wrap to a huge length.
    ASSERT_GE(cut.code.size(), 2u);
    const std::size_t body = cut.code.size() - 2;
    EXPECT_TRUE(std::equal(cut.code.begin(), cut.code.begin() + static_cast<std::ptrdiff_t>(body),
                           whole.code.begin()));
  }
}

// With one byte there is no room for FF FF, so nothing is written at all, not even into that byte,
// and the length is 0. A caller cannot count on an end mark here.
TEST(EXPRQV, AreaTooSmallForTheEndMark) {
  Bytes buffer(4, 0xAA);
  Compiler cc;
  cc.EXPRQV("1", std::span(buffer).first(1));
  EXPECT_EQ(cc.code_length(), 0u);
  EXPECT_EQ(cc.TIP_ERRO, kCodeTooLong);
  EXPECT_THAT(buffer, testing::Each(0xAA));
}

// ABS nested n deep around 1: 2 + 2n + 2 bytes. 238 fit, 239 do not; from 240 on the nesting
// is refused as it is opened, so no depth of text can exhaust the stack.
TEST(EXPRQV, NestedCallsAreBoundByTheArea) {
  struct NestCase {
    int depth;
    int kind;
    std::size_t position;
  };
  // At 239 the text has 239 x 5 + 1 characters and the NUL adds one; the inner 238 calls have then
  // filled 2 + 476 = 478 bytes. At 240 the refusal comes at character 960, the last of the 240th
  // "ABS(". The depth of 100000 must stop at the same place, which shows that the text is not
  // followed further down.
  const NestCase cases[] = {
      {238, kNoError, 0},
      {239, kCodeTooLong, 239 * 5 + 2},  // found when the outermost 91 00 is written
      {240, kCodeTooLong, 240 * 4},          // refused at the 240th "("
      {100000, kCodeTooLong, 240 * 4},
  };
  for (const NestCase& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string text = repeat("ABS(", c.depth, "", "1") + std::string(static_cast<std::size_t>(c.depth), ')');
    const Compiled got = compile(text);
    EXPECT_EQ(got.kind, c.kind);
    if (c.kind == kNoError) {
      EXPECT_EQ(got.code.size(), static_cast<std::size_t>(4 + 2 * c.depth));
    } else {
      EXPECT_EQ(got.position, c.position);
      EXPECT_LE(got.code.size(), kCodeAreaSize);
    }
  }
}

// Each text drives one part of the compiler with a run of 100000: blanks, digits, groups, calls,
// letters, characters of a text constant, operators. The test asks that each ends with the right
// kind and within the area.
TEST(EXPRQV, LongTextsEndInAResult) {
  struct LongCase {
    std::string text;
    int kind;
  };
  const LongCase cases[] = {
      {repeat(" ", 100000, "", "1"), kNoError},
      {repeat("9", 100000), kBadNumber},
      {repeat("0", 100000, "1."), kBadNumber},
      {repeat("(", 100000), kTooDeep},
      {repeat("SOM(", 100000), kCodeTooLong},
      {repeat("A", 100000, "", "1"), kBadReference},
      {repeat("A", 100000, "\\\""), kBadText},
      {repeat("+1", 100000, "1"), kCodeTooLong},
      {repeat(")", 100000, "1"), kLeftOver},
  };
  for (const LongCase& c : cases) {
    // Twelve characters are enough to tell the rows apart in a failure message that would
    // otherwise carry the whole text.
    SCOPED_TRACE(c.text.substr(0, 12));
    const Compiled got = compile(c.text);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_LE(got.code.size(), kCodeAreaSize);
  }
}

TEST(EXPRQV, ErrorKinds) {
  std::vector<int> kinds;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int k = 0; k < 256; ++k) {
    if (is_error_kind(static_cast<std::uint8_t>(k))) kinds.push_back(k);
  }
  // Zero, no error, counts as a kind. 7 and 13 are gaps, and nothing above 15 is accepted.
  EXPECT_THAT(kinds, testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14, 15));
}

// After an error the code before FF FF is what had been written: operator bytes of the
// routines on the way back included, but never a second error.
TEST(EXPRQV, FirstErrorWins) {
  // The missing operand is found at the ")", the fourth character, hence position 5. SOMA(2) and
  // A0 would each raise another kind if they were still compiled, and would add bytes after the
  // 80.
  const Compiled got = compile("(1+) + SOMA(2) + A0");
  EXPECT_EQ(got.kind, kNotOperand);
  EXPECT_EQ(got.position, 5u);
  EXPECT_TRUE(test::SameBytes(hex("04 '1' 80 FF FF"), got.code));
}

}  // namespace
}  // namespace conv::formula
