#include "lotus/lotus_cell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "support/fixtures.h"

namespace conv::lotus {
namespace {

using test::Bytes;

// Eight bytes in file order; a shorter text leaves the rest zero, and anything past eight is
// dropped.
std::array<std::uint8_t, 8> eight(std::string_view hex) {
  const Bytes b = test::parse_hex(hex);
  std::array<std::uint8_t, 8> r{};
  for (std::size_t i = 0; i < b.size() && i < 8; ++i) r[i] = b[i];
  return r;
}

Bytes value_area(const CellBuilder& c) {
  return Bytes(c.WORK.begin() + sheet::kValueArea, c.WORK.begin() + sheet::kCodeArea);
}

// The code area up to and including FF FF; the builder's code_length, which the record's size
// byte is made of, must say as much.
Bytes code_of(const CellBuilder& c) {
  const std::uint8_t* code = c.WORK.data() + sheet::kCodeArea;
  const std::size_t length = sheet::QUE_TAM(code, kCodeLimit);
  EXPECT_EQ(c.code_length, length);
  return Bytes(code, code + length);
}

// What the compiler makes of a text, which must compile.
Bytes compiled(std::string_view text) {
  std::array<std::uint8_t, kCodeLimit> code{};
  formula::Compiler cc;
  cc.EXPRQV(text, code);
  // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_EQ(cc.DECT_ERR, 0) << text << " error " << int(cc.TIP_ERRO);
  return Bytes(code.begin(), code.begin() + static_cast<long>(cc.code_length()));
}

Bytes padded(std::string_view hex) {
  Bytes b = test::parse_hex(hex);
  // Ten bytes is the size of the value area, so a comparison also checks that the unused digits
  // are zero.
  b.resize(10, 0);
  return b;
}

struct NumberCase {
  std::string_view what;
  std::string_view bytes;  // as the worksheet stores them, least significant first
  std::string_view value;  // the value area; missing bytes are 0
  std::string_view text;   // NUMASC, compiled into the code; "ND()" or "ERRO()" for the specials
  std::uint8_t kind;       // the kind byte's marks
  std::uint8_t byte2;
};

// The value area starts with a byte that holds the sign in its top bit and the decimal exponent
// plus 64, followed by two digits a byte of a fraction below 1: 12.5 is 0.125E2, hence 42 12 50,
// and -2.5 is 0.25E1 with the sign, C1 25. Exponents thus run from -64 (00 15 is 1.5E-65) to 63
// (7F 99 90 is 9.99E62), which is why 1E63, or 0.1E64, gets the error mark.
const NumberCase kNumberCases[] = {
    {"12.5", "00 00 00 00 00 00 29 40", "42 12 50", "12.5", 0, 0},
    {"-2.5", "00 00 00 00 00 00 04 C0", "C1 25", "-2.5", 0, 0},
    // Every digit of the stored value stays in the text.
    {"1.5E20", "30 29 88 1A 56 43 20 44", "55 15", "1.5E+20", 0, 0},
    {"0.001234567890123456", "4E 0E 9E 2D 27 3A 54 3F", "3E 12 34 56 78 90 12 34 56", "1.234567890123456E-03", 0, 0},
    {"zero", "00 00 00 00 00 00 00 00", "40", "0", 0, 0},
    {"negative zero", "00 00 00 00 00 00 00 80", "40", "0", 0, 0},
    // Beyond the 8-bit exponent, inside the native range: 16 digits.
    // 1E-40 is 9.99999999999999992929...E-41: rounded on the 17th digit.
    {"1E-40", "9C 57 77 27 26 6C A1 37", "18 99 99 99 99 99 99 99 99", "9.999999999999999E-41", 0, 0},
    {"2^-200", "00 00 00 00 00 00 70 33", "04 62 23 01 52 77 86 11 42", "6.223015277861142E-61", 0, 0},
    {"1.5E-65", "E3 FB 8B 1F 63 46 79 32", "00 15", "1.5E-65", 0, 0},
    {"1.5 x 2^127", "00 00 00 00 00 00 E8 47", "67 25 52 11 77 51 90 70 38", "2.552117751907038E+38", 0, 0},
    {"9.99E62", "D4 30 2D 0E 6F 6D 03 4D", "7F 99 90", "9.99E+62", 0, 0},
    // Outside it: the error mark.
    {"1E63", "91 61 66 87 69 72 03 4D", "40", "ERRO()", sheet::kErrorFlag, kErrorMark},
    {"1E-65, just below 0.1E-64", "97 52 5D 6A 97 D9 70 32", "40", "ERRO()", sheet::kErrorFlag, kErrorMark},
    {"1E300", "9C 75 00 88 3C E4 37 7E", "40", "ERRO()", sheet::kErrorFlag, kErrorMark},
    {"a NaN", "00 00 00 00 00 00 F8 7F", "40", "ERRO()", sheet::kErrorFlag, kErrorMark},
    // The worksheet's special values, whatever the other bytes hold.
    {"not available", "12 34 00 00 00 00 F0 FF", "40", "ND()", sheet::kNotAvailableFlag, kNotAvailableMark},
    {"error", "00 00 00 00 00 00 F0 7F", "40", "ERRO()", sheet::kErrorFlag, kErrorMark},
};

TEST(DOUPREC, NumberCells) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.what);
    CellBuilder cell;
    // A number read before must not leak into the next cell's formula.
    DOUPREC(cell, eight("00 00 00 00 00 80 5E 40"));  // 122
    // This clears the record but not the builder's other fields, so NUMASC still holds the 122.
    cell.WORK.fill(0);
    DOUPREC(cell, eight(c.bytes));
    EXPECT_TRUE(test::SameBytes(padded(c.value), value_area(cell)));
    EXPECT_EQ(cell.WORK[0], c.kind);
    EXPECT_EQ(cell.WORK[2], c.byte2);
    EXPECT_TRUE(test::SameBytes(compiled(c.text), code_of(cell)));
    if (c.kind == 0) {
      EXPECT_EQ(std::string(cell.NUMASC.data()), c.text);
    }
  }
}

