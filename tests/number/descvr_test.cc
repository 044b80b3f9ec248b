/*
 * Checks the conversion of an 8-byte binary float into a signed text of 16 digits with a power of
 * ten, and into ten packed decimal bytes. The table and zero tests load REALNUM, call DESCVR and
 * compare FORMEXT and ZRESUL. The later tests call expand_binary directly, where the number of
 * fraction places can be chosen and the digits and exponent are seen before packing.
 */
#include "number/descvr.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace conv::number {
namespace {

// Hex shorter than eight bytes is filled up with zeros, so "81" alone equals the first table row,
// 1; bytes past the eighth are dropped.
std::array<std::uint8_t, kRealSize> real(std::string_view hex) {
  const test::Bytes b = test::parse_hex(hex);
  std::array<std::uint8_t, kRealSize> r{};
  for (std::size_t i = 0; i < b.size() && i < r.size(); ++i) r[i] = b[i];
  return r;
}

test::Bytes zresul(const FloatToDecimal& d) { return test::Bytes(d.ZRESUL.begin(), d.ZRESUL.end()); }

// Both outputs hold the same decimal, so a row can be checked by hand: the first ZRESUL byte is
// 0x40 + 16 + the E exponent. For 123.456 that is 0x40 + 16 - 13 = 43 hex, for 2^-10 it is 0x40 +
// 16 - 19 = 3D. A negative value adds 0x80.
struct DescvrCase {
  std::string_view what;
  std::string_view realnum;
  std::string_view formext;  // "_" for the blank of a positive value
  std::string_view zresul;
};

// The first REALNUM byte is the binary exponent plus 0x80; the sign bit takes the place of the
// mantissa's implied leading 1. So 82 A0 is -0.625 * 2^2 = -2.5. The row 1 - 2^-56 carries through
// sixteen 9s, which moves its exponent from -16 to -15.
const DescvrCase kDescvrCases[] = {
    {"1", "81 00 00 00 00 00 00 00", "_1000000000000000E-15", "41 10 00 00 00 00 00 00 00 00"},
    {"0.1", "7D 4C CC CC CC CC CC D0", "_1000000000000000E-16", "40 10 00 00 00 00 00 00 00 00"},
    {"-2.5", "82 A0 00 00 00 00 00 00", "-2500000000000000E-15", "C1 25 00 00 00 00 00 00 00 00"},
    {"123.456", "87 76 E9 78 D4 FD F3 B8", "_1234560000000000E-13", "43 12 34 56 00 00 00 00 00 00"},
    {"0.001", "77 03 12 6E 97 8D 4F E0", "_0010000000000000E-16", "40 00 10 00 00 00 00 00 00 00"},
    {"2^-10", "77 00 00 00 00 00 00 00", "_9765625000000000E-19", "3D 97 65 62 50 00 00 00 00 00"},
    {"1/3", "7F 2A AA AA AA AA AA A8", "_3333333333333333E-16", "40 33 33 33 33 33 33 33 33 00"},
    {"10^20", "C3 2D 78 EB C5 AC 62 00", "_1000000000000000E+05", "55 10 00 00 00 00 00 00 00 00"},
    {"largest", "FF 7F FF FF FF FF FF FF", "_1701411834604692E+23", "67 17 01 41 18 34 60 46 92 00"},
    {"smallest", "01 00 00 00 00 00 00 00", "_2900000000000000E-54", "1A 29 00 00 00 00 00 00 00 00"},
    {"1 - 2^-56", "80 7F FF FF FF FF FF FF", "_1000000000000000E-15", "41 10 00 00 00 00 00 00 00 00"},
    // 2^56 - 1: 17 integer digits, the 17th a 5.
    {"2^56 - 1", "B8 7F FF FF FF FF FF FF", "_7205759403792794E+01", "51 72 05 75 94 03 79 27 94 00"},
    {"0.0123", "7A 49 85 F0 6F 69 44 68", "_0123000000000000E-16", "40 01 23 00 00 00 00 00 00 00"},
    {"0.05", "7C 4C CC CC CC CC CC D0", "_0500000000000000E-16", "40 05 00 00 00 00 00 00 00 00"},
    {"0.5", "80 00 00 00 00 00 00 00", "_5000000000000000E-16", "40 50 00 00 00 00 00 00 00 00"},
    {"-12.5", "84 C8 00 00 00 00 00 00", "-1250000000000000E-14", "C2 12 50 00 00 00 00 00 00 00"},
};

TEST(DESCVR, TableOfValues) {
  for (const DescvrCase& c : kDescvrCases) {
    SCOPED_TRACE(c.what);
    FloatToDecimal d;
    d.REALNUM = real(c.realnum);
    d.DESCVR();
    std::string formext(c.formext);
    if (formext[0] == '_') formext[0] = ' ';
    EXPECT_EQ(std::string(d.FORMEXT.data()), formext);
    EXPECT_TRUE(test::SameBytes(test::parse_hex(c.zresul), zresul(d)));
  }
}

// Byte 0 of 0 is the value zero whatever follows, and FORMEXT keeps what it held.
TEST(DESCVR, ZeroLeavesTheTextAlone) {
  FloatToDecimal d;
  d.REALNUM = real("81");
  d.DESCVR();
  d.REALNUM = real("00 FF FF FF FF FF FF FF");
  // Junk in all ten bytes shows that a zero rewrites the whole result, not just its exponent byte.
  d.ZRESUL.fill(0x99);
  d.DESCVR();
  EXPECT_TRUE(test::SameBytes(test::parse_hex("40 00 00 00 00 00 00 00 00 00"), zresul(d)));
  EXPECT_EQ(std::string(d.FORMEXT.data()), " 1000000000000000E-15");
}

// Close to 2^-128 the 40 places hold only a few significant digits; more places carry the
// expansion on to 17 and round there. Wherever the 40 places hold 17 digits already, more
// places change nothing.
TEST(DESCVR, MorePlacesForTinyValues) {
  // The mantissa counts as a fraction of 2^56, so this is 2^55 / 2^56 * 2^-127 = 2^-128. Its first
  // digit falls on the 39th decimal place, so 40 places hold just the 2 and the 9.
  const Decimal16 shortened = expand_binary(false, -127, std::uint64_t{1} << 55, kFractionPlaces);
  EXPECT_EQ(shortened.exponent, -54);
  EXPECT_EQ(shortened.digits[0], 2);
  EXPECT_EQ(shortened.digits[1], 9);
  EXPECT_EQ(shortened.digits[2], 0);
  const Decimal16 full = expand_binary(false, -127, std::uint64_t{1} << 55, places_for(-127));
  // 2^-128 = 2.938735877055718769921841343055614194546663891930218803771879265696043148636817932E-39
  const std::uint8_t expected[16] = {2, 9, 3, 8, 7, 3, 5, 8, 7, 7, 0, 5, 5, 7, 1, 9};
  EXPECT_EQ(full.exponent, -54);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(full.digits[static_cast<std::size_t>(i)], expected[i]) << i;

  // The fixed seed repeats the same inputs on every run; e spans -127 to 127, and setting bit 55
  // keeps the mantissa normalised.
  std::mt19937_64 random(7);
  for (int n = 0; n < 20000; ++n) {
    const int e = static_cast<int>(random() % 255) - 127;
    const std::uint64_t m = (random() >> 8) | (std::uint64_t{1} << 55);
    const Decimal16 a = expand_binary(true, e, m, kFractionPlaces);
    const Decimal16 b = expand_binary(true, e, m, places_for(e));
    // The smallest value at e = -72 is 2^-73, about 1.06E-22. Its first digit is on the 22nd
    // place, which leaves 19 digits within 40 places, more than the 17 needed.
    if (e >= -72) {
      ASSERT_EQ(a.exponent, b.exponent) << e << " " << m;
      ASSERT_EQ(a.digits, b.digits) << e << " " << m;
    }
  }
}

// Integers of the wide range are exact: 2^200 = 1606938044258990275541962092341162602522202993782792835301376.
TEST(DESCVR, WideIntegers) {
  // The mantissa stands for one half, hence 201 for 2^200. Of its 61 digits 16 are kept, and the
  // 17th, a 2, rounds down.
  const Decimal16 r = expand_binary(false, 201, std::uint64_t{1} << 55, kFractionPlaces);
  const std::uint8_t expected[16] = {1, 6, 0, 6, 9, 3, 8, 0, 4, 4, 2, 5, 8, 9, 9, 0};
  EXPECT_EQ(r.exponent, 61 - 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.digits[static_cast<std::size_t>(i)], expected[i]) << i;
}

}  // namespace
}  // namespace conv::number
