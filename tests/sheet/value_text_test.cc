#include "sheet/value_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/cell_record.h"

namespace conv::sheet {
namespace {

struct NumberCase {
  std::uint8_t exponent;             // the byte as stored, sign included
  std::vector<std::uint8_t> digits;  // d1, d2 ... (the rest zero)
  const char* text;
};

std::vector<std::uint8_t> packed(const NumberCase& c) {
  std::vector<std::uint8_t> p(10, 0);
  p[0] = c.exponent;
  for (std::size_t i = 0; i < c.digits.size(); ++i) p[1 + i / 2] |= static_cast<std::uint8_t>(c.digits[i] << (i % 2 ? 0 : 4));
  return p;
}

TEST(EXP_VAL, Numbers) {
  const NumberCase cases[] = {
      {64 + 3, {1, 2, 3, 4, 5}, "123.45"},
      {64 + 4, {1}, "1000"},
      {64 + 1, {0, 5}, "0.5"},
      {64, {5}, "0.5"},
      {64 - 2, {5}, "0.005"},
      {64 + 1, {}, "0"},
      {64, {}, "0.0"},
      {0x80 | (64 + 1), {2, 5}, "-2.5"},
      {64 + 21, {1, 5}, "0.15E+21"},
      {64 + 10, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "0.123456789E+10"},
      {64 + 10, {1}, "1000000000"},
      {64 - 20, {1, 5}, "0.15E-20"},
      {64 + 18, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "0.123456789123456789E+18"},
      {64 + 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "123456789"},
      {64 - 16, {1, 2}, "0.000000000000000012"},
      {64 - 17, {1, 2}, "0.12E-17"},
      {0x80 | 127, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, "-0.999999999999999999E+63"},
      {0, {1}, "0.1E-64"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    char out[kNumberTextSize];
    const std::size_t n = EXP_VAL(out, packed(c).data());
    EXPECT_EQ(std::string(out), c.text);
    EXPECT_EQ(n, std::string(c.text).size());
  }
}

// The number text as the rule reads, written the long way: each digit, each zero and each
// case one at a time. EXP_VAL takes shortcuts; it must give the same bytes for every value.
std::string number_text_the_long_way(const std::uint8_t* p) {
  std::string digits;
  for (int i = 0; i < 18; ++i) digits += static_cast<char>('0' + (i % 2 ? p[1 + i / 2] & 0x0F : p[1 + i / 2] >> 4));
  std::size_t n = 18;
  while (n > 1 && digits[n - 1] == '0') --n;
  digits.resize(n);
  const int count = static_cast<int>(n);
  const int x = (p[0] & 0x7F) - 64;
  std::string t = p[0] & 0x80 ? "-" : "";
  if (x > 0 && count + x <= 18) {
    if (x >= count) return t + digits + std::string(static_cast<std::size_t>(x - count), '0');
    return t + digits.substr(0, static_cast<std::size_t>(x)) + "." + digits.substr(static_cast<std::size_t>(x));
  }
  if (x < 0 && count - x <= 18) return t + "0." + std::string(static_cast<std::size_t>(-x), '0') + digits;
  t += "0." + digits;
  if (x > 0) t += "E+" + std::to_string(x);
  if (x < 0) t += "E-" + std::to_string(-x);
  return t;
}

// Every exponent byte, both signs, against digit patterns that reach each case and each edge:
// no digit, 1 to 18 digits, zeros inside and at the end, leading zeros, halves above 9, and
// bytes from a fixed pseudo-random sequence.
TEST(EXP_VAL, SameTextAsTheLongWayForEveryExponent) {
  std::vector<std::array<std::uint8_t, 9>> patterns;
  patterns.push_back({});
  const std::uint8_t all[9] = {0x12, 0x34, 0x56, 0x78, 0x91, 0x23, 0x45, 0x67, 0x89};
  for (int count = 1; count <= 18; ++count) {
    std::array<std::uint8_t, 9> p{};
    for (int i = 0; i < count; ++i) p[static_cast<std::size_t>(i / 2)] |= static_cast<std::uint8_t>(all[i / 2] & (i % 2 ? 0x0F : 0xF0));
    patterns.push_back(p);
  }
  patterns.push_back({0x00, 0x70});                                            // leading zeros
  patterns.push_back({0x10, 0x00, 0x00, 0x00, 0x01});                          // zeros inside
  patterns.push_back({0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99});  // all nines
  patterns.push_back({0xAF, 0xF0, 0x0A});                                      // halves above 9
  patterns.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  patterns.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0x01});                          // the 18th digit only
  patterns.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0x10});                          // the 17th digit only
  std::uint32_t seed = 12345;
  for (int i = 0; i < 200; ++i) {
    std::array<std::uint8_t, 9> p{};
    for (auto& b : p) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(seed >> 16);
    }
    patterns.push_back(p);
  }
  for (int e = 0; e < 256; ++e) {
    for (const auto& digits : patterns) {
      std::uint8_t value[10];
      value[0] = static_cast<std::uint8_t>(e);
      std::copy(digits.begin(), digits.end(), value + 1);
      char out[kNumberTextSize + 8];
      std::memset(out, '#', sizeof out);
      const std::size_t n = EXP_VAL(out, value);
      const std::string expected = number_text_the_long_way(value);
      ASSERT_EQ(std::string(out), expected) << "exponent byte " << e;
      ASSERT_EQ(n, expected.size());
      ASSERT_LT(n, kNumberTextSize);
      ASSERT_EQ(out[kNumberTextSize], '#');  // nothing written past the field
    }
  }
}

