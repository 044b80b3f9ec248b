#include "number/format.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace conv::number {
namespace {

// Ten bytes of hex: the exponent byte, then the digit pairs; missing bytes are 0.
std::array<std::uint8_t, kPackedSize> packed(std::string_view hex) {
  const test::Bytes b = test::parse_hex(hex);
  std::array<std::uint8_t, kPackedSize> v{};
  for (std::size_t i = 0; i < b.size() && i < v.size(); ++i) v[i] = b[i];
  return v;
}

struct FormatCase {
  std::string_view value;
  int width;
  std::string_view text;
};

const FormatCase kFormatCases[] = {
    {"42 12 50", 20, "12,5"},
    {"C2 12 50", 20, "-12,5"},
    {"3E 10", 19, "0,001"},
    {"40 00 10", 19, "0,001"},        // leading zero digits after the comma
    {"43 00 70", 20, "007"},          // and before it: they stay
    {"52 10", 20, "100000000000000000"},
    {"53 10", 20, "1E+18"},
    {"2D 10", 20, "1E-20"},
    {"2F 12", 20, "0,000000000000000001"},  // the 2 falls past the 18th place
    {"2E 10", 25, "1E-19"},                 // 18 zeros after the comma: never fixed
    {"40 33 33 33 33 33 33 33 33 33", 20, "0,333333333333333333"},
    {"40 33 33 33 33 33 33 33 33 33", 19, "3E-01"},
    {"C0 33 33 33 33 33 33 33 33 33", 20, "-3E-01"},
    {"40 99 99 99 99 99 99 99 99 99", 19, "9E-01"},  // cut, not rounded
    {"41 99 99 99 99 99 99 99 99 99", 19, "9,99999999999999999"},
    {"40", 19, "0"},
    {"41", 19, "0"},
    {"00", 19, "0E-64"},
    {"00 12 34", 19, "0E-64"},
    {"80", 19, "-0E-64"},
    {"C0", 19, "-0"},  // the sign bit of a zero is kept
    {"52 12 34 56 78 90 12 34 56 78", 19, "123456789012345678"},
    {"D2 12 34 56 78 90 12 34 56 78", 19, "-123456789012345678"},
    {"D2 12 34 56 78 90 12 34 56 78", 18, "-1E+17"},
    {"7F 10", 20, "1E+62"},
    {"01 10", 20, "1E-64"},
    {"43 12 34 50", 3, ">>>"},
    {"55 10", 5, "1E+20"},
    {"D5 10", 5, ">>>>>"},
    {"55 15", 19, "1E+20"},
    {"42 12 50", 4, "12,5"},
    {"42 12 50", 3, ">>>"},
    {"43 12 34 50", 5, "1E+02"},
    {"42 12 50", 0, ""},
    // A value stored with leading zero digits keeps its magnitude in the scientific form.
    {"58 00 70", 20, "7E+21"},
    {"3F 00 50", 20, "0,0005"},
    {"3F 00 50 00 00 00 00 00 00 10", 19, "5E-04"},
    {"60", 20, "0E+31"},
};

TEST(FORMAT, GeneralLeftUnpadded) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(testing::Message() << c.value << " width " << c.width);
    const auto v = packed(c.value);
    EXPECT_EQ(FORMAT(v, c.width), c.text);
  }
}

// The text never passes the buffer: the width is cut to what it holds with its NUL.
TEST(FORMAT, BufferBoundsTheWidth) {
  struct BufferCase {
    std::string_view value;
    std::size_t buffer;
    std::string_view text;
  };
  const BufferCase cases[] = {
      {"42 12 50", 8, "12,5"},
      {"42 12 50", 5, "12,5"},
      {"42 12 50", 4, ">>>"},
      {"40 33 33 33 33 33 33 33 33 33", 6, "3E-01"},
      {"42 12 50", 1, ""},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " buffer " << c.buffer);
    std::array<char, 32> field;
    field.fill('#');
    const auto v = packed(c.value);
    const std::size_t n = FORMAT(v, 20, std::span(field).first(c.buffer));
    EXPECT_EQ(std::string_view(field.data(), n), c.text);
    EXPECT_EQ(field[n], '\0');
    for (std::size_t i = c.buffer; i < field.size(); ++i) EXPECT_EQ(field[i], '#') << i;
  }
  std::array<char, 1> none{'#'};
  EXPECT_EQ(FORMAT(packed("42 12 50"), 20, std::span(none).first(0)), 0u);
  EXPECT_EQ(none[0], '#');
}

TEST(FORMAT, WidthIsClampedToTheField) {
  const auto v = packed("43 12 34 50");
  EXPECT_EQ(FORMAT(v, 1000), "123,45");
  EXPECT_EQ(FORMAT(v, -3), "");
  EXPECT_EQ(FORMAT(packed("D5 10"), 300), "-1E+20");
}

}  // namespace
}  // namespace conv::number