// The code written for a constant is the code the compiler makes of its text.
TEST(DOUPREC, ConstantCodeIsTheCompilers) {
  // The fixed seed gives the same 20000 patterns on each run, so a failure can be repeated.
  std::mt19937_64 random(5);
  for (int n = 0; n < 20000; ++n) {
    std::uint64_t bits = random();
    // Keeps the sign and the mantissa and puts 700 to 1398 in the exponent field, about 2^-323 to
    // 2^375. A random exponent would land in the native range about one time in five; this
    // narrower span does so more often.
    if (n % 2 == 0) bits = (bits & 0x800FFFFFFFFFFFFFULL) | (static_cast<std::uint64_t>(700 + n % 700) << 52);
    std::array<std::uint8_t, 8> bytes;
    std::memcpy(bytes.data(), &bits, 8);
    CellBuilder cell;
    DOUPREC(cell, bytes);
    // A nonzero kind byte means the number was outside the native range or a NaN, so there is no
    // constant to compare.
    if (cell.WORK[0] != 0) continue;
    ASSERT_TRUE(test::SameBytes(compiled(cell.NUMASC.data()), code_of(cell))) << cell.NUMASC.data();
  }
  // Steps of 7 begin at the lowest value and end at 32766. The counter is an int, as a 16-bit one
  // would wrap past 32767 and the loop would not end.
  for (int v = -32768; v <= 32767; v += 7) {
    CellBuilder cell;
    INTEIRO(cell, static_cast<std::int16_t>(v));
    ASSERT_TRUE(test::SameBytes(compiled(std::to_string(v)), code_of(cell))) << v;
  }
}

struct TextCase {
  std::string_view packed;
  std::string_view text;
};

TEST(CONV_FMT, NumberTextKeepsEveryDigit) {
  // The plain form is kept up to 18 digits and 19 characters, and the E form is used beyond that.
  // 53 10 is 0.1E19, 19 digits, so it becomes 1E+18; 3F and BF hold the same digits, but the minus
  // sign makes the second one 20 characters.
  const TextCase cases[] = {
      {"42 12 50", "12.5"},
      {"C2 12 50", "-12.5"},
      {"52 12 34 56 78 90 12 34 56", "123456789012345600"},    // 18 digits: fixed
      {"D2 12 34 56 78 90 12 34 56", "-123456789012345600"},   // 19 characters
      {"53 10", "1E+18"},                                      // 19 digits: the compiler's limit
      {"53 12 34", "1.234E+18"},
      {"40 12 34 56 78 90 12 34 56", "0.1234567890123456"},
      {"3F 12 34 56 78 90 12 34 56", "0.01234567890123456"},   // 19 characters, 18 digits
      {"BF 12 34 56 78 90 12 34 56", "-1.234567890123456E-02"},
      {"3E 10", "0.001"},
      {"01 10", "1E-64"},
      {"7F 99 99 99 99 99 99 99 99", "9.999999999999999E+62"},
      {"40", "0"},
  };
  for (const TextCase& c : cases) {
    char text[kNumAscSize];
    const Bytes p = padded(c.packed);
    number_text(std::span<const std::uint8_t, 10>(p.data(), 10), text);
    EXPECT_EQ(std::string(text), c.text) << c.packed;
    compiled(text);
  }
}