TEST(VTX_STR, UpToTenCharacters) {
  char out[kCellTextSize];
  const std::uint8_t ten[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  VTX_STR(out, ten);
  EXPECT_EQ(std::string(out), "\"abcdefghij\"");
  const std::uint8_t short_one[10] = {'o', 'k', 0, 'x'};
  VTX_STR(out, short_one);
  EXPECT_EQ(std::string(out), "\"ok\"");
}

TEST(DAT_STR, MonthDayYear) {
  char out[kCellTextSize];
  const std::uint8_t value[10] = {'2', '5', '1', '2', '8', '9'};
  EXPECT_EQ(DAT_STR(out, value), 10u);
  EXPECT_EQ(std::string(out), "\"12/25/89\"");
}

std::string text_of(std::uint8_t prefix, const std::string& text) {
  std::vector<std::uint8_t> record(kMaxRecord + 16, 0);
  record[0] = prefix;
  std::copy(text.begin(), text.end(), record.begin() + 1);
  char out[kCellTextSize];
  TXT_STR(out, record.data());
  return out;
}

TEST(TXT_STR, PlainAndRepeatedTexts) {
  EXPECT_EQ(text_of(kPlainPrefix, "a\"b"), "\"a\"b\"");
  EXPECT_EQ(text_of(kRepeatPrefix, "-"), "\"---------\"");
  EXPECT_EQ(text_of(kRepeatPrefix, "ab"), "\"ababababa\"");
  EXPECT_EQ(text_of(kRepeatPrefix, "abcde"), "\"abcdeabcd\"");
  EXPECT_EQ(text_of(kRepeatPrefix, "abcdefghijkl"), "\"abcdefghi\"");
  EXPECT_EQ(text_of(kRepeatPrefix, ""), "\"\"");
  EXPECT_EQ(text_of(kPlainPrefix, std::string(kMaxText, 'x')).size(), kMaxText + 2);
}

// A record with no NUL in it is read to its end and no further.
TEST(TXT_STR, TextWithoutNulStopsAtTheRecord) {
  std::vector<std::uint8_t> record(kMaxRecord + 100, 'y');
  record[0] = kPlainPrefix;
  char out[kCellTextSize + 8];
  const std::size_t n = TXT_STR(out, record.data());
  EXPECT_EQ(n, kMaxRecord - kValueArea + 2);
  EXPECT_LT(n, kCellTextSize);
}

// put_text_body against the same changes made a byte at a time, for texts with the bytes it
// treats apart at every place across its 16-byte steps, and for pseudo-random texts of every
// length up to the longest a record holds.
template <bool letters, bool blanks, bool utf8 = false, bool to_nul = false>
std::string body_by_bytes(const std::vector<std::uint8_t>& text) {
  std::string out;
  for (std::uint8_t c : text) {
    if (to_nul && c == 0) break;
    if (letters) c = kMenuLetter[c];
    if (c == '"') out += '"';
    if (blanks && (c == 13 || c == 10)) c = ' ';
    if (utf8 && c >= 0x80) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

template <bool letters, bool blanks, bool utf8 = false, bool to_nul = false>
std::string body_at_once(const std::vector<std::uint8_t>& text) {
  std::vector<std::uint8_t> from(text);
  from.resize(text.size() + 15, 0x55);  // what it may read past the text
  std::vector<std::uint8_t> out(2 * text.size() + 16);
  const std::uint8_t* end = put_text_body<letters, blanks, utf8, to_nul>(out.data(), from.data(), text.size());
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(end - out.data()));
}

void expect_bodies_agree(const std::vector<std::uint8_t>& text) {
  EXPECT_EQ((body_at_once<false, false>(text)), (body_by_bytes<false, false>(text)));
  EXPECT_EQ((body_at_once<true, false>(text)), (body_by_bytes<true, false>(text)));
  EXPECT_EQ((body_at_once<false, true>(text)), (body_by_bytes<false, true>(text)));
  EXPECT_EQ((body_at_once<true, true>(text)), (body_by_bytes<true, true>(text)));
  EXPECT_EQ((body_at_once<false, false, true>(text)), (body_by_bytes<false, false, true>(text)));
  EXPECT_EQ((body_at_once<false, true, true>(text)), (body_by_bytes<false, true, true>(text)));
  EXPECT_EQ((body_at_once<false, false, false, true>(text)), (body_by_bytes<false, false, false, true>(text)));
  EXPECT_EQ((body_at_once<true, true, false, true>(text)), (body_by_bytes<true, true, false, true>(text)));
  EXPECT_EQ((body_at_once<false, false, true, true>(text)), (body_by_bytes<false, false, true, true>(text)));
}

TEST(put_text_body, SameAsByteByByte) {
  for (const std::uint8_t special : {0x22, 0x0D, 0x0A, 0x7F, 0x80, 0xBF, 0xC0, 0xE7, 0xFF, 0x00}) {
    for (std::size_t n = 0; n <= 40; ++n) {
      for (std::size_t at = 0; at < n; ++at) {
        SCOPED_TRACE(testing::Message() << "byte " << int{special} << " at " << at << " of " << n);
        std::vector<std::uint8_t> text(n, 'm');
        text[at] = special;
        expect_bodies_agree(text);
        std::fill(text.begin() + static_cast<long>(at), text.end(), special);  // a run of them to the end
        expect_bodies_agree(text);
        for (std::size_t k = at; k < n; k += 3) text[k] = '"';  // quotes among them
        expect_bodies_agree(text);
      }
    }
  }
  std::uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> text(next() % (kMaxRecord - kValueArea + 1));
    const std::uint32_t odds = 1 + next() % 64;  // one byte in `odds` is anything at all
    for (std::uint8_t& b : text) b = next() % odds == 0 ? static_cast<std::uint8_t>(next() >> 24) : static_cast<std::uint8_t>('a' + next() % 26);
    SCOPED_TRACE(round);
    expect_bodies_agree(text);
  }
}

// The table that CNVGRF changes letters by leaves everything below C0 as it is.
TEST(CNVGRF, TableOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    std::uint8_t text[2] = {static_cast<std::uint8_t>(b), 0};
    CNVGRF(text, 2);
    EXPECT_EQ(text[0], b == 0 ? 0 : kMenuLetter[static_cast<std::size_t>(b)]) << b;
    if (b < 0xC0) {
      EXPECT_EQ(kMenuLetter[static_cast<std::size_t>(b)], b);
    } else {  // put_text_body changes letters where it stored them, past no quote or line end
      EXPECT_NE(kMenuLetter[static_cast<std::size_t>(b)], '"') << b;
      EXPECT_NE(kMenuLetter[static_cast<std::size_t>(b)], 13) << b;
      EXPECT_NE(kMenuLetter[static_cast<std::size_t>(b)], 10) << b;
    }
  }
  EXPECT_EQ(kMenuLetter[0xE7], 0x87);  // c with cedilla
  EXPECT_EQ(kMenuLetter[0xC3], 0x8E);  // A with tilde
}

}  // namespace
}  // namespace conv::sheet