// number_text as it was written first, a character at a time: the reference for the texts.
std::string reference_number_text(const std::array<std::uint8_t, 10>& packed) {
  std::uint8_t d[16];
  for (std::size_t i = 0; i < 8; ++i) {
    d[2 * i] = packed[1 + i] >> 4;
    d[2 * i + 1] = packed[1 + i] & 0x0F;
  }
  int k = 16;
  while (k > 0 && d[k - 1] == 0) --k;
  if (k == 0) return "0";
  std::string text;
  const bool negative = (packed[0] & 0x80) != 0;
  const int n = (packed[0] & 0x7F) - 64;
  const int sign = negative ? 1 : 0;
  if (negative) text += '-';
  const auto digit = [&](int i) { text += static_cast<char>('0' + d[i]); };
  if (n >= k && n <= 18 && n + sign <= 19) {
    for (int i = 0; i < n; ++i) {
      if (i < k) {
        digit(i);
      } else {
        text += '0';
      }
    }
  } else if (n > 0 && n < k) {
    for (int i = 0; i < k; ++i) {
      if (i == n) text += '.';
      digit(i);
    }
  } else if (n <= 0 && 1 - n + k <= 18 && 2 - n + k + sign <= 19) {
    text += "0.";
    for (int i = 0; i < -n; ++i) text += '0';
    for (int i = 0; i < k; ++i) digit(i);
  } else {
    digit(0);
    if (k > 1) {
      text += '.';
      for (int i = 1; i < k; ++i) digit(i);
    }
    const int e = n - 1;
    text += 'E';
    text += e < 0 ? '-' : '+';
    const int m = e < 0 ? -e : e;
    text += static_cast<char>('0' + m / 10);
    text += static_cast<char>('0' + m % 10);
  }
  return text;
}

// Every exponent byte, both signs, and digits that end at every place, the first one from 1
// to 9 (normalised) or 0.
TEST(number_text, SameAsTheReference) {
  std::mt19937_64 random(23);
  for (int sign = 0; sign < 2; ++sign) {
    for (int exponent = 0; exponent < 128; ++exponent) {
      for (int k = 1; k <= 16; ++k) {
        for (int n = 0; n < 40; ++n) {
          std::array<std::uint8_t, 10> packed{};
          packed[0] = static_cast<std::uint8_t>(exponent | sign << 7);
          for (int i = 0; i < k; ++i) {
            int digit = static_cast<int>(random() % 10);
            if (i == 0 && n % 8 != 0) digit = 1 + static_cast<int>(random() % 9);
            if (i == k - 1 && digit == 0) digit = 1 + static_cast<int>(random() % 9);
            packed[1 + static_cast<std::size_t>(i) / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
          }
          char text[kNumAscSize];
          const std::size_t length = number_text(packed, text);
          ASSERT_EQ(std::string(text), reference_number_text(packed)) << exponent << " " << k;
          ASSERT_EQ(length, std::strlen(text));
        }
      }
    }
  }
}

// CONV_FMT as it was built on DESCVR: the 8 bytes into DESCVR's binary form and its 40 places
// for the exponents where they hold 17 significant digits, the expansion with more places
// beyond; the result normalised. The fast path must give the same bytes and the same text.
struct Converted {
  NumberKind kind;
  std::array<std::uint8_t, 10> packed;
  std::string text;
};

Converted reference_conv_fmt(const std::array<std::uint8_t, 8>& bytes) {
  Converted out{NumberKind::kValue, {0x40}, ""};
  const auto B = [&](int k) { return bytes[static_cast<std::size_t>(7 - k)]; };
  if (B(0) == 0xFF && B(1) == 0xF0) return {NumberKind::kNotAvailable, {0x40}, "?"};
  if (B(0) == 0x7F && B(1) == 0xF0) return {NumberKind::kError, {0x40}, "?"};
  const bool negative = (B(0) & 0x80) != 0;
  const int biased = (B(0) & 0x7F) * 16 + (B(1) >> 4);
  auto& z = out.packed;
  if ((B(0) & 0x7F) == 0 && B(1) == 0) {
    out.kind = NumberKind::kZero;
  } else if (biased == 0 || biased == 0x7FF) {
    out.kind = NumberKind::kOutOfRange;
  } else {
    const int e = biased - 1022;
    std::uint64_t m = std::uint64_t{1} << 55 | static_cast<std::uint64_t>(B(1) & 0x0F) << 51;
    for (int k = 2; k < 8; ++k) m |= static_cast<std::uint64_t>(B(k)) << (3 + 8 * (7 - k));
    number::Decimal16 r;
    if (e >= -72 && e <= 127) {
      number::FloatToDecimal d;
      d.REALNUM[0] = static_cast<std::uint8_t>(e + 128);
      d.REALNUM[1] = static_cast<std::uint8_t>((((B(1) & 0x0F) << 3) | (B(2) >> 5)) | (negative ? 0x80 : 0));
      for (int k = 2; k <= 6; ++k) {
        d.REALNUM[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(((B(k) & 0x1F) << 3) | (B(k + 1) >> 5));
      }
      d.REALNUM[7] = static_cast<std::uint8_t>((B(7) & 0x1F) << 3);
      d.DESCVR();
      r.negative = negative;
      r.exponent = (d.ZRESUL[0] & 0x7F) - 80;
      for (std::size_t i = 0; i < 8; ++i) {
        r.digits[2 * i] = d.ZRESUL[1 + i] >> 4;
        r.digits[2 * i + 1] = d.ZRESUL[1 + i] & 0x0F;
      }
    } else if (e >= -number::kMaxBinaryExponent && e <= number::kMaxBinaryExponent) {
      r = number::expand_binary(negative, e, m, number::places_for(e));
    } else {
      out.kind = NumberKind::kOutOfRange;
    }
    if (out.kind == NumberKind::kValue) {
      std::size_t lead = 0;
      while (lead < 16 && r.digits[lead] == 0) ++lead;
      const int exponent_byte = r.exponent + 80 - static_cast<int>(lead);
      if (lead == 16 || exponent_byte < 0 || exponent_byte > 127) {
        out.kind = NumberKind::kOutOfRange;
      } else {
        z[0] = static_cast<std::uint8_t>(exponent_byte | (negative ? 0x80 : 0));
        for (std::size_t i = lead; i < 16; ++i) {
          const std::size_t at = i - lead;
          z[1 + at / 2] |= static_cast<std::uint8_t>(at % 2 == 0 ? r.digits[i] << 4 : r.digits[i]);
        }
      }
    }
  }
  if (out.kind == NumberKind::kOutOfRange) z = {0x40};
  out.text = reference_number_text(z);
  return out;
}

::testing::AssertionResult same_conversion(std::uint64_t bits) {
  std::array<std::uint8_t, 8> bytes;
  std::memcpy(bytes.data(), &bits, 8);
  const Converted ref = reference_conv_fmt(bytes);
  // One builder for all: the second conversion of a value, and often the first, is one met
  // before, so the numbers it keeps are compared as well.
  static const auto cell = std::make_unique<CellBuilder>();
  for (int time = 0; time < 2; ++time) {
    const NumberKind kind = CONV_FMT(*cell, bytes);
    const std::string text = ref.text == "?" ? "?" : std::string(cell->NUMASC.data(), cell->numasc_length);
    const bool packed_same = std::equal(ref.packed.begin(), ref.packed.end(), cell->real.ZRESUL.begin());
    if (kind != ref.kind || !packed_same || text != ref.text ||
        (text != "?" && text.size() != std::strlen(cell->NUMASC.data()))) {
      return ::testing::AssertionFailure() << std::hex << bits << ": " << text << " instead of " << ref.text
                                           << " (conversion " << time + 1 << ")";
    }
  }
  // CONV_VAL, the formulas' way: the same kind, packed decimal and marks, for a number met
  // before (cell) and for one not (fresh, which CONV_VAL alone never fills).
  cell->WORK.fill(0);
  CONV_FMT(*cell, bytes);
  const std::array<std::uint8_t, 3> marks = {cell->WORK[0], cell->WORK[1], cell->WORK[2]};
  static const auto fresh = std::make_unique<CellBuilder>();
  for (CellBuilder* b : {cell.get(), fresh.get()}) {
    b->WORK.fill(0);
    const NumberKind kind = CONV_VAL(*b, bytes);
    const bool packed_same = std::equal(ref.packed.begin(), ref.packed.end(), b->real.ZRESUL.begin());
    const std::array<std::uint8_t, 3> got = {b->WORK[0], b->WORK[1], b->WORK[2]};
    if (kind != ref.kind || !packed_same || got != marks) {
      return ::testing::AssertionFailure() << std::hex << bits << ": CONV_VAL differs"
                                           << (b == fresh.get() ? " (not met before)" : " (met before)");
    }
  }
  return ::testing::AssertionSuccess();
}

// The bit patterns of whole ranges of exponents, from the smallest values to the largest.
TEST(CONV_FMT, SameAsTheExpansion) {
  const std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
  for (std::uint64_t biased = 1; biased < 0x7FF; ++biased) {
    for (const std::uint64_t f : {std::uint64_t{0}, std::uint64_t{1}, kFraction, kFraction - 1, kFraction / 2}) {
      ASSERT_TRUE(same_conversion(biased << 52 | f));
      ASSERT_TRUE(same_conversion(std::uint64_t{1} << 63 | biased << 52 | f));
    }
  }
  std::mt19937_64 random(17);
  for (int n = 0; n < 1000000; ++n) {
    std::uint64_t bits = random();
    // Most of them where the values of a sheet lie: exponents 2^-80 to 2^140.
    if (n % 4 != 0) bits = (bits & 0x800FFFFFFFFFFFFFULL) | ((942 + random() % 220) << 52);
    ASSERT_TRUE(same_conversion(bits));
  }
  // A few values over and over, in an order that keeps replacing those kept.
  for (int n = 0; n < 200000; ++n) {
    const double v = static_cast<double>(random() % 1000) / 8 - 60;
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    ASSERT_TRUE(same_conversion(bits));
  }
  // Decimal values as a worksheet holds them: the doubles nearest short decimals.
  for (int n = 0; n < 300000; ++n) {
    const double v = static_cast<double>(static_cast<std::int64_t>(random() % 2000000001) - 1000000000) *
                     std::pow(10.0, static_cast<int>(random() % 40) - 20);
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    ASSERT_TRUE(same_conversion(bits));
    ASSERT_TRUE(same_conversion(bits + 1));
    ASSERT_TRUE(same_conversion(bits - 1));
  }
}

TEST(INTEIRO, IntegerCells) {
  CellBuilder cell;
  INTEIRO(cell, 123);
  EXPECT_TRUE(test::SameBytes(padded("43 12 30"), value_area(cell)));
  // In the code a constant is 04 followed by its digits in ASCII.
  EXPECT_TRUE(test::SameBytes(test::parse_hex("04 31 32 33 FF FF"), code_of(cell)));
  cell.WORK.fill(0);
  INTEIRO(cell, -5);
  EXPECT_TRUE(test::SameBytes(padded("C1 50"), value_area(cell)));
  EXPECT_TRUE(test::SameBytes(compiled("-5"), code_of(cell)));
  cell.WORK.fill(0);
  INTEIRO(cell, -32768);
  // -32768 has no positive counterpart in 16 bits, so its digits 32768 need a wider type.
  EXPECT_TRUE(test::SameBytes(padded("C5 32 76 80"), value_area(cell)));
}

// The formula of a cell at C3 (the number 1, 0.5 as its current value) from its Lotus bytes.
CellBuilder formula_cell(std::string_view items, std::uint8_t format = 0) {
  CellBuilder cell;
  // Relative references count from the cell's position: 8FFF for the column is -1, from C to B,
  // and 8FFE for the row is -2, from 3 to 1.
  cell.LINHA = cell.COLUNA = 3;
  cell.WORK[sheet::kFormatByte] = format;
  const Bytes b = test::parse_hex(items);
  FORMULA(cell, eight("00 00 00 00 00 00 E0 3F"), b);
  return cell;
}

// Items are in postfix order, operands before their operator, and end with item 03. A reference is
// 01 with the column and then the row, both from 0; the native code has 03, the row and then the
// column, both from 1, and 93. In A1 times 2 the items 05 02 00 0B thus turn into 04 32 82, the
// constant and then the operator.
struct FormulaCase {
  std::string_view what;
  std::string_view items;
  std::string_view code;  // hex, or a text to compile when it starts with "="
  bool error = false;
};

// A1 is 01 00 00 00 00, B1 01 01 00 00 00, C1 01 02 00 00 00.
const FormulaCase kFormulaCases[] = {
    {"A1 times 2", "01 00 00 00 00 05 02 00 0B 03", "03 01 00 01 00 93 04 32 82 FF FF"},
    {"relative B1", "01 FF 8F FE 8F 03", "03 01 00 02 00 93 FF FF"},
    {"eight-bit column offset", "01 FE 80 00 00 03", "03 01 00 01 00 93 FF FF"},
    {"sum of A1:A5", "02 00 00 00 00 00 00 04 00 50 01 03",
     "03 01 00 01 00 93 03 05 00 01 00 93 84 91 23 01 FF FF"},
    {"standard deviation", "02 00 00 00 00 00 00 04 00 58 01 03",
     "03 01 00 01 00 93 03 05 00 01 00 93 84 91 28 01 91 1E FF FF"},
    {"parentheses", "01 00 00 00 00 04 03", "03 01 00 01 00 93 92 FF FF"},
    {"net present value", "01 00 00 00 00 02 01 00 00 00 01 00 04 00 56 03",
     "03 01 00 01 00 93 03 01 00 02 00 93 03 05 00 02 00 93 84 91 29 02 FF FF"},
    {"unary plus", "01 00 00 00 00 17 03", "03 01 00 01 00 93 8E FF FF"},
    {"negative integer constant", "05 FB FF 03", "04 35 8F FF FF"},
    {"number constant", "00 00 00 00 00 00 00 29 40 03", "04 31 32 2E 35 FF FF"},
    {"not-available constant", "00 00 00 00 00 00 00 F0 FF 03", "91 18 FF FF"},
    {"error constant", "00 00 00 00 00 00 00 F0 7F 03", "91 0C FF FF", true},
    // Not translated: the error formula.
    {"item 06", "06 00 00 03", "91 0C FF FF", true},
    {"operator without operands", "09 03", "91 0C FF FF", true},
    {"two values left", "05 01 00 05 02 00 03", "91 0C FF FF", true},
    {"no end item", "05 01 00", "91 0C FF FF", true},
    {"cut constant", "00 00 00 03", "91 0C FF FF", true},
    {"reference past the last row", "01 00 00 00 08 03", "91 0C FF FF", true},
    {"list of eleven", "05 01 00 50 0B 03", "91 0C FF FF", true},
    // Rewritten and compiled again.
    {"round", "01 00 00 00 00 05 02 00 3F 03", "=ARRED(2,A1)"},
    {"round of a product", "01 00 00 00 00 01 01 00 00 00 0B 05 02 00 3F 03", "=ARRED(2,A1*B1)"},
    {"date", "05 55 00 05 01 00 05 1F 00 36 03", "07 33 31 30 31 38 35 FF FF"},
    {"day of a serial", "05 48 79 3C 03", "=DIA(\\010185)"},
    {"day of a cell", "01 00 00 00 00 3C 03", "=DIA(A1)"},
    {"month, year", "01 00 00 00 00 3D 01 00 00 00 00 3E 09 03", "=MES(A1)+ANO(A1)"},
    {"vertical lookup", "01 00 00 00 00 02 01 00 00 00 03 00 04 00 05 02 00 55 03", "=INDIC(4,A1,B1:B5,D1:D5)"},
    {"horizontal lookup", "01 00 00 00 00 02 01 00 00 00 03 00 04 00 05 02 00 5A 03", "=INDIC(4,A1,B1:D1,B3:D3)"},
    {"angle", "01 00 00 00 00 01 01 00 00 00 2A 03",
     "=SE(A1>0,ATN(B1/A1),SE(A1<0,ATN(B1/A1)+SE(B1<0,-PI(),PI()),SE(B1>0,PI()/2,SE(B1<0,-PI()/2,ERRO()))))"},
    {"angle of sums", "01 00 00 00 00 05 01 00 09 01 01 00 00 00 2A 03",
     "=SE((A1+1)>0,ATN(B1/(A1+1)),SE((A1+1)<0,ATN(B1/(A1+1))+SE(B1<0,-PI(),PI()),SE(B1>0,PI()/2,SE(B1<0,-PI()/2,ERRO()))))"},
    // The text says what the code says.
    {"negated power", "01 00 00 00 00 05 02 00 0D 08 05 00 00 3F 03", "=ARRED(0,-(A1**2))"},
    {"power of a negation", "01 00 00 00 00 08 05 02 00 0D 05 00 00 3F 03", "=ARRED(0,-A1**2)"},
    {"times a negation", "01 00 00 00 00 05 02 00 08 0B 05 00 00 3F 03", "=ARRED(0,A1*(-2))"},
    {"compared with a negation", "01 00 00 00 00 05 02 00 08 12 05 00 00 3F 03", "=ARRED(0,A1<-2)"},
    {"difference of a difference", "01 00 00 00 00 01 01 00 00 00 01 02 00 00 00 0A 0A 05 00 00 3F 03",
     "=ARRED(0,A1-(B1-C1))"},
    {"quotient of a product", "01 00 00 00 00 01 01 00 00 00 01 02 00 00 00 0B 0C 05 00 00 3F 03",
     "=ARRED(0,A1/(B1*C1))"},
    {"power of a power", "01 00 00 00 00 01 01 00 00 00 01 02 00 00 00 0D 0D 05 00 00 3F 03",
     "=ARRED(0,A1**(B1**C1))"},
    {"sum of a sum", "01 00 00 00 00 01 01 00 00 00 01 02 00 00 00 09 09 05 00 00 3F 03", "=ARRED(0,A1+B1+C1)"},
    {"product of a sum", "01 00 00 00 00 01 01 00 00 00 09 01 02 00 00 00 0B 05 00 00 3F 03",
     "=ARRED(0,(A1+B1)*C1)"},
    {"not of an and", "01 00 00 00 00 01 01 00 00 00 14 16 05 00 00 3F 03", "=ARRED(0,!(A1&B1))"},
    {"comparison of a comparison", "01 00 00 00 00 01 01 00 00 00 12 01 02 00 00 00 0E 05 00 00 3F 03",
     "=ARRED(0,(A1<B1)=C1)"},
    // What the native date rules or the two-digit year cannot hold.
    // Days that the two-digit year would misread keep their numbers.
    {"29 February 1900", "05 3C 00 3C 03", "=DIA(60)"},
    {"year of 1929", "05 CE 2A 3E 03", "=ANO(10958)"},
    {"31 December 1929", "05 1D 00 05 0C 00 05 1F 00 36 03", "=10958"},
    {"29 February 2000", "05 64 00 05 02 00 05 1D 00 36 03", "=36585"},
    {"1 March 2000", "05 64 00 05 03 00 05 01 00 36 03", "07 30 31 30 33 30 30 FF FF"},
    {"31 December 2029", "05 81 00 05 0C 00 05 1F 00 36 03", "07 33 31 31 32 32 39 FF FF"},
    {"1 January 2030", "05 82 00 05 01 00 05 01 00 36 03", "=47484"},
    {"30 February", "05 55 00 05 02 00 05 1E 00 36 03", "91 0C FF FF", true},
    {"day 0", "05 00 00 3C 03", "91 0C FF FF", true},
    {"day 73051", "00 00 00 00 00 B0 D5 F1 40 3C 03", "91 0C FF FF", true},
    {"day of a fraction", "00 00 00 00 00 20 52 DE 40 3C 03", "=DIA(31048.5)"},
    {"day of a negative", "05 FB FF 3C 03", "91 0C FF FF", true},
    {"day past 2099", "00 30 29 88 1A 56 43 20 44 3C 03", "91 0C FF FF", true},
    {"year 200", "05 C8 00 05 01 00 05 01 00 36 03", "91 0C FF FF", true},
    {"date of a cell", "01 00 00 00 00 05 01 00 05 01 00 36 03", "91 0C FF FF", true},
    {"lookup offset of a cell", "01 00 00 00 00 02 01 00 00 00 03 00 04 00 01 00 00 00 00 55 03", "91 0C FF FF", true},
};

// Items such as 3F are turned back into text and compiled, with the arguments rearranged: a value
// and its digits become ARRED(2,A1). In a lookup the offset picks the result range: 2 columns
// right of B1:B5 is D1:D5. A case that cannot be expressed gives the formula 91 0C and the error
// flag.
TEST(FORMULA, Translation) {
  for (const FormulaCase& c : kFormulaCases) {
    SCOPED_TRACE(c.what);
    const CellBuilder cell = formula_cell(c.items);
    const Bytes expected = c.code.front() == '=' ? compiled(c.code.substr(1)) : test::parse_hex(c.code);
    EXPECT_TRUE(test::SameBytes(expected, code_of(cell)));
    EXPECT_EQ(cell.WORK[0] & sheet::kErrorFlag, c.error ? sheet::kErrorFlag : 0);
    // Nothing of an earlier, longer code is left after the end mark.
    for (std::size_t i = sheet::kCodeArea + expected.size(); i < cell.WORK.size(); ++i) ASSERT_EQ(cell.WORK[i], 0) << i;
    // 40 50 is 0.5: the current value is kept even when the formula becomes the error formula.
    EXPECT_TRUE(test::SameBytes(padded("40 50"), value_area(cell)));
  }
}

// A text or a code too long for its buffer gives the error formula; nothing is written past it.
TEST(FORMULA, TooLong) {
  std::string sum = "01 1A 00 E7 03";  // AA1000
  for (int i = 0; i < 40; ++i) sum += " 01 1A 00 E7 03 09";
  // Item 3F sends the sum through text. With 40 additions that is 6 + 40 x 7 = 286 characters, and
  // the direct code, also 286 bytes, would fit a record, so it is the text that is too long.
  const CellBuilder text = formula_cell(sum + " 05 00 00 3F 03");
  EXPECT_TRUE(test::SameBytes(test::parse_hex("91 0C FF FF"), code_of(text)));
  EXPECT_EQ(text.WORK[0], sheet::kErrorFlag);
  std::string code = "01 00 00 00 00";
  for (int i = 0; i < 80; ++i) code += " 01 00 00 00 00 09";
  const CellBuilder items = formula_cell(code + " 03");
  EXPECT_TRUE(test::SameBytes(test::parse_hex("91 0C FF FF"), code_of(items)));
  // 67 more cells and their sums, 6 + 67 x 7 = 475 bytes and the end mark, do not fit the 476
  // bytes that a record holds; 66 do.
  std::string longest = "01 00 00 00 00";
  for (int i = 0; i < 66; ++i) longest += " 01 00 00 00 00 09";
  EXPECT_EQ(code_of(formula_cell(longest + " 03")).size(), 6u + 66u * 7u + 2u);
  // Four bytes is the length of the error formula, 91 0C FF FF.
  EXPECT_EQ(code_of(formula_cell(longest + " 01 00 00 00 00 09 03")).size(), 4u);
}

TEST(FORMULA, DateFormats) {
  struct DateCase {
    std::string_view value;
    std::uint8_t format;
    std::uint8_t kind;
    std::string_view area;
  };
  const DateCase cases[] = {
      {"00 00 00 00 00 52 DE 40", 0x80, sheet::kDate, "30 31 30 31 38 35"},  // 31048: 1 January 1985
      {"00 00 00 00 A8 D5 F1 40", 0x90, 0, "45 73 05 05"},                   // day 73050 and a half: 2099
      {"00 00 00 00 00 67 C5 40", 0x80, 0, "45 10 95 80"},                   // 10958: 31 December 1929
      {"00 00 00 00 20 DD E1 40", 0x80, 0, "45 36 58 50"},                   // 36585: 29 February 2000
      {"00 00 00 00 40 DD E1 40", 0x80, sheet::kDate, "30 31 30 33 30 30"},  // 36586: 1 March 2000
      {"00 00 00 00 80 67 C5 40", 0x80, sheet::kDate, "30 31 30 31 33 30"},  // 10959: 1 January 1930
      {"00 00 00 00 B0 D5 F1 40", 0xA0, 0, "45 73 05 10"},                   // 73051: a number
      {"00 00 00 00 00 00 00 00", 0x80, 0, "40"},                            // day 0
      {"00 00 00 00 00 52 DE C0", 0x80, 0, "C5 31 04 80"},                   // -31048
      {"00 00 00 00 00 00 F0 FF", 0x80, sheet::kNotAvailableFlag, "40"},
      {"00 00 00 00 00 52 DE 40", 0x30, 0, "45 31 04 80"},                   // not a date format
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.value);
    CellBuilder cell;
    cell.LINHA = cell.COLUNA = 3;
    cell.WORK[sheet::kFormatByte] = c.format;
    FORMULA(cell, eight(c.value), test::parse_hex("01 00 00 00 00 03"));
    EXPECT_EQ(cell.WORK[0], c.kind);
    EXPECT_TRUE(test::SameBytes(padded(c.area), value_area(cell)));
    EXPECT_TRUE(test::SameBytes(test::parse_hex("03 01 00 01 00 93 FF FF"), code_of(cell)));
  }
}

TEST(CONVDATA, SerialDays) {
  // Day 1 is 1 January 1900, and Lotus counts a 29 February 1900 as day 60, so later dates are one
  // day further on: 31 December 1900 is 366. With a two-digit year, days 1 and 36526 give the same
  // text.
  const std::pair<long, std::string_view> cases[] = {
      {1, "\\010100"},   {60, "\\290200"},   {61, "\\010300"},    {365, "\\301200"},
      {366, "\\311200"}, {36526, "\\010100"}, {31048, "\\010185"}, {73050, "\\311299"},
  };
  for (const auto& [serial, text] : cases) {
    CellBuilder cell;
    CONVDATA(cell, serial);
    EXPECT_EQ(std::string(cell.NUMASC.data()), text) << serial;
  }
}

TEST(MONTA, CellNames) {
  // Column 52 is AZ, 26 + 26; column 0 has no letters and comes out as *.
  const struct {
    int row, column;
    std::string_view name;
  } cases[] = {{1, 1, "A1"}, {5, 27, "AA5"}, {2048, 256, "IV2048"}, {7, 0, "*7"}, {12, 52, "AZ12"}};
  for (const auto& c : cases) {
    char name[16];
    EXPECT_EQ(std::string(name, MONTA(c.row, c.column, name)), c.name);
  }
  // The top bit marks an offset from the current position; without it the word is an index from 0,
  // so 0004 gives 5. The offset is signed: 8FFF is -1, and for columns 80FE is -2, its sign taken
  // from the low byte.
  EXPECT_EQ(END_CEL(3, 0x8FFF, 256), 2);
  EXPECT_EQ(END_CEL(3, 0x80FE, 256), 1);
  EXPECT_EQ(END_CEL(3, 0x0004, 2048), 5);
  EXPECT_EQ(END_CEL(1, 0x8FFF, 2048), 0);  // above the first row: no cell
}

}  // namespace
}  // namespace conv::lotus
