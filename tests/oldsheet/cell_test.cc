#include "oldsheet/cell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "oldsheet/old_sheet.h"
#include "support/fixtures.h"

namespace conv::oldsheet {
namespace {

using test::Bytes;
namespace old = test::old;

// The native record that CEL1CEL2 makes of one old body, as long as its size byte says.
struct Converted {
  CellResult result;
  Bytes record;
};

// A body longer than WRKQV1 is cut to fit. The length can be taken only after CEL1CEL2 has run,
// because it is read from the record left in WORK.
Converted convert(const Bytes& body) {
  CellConversion cx;
  std::copy_n(body.begin(), std::min(body.size(), kWorkQv1Size), cx.WRKQV1.begin());
  const CellResult result = CEL1CEL2(cx);
  const std::size_t length = sheet::record_length(cx.WORK);
  return {result, Bytes(cx.WORK.begin(), cx.WORK.begin() + static_cast<long>(length))};
}

// A number record: kind byte, size byte, format byte, the value area, the code, zeros to the
// end of its units.
Bytes number_record(std::uint8_t kind, std::uint8_t size, std::uint8_t format, const Bytes& value, const Bytes& code) {
  // The upper five bits of the size byte count units of 16 bytes and the low three hold the
  // alignment, so 0x12 is two units, 32 bytes, aligned left. The maximum keeps the copy of the
  // code in bounds when a case states too small a size; the comparison then fails on length.
  Bytes r(std::max<std::size_t>(static_cast<std::size_t>(size & 0xF8) * 2, 16 + code.size()), 0);
  r[0] = kind;
  r[1] = size;
  r[5] = format;
  std::copy(value.begin(), value.end(), r.begin() + 6);
  std::copy(code.begin(), code.end(), r.begin() + 16);
  return r;
}

// Native value area of a number: exponent byte, then digits most significant first.
Bytes native_value(std::uint8_t exponent_byte, std::string_view digits) {
  // Two digits share a byte, the first in the high half: 0x42 with "125" gives 42 12 50, which is
  // 12.5. Ten bytes take at most 18 digits. Characters are not checked, and the constant tests use
  // this to store halves above 9.
  Bytes v(10, 0);
  v[0] = exponent_byte;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const auto d = static_cast<std::uint8_t>(digits[i] - '0');
    v[1 + i / 2] = static_cast<std::uint8_t>(v[1 + i / 2] | (i % 2 == 0 ? d << 4 : d));
  }
  return v;
}

// Expected in place of the code of a formula or constant that the compiler refuses; the cases pair
// it with 0x20 set in the kind byte.
const Bytes kErro = {0x91, 0x0C, 0xFF, 0xFF};

TEST(TRS_STT, FlagBits) {
  EXPECT_EQ(TRS_STT(0x00), 0x00);
  EXPECT_EQ(TRS_STT(0x01), 0x80);
  EXPECT_EQ(TRS_STT(0x02), 0x40);
  EXPECT_EQ(TRS_STT(0x04), 0x20);
  EXPECT_EQ(TRS_STT(0xFF), 0xE0);  // other bits are not carried
}

TEST(MUD_FMT, FormatBytes) {
  // In these rows a format is translated when bit 7 is set together with exactly one of bits 2 to
  // 5; bit 6 makes no difference, as 0xC4 gives the same as 0x84. With bit 7 clear, none of the
  // four bits (0x82) or several of them (0x8C, 0xBC), the byte passes unchanged.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {0x88, 0x10}, {0x84, 0x50}, {0x90, 0x20}, {0xA0, 0x70}, {0x80, 0x80}, {0x08, 0x08},
      {0x8C, 0x8C}, {0xC4, 0x50}, {0x82, 0x82}, {0xBC, 0xBC}, {0x00, 0x00},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(static_cast<int>(in));
    EXPECT_EQ(MUD_FMT(in), out);
  }
}

// The arguments are kind, old format byte and number of units. The result is units * 8 plus 0 for
// default, 1 for right or 2 for left, so two units aligned left give 0x12.
TEST(MUD_AJT, Alignment) {
  EXPECT_EQ(MUD_AJT(1, 0x02, 2), 0x10);  // bit 7 clear: default
  EXPECT_EQ(MUD_AJT(1, 0x82, 2), 0x12);  // number, bit 1: left
  EXPECT_EQ(MUD_AJT(1, 0x80, 2), 0x11);  // number: right
  EXPECT_EQ(MUD_AJT(0, 0x82, 1), 0x09);  // text without bit 6: right
  EXPECT_EQ(MUD_AJT(0, 0xC0, 1), 0x0A);  // text, bit 6: left
  EXPECT_EQ(MUD_AJT(3, 0xC0, 1), 0x0A);  // any kind but 1 is a text
}

TEST(VAL1VAL2, DigitPairsReversed) {
  const Bytes in = {0xC3, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23};
  std::array<std::uint8_t, 10> out;
  // The old area has seven digit bytes and the native one nine; the filler shows that the last two
  // are cleared and not left as they were.
  out.fill(0xEE);
  VAL1VAL2(in.data(), out.data());
  EXPECT_THAT(out, testing::ElementsAre(0xC3, 0x23, 0x01, 0x89, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00));
}

TEST(STR1STR2, EveryOldLetter) {
  Bytes in;
  for (int c = 0x7F; c <= 0xA2; ++c) in.push_back(static_cast<std::uint8_t>(c));
  // The spare byte starts as 0xEE, so the final 00 in the expected bytes must come from STR1STR2
  // itself. The first and last inputs, 7F and A2, map to themselves and mark the edges of the
  // translated range.
  Bytes out(in.size() + 1, 0xEE);
  STR1STR2(in.data(), out.data(), in.size());
  EXPECT_THAT(out, testing::ElementsAreArray(test::parse_hex(
                       "7F E1 E9 ED F3 FA E2 EA F4 E3 F5 F1 E0 20 A7 A3 BA C1 C9 CD D3 DA C2 CA D4 C3 D5 D1 C0 7E B4 60 5E "
                       "C7 E7 A2 00")));
}

TEST(TIRA_BRC, Whitespace) {
  char out[16];
  const std::size_t n = TIRA_BRC(" A1 +\t2\r\n\v\f*3 ", out);
  EXPECT_EQ(std::string(out, n), "A1+2*3");
  // Every byte, alone and between others: only 9 to 13 and 32 go.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool kept = !(b == 32 || (b >= 9 && b <= 13));
    std::string between = "A-1", run = "---B";
    between[1] = c;
    run.replace(0, 3, 3, c);
    for (const std::string& text : {std::string(1, c), between, run}) {
      std::string expected;
      for (const char t : text) {
        if (t != c || kept) expected += t;
      }
      char buffer[8];
      EXPECT_EQ(std::string(buffer, TIRA_BRC(text, buffer)), expected) << b;
    }
  }
  // Texts of 1 to 80 characters with one byte of any value at any place, next to every other
  // value: the words of 8 are looked at whole.
  for (std::size_t length = 1; length <= 80; ++length) {
    for (std::size_t place = 0; place < length; ++place) {
      for (int b = 0; b < 256; ++b) {
        std::string text(length, static_cast<char>(0x21 + (place + length) % 0xDE));
        if (place > 0) text[place - 1] = static_cast<char>(255 - b);
        text[place] = static_cast<char>(b);
        std::string expected;
        for (const char t : text) {
          const auto u = static_cast<std::uint8_t>(t);
          if (!(u == 32 || (u >= 9 && u <= 13))) expected += t;
        }
        char buffer[80];
        ASSERT_EQ(std::string(buffer, TIRA_BRC(text, buffer)), expected) << length << " " << place << " " << b;
        ASSERT_EQ(has_blank(text), expected.size() != text.size()) << length << " " << place << " " << b;
      }
    }
  }
}

// The exponent byte less its sign bit and 0x40 is the number of digits before the decimal point.
// The scientific exponent is that number less one and less the leading zero digits: 0x51 with nine
// leading zeros gives 17 - 9 - 1 = 7, hence 1.2E+07.
struct ConstantCase {
  std::uint8_t exponent;
  std::string_view digits;  // native, most significant first
  std::string_view fixed;   // empty: none
  std::string_view scientific;
};

// Both texts of a constant keep every stored digit.
TEST(ConstantText, FixedAndScientific) {
  const ConstantCase cases[] = {
      {0x42, "125", "12.5", "1.25E+01"},
      {0xC1, "2", "-2", "-2E+00"},
      {0xC0, "5", "-0.5", "-5E-01"},
      {0x3E, "1", "0.001", "1E-03"},
      {0x43, "007", "007", "7E+00"},
      {0x52, "1", "100000000000000000", "1E+17"},
      {0x53, "1", "", "1E+18"},                       // 19 digits
      {0x2F, "1", "0.000000000000000001", "1E-18"},  // fits, but is 19 digits to the compiler
      {0x2F, "12", "", "1.2E-18"},                    // the fixed text would drop the 2
      {0x40, "333333333333333333", "0.333333333333333333", "3.33333333333333333E-01"},
      {0x36, "12345678901234", "", "1.2345678901234E-11"},  // 21 characters
      {0xD2, "123456789012345678", "-123456789012345678", "-1.23456789012345678E+17"},
      {0x55, "15", "", "1.5E+20"},
      {0xFF, "1", "", "-1E+62"},
      {0x00, "1", "", "1E-65"},
      {0x51, "00000000012", "00000000012000000", "1.2E+07"},
  };
  for (const ConstantCase& c : cases) {
    SCOPED_TRACE(c.scientific);
    const Bytes value = native_value(c.exponent, c.digits);
    std::array<char, 32> out;
    // A length of 0 means that the value has no text in this form, which matches an empty string
    // in the table.
    std::size_t n = constant_text(value.data(), ConstantForm::kFixed, out);
    EXPECT_EQ(std::string_view(out.data(), n), c.fixed);
    n = constant_text(value.data(), ConstantForm::kScientific, out);
    EXPECT_EQ(std::string_view(out.data(), n), c.scientific);
    EXPECT_EQ(out[n], '\0');
  }
}

TEST(ConstantText, ZeroAndValuesWithoutText) {
  std::array<char, 32> out;
  for (const ConstantForm form : {ConstantForm::kFixed, ConstantForm::kScientific}) {
    // All digits zero give a plain "0" whatever the exponent byte holds, so the sign bit in 0x80
    // and 0xC5 is dropped.
    for (std::uint8_t exponent : {0x00, 0x40, 0x41, 0x80, 0xC5, 0x7F}) {
      const Bytes zero = native_value(exponent, "");
      ASSERT_EQ(constant_text(zero.data(), form, out), 1u);
      EXPECT_EQ(out[0], '0');
    }
    // ':' and '?' lie 10 and 15 past '0', so native_value stores the halves A and F, and neither
    // form yields a text.
    EXPECT_EQ(constant_text(native_value(0x41, "1:").data(), form, out), 0u);  // not a decimal digit
    EXPECT_EQ(constant_text(native_value(0x41, "?").data(), form, out), 0u);
  }
}

// The code of a constant the long way: its texts compiled, the fixed one first. Empty when
// the compiler refuses both, or there is none.
Bytes compiled_constant(const std::uint8_t* value_area) {
  std::array<char, 32> text;
  std::array<std::uint8_t, formula::kCodeAreaSize> code{};
  formula::Compiler cc;
  for (const ConstantForm form : {ConstantForm::kFixed, ConstantForm::kScientific}) {
    const std::size_t n = constant_text(value_area, form, text);
    if (n == 0) continue;
    cc.EXPRQV(std::string_view(text.data(), n), code);
    if (cc.DECT_ERR == 0) return Bytes(code.begin(), code.begin() + static_cast<long>(cc.code_length()));
  }
  return {};
}

std::string hex_of(const Bytes& bytes) {
  std::string s;
  for (const std::uint8_t b : bytes) s += "0123456789ABCDEF"[b >> 4], s += "0123456789ABCDEF"[b & 15], s += ' ';
  return s;
}

void expect_constant_code(const Bytes& value) {
  std::array<std::uint8_t, kConstantCodeSize> code;
  code.fill(0xAA);
  constant_code(value.data(), code.data());
  Bytes expected = compiled_constant(value.data());
  // Nothing written after the code, nor for no code.
  expected.resize(kConstantCodeSize, 0xAA);
  EXPECT_TRUE(test::SameBytes(expected, Bytes(code.begin(), code.end()))) << "value " << hex_of(value);
}

// The old value's code is the code of its value area.
void expect_old_constant_code(const Bytes& old_value) {
  Bytes area(10);
  VAL1VAL2(old_value.data(), area.data());
  std::array<std::uint8_t, kConstantCodeSize> from_old, from_area;
  from_old.fill(0xAA);
  from_area.fill(0xAA);
  const std::size_t n = old_constant_code(old_value.data(), from_old.data());
  EXPECT_EQ(n, constant_code(area.data(), from_area.data())) << "old value " << hex_of(old_value);
  EXPECT_EQ(from_old, from_area) << "old value " << hex_of(old_value);
}

// The code made from the digits is the code of the texts compiled, for every exponent byte
// (both signs), every first and last significant digit, and values whose digits are not all
// decimal; then for pseudo-random value areas.
TEST(ConstantCode, SameAsTheCompiledTexts) {
  const char* const fillings[] = {"1", "9", "5", "0", "7"};
  for (int exponent = 0; exponent < 256; ++exponent) {
    for (std::size_t first = 0; first < 18; ++first) {
      for (std::size_t last = first; last < 18; ++last) {
        for (const char* filling : fillings) {
          std::string digits(18, '0');
          digits[first] = '3';
          digits[last] = '8';
          for (std::size_t i = first + 1; i < last; ++i) {
            digits[i] = filling[0] == '7' ? static_cast<char>('0' + (i * 7) % 10) : filling[0];
          }
          expect_constant_code(native_value(static_cast<std::uint8_t>(exponent), digits));
        }
      }
    }
    expect_constant_code(native_value(static_cast<std::uint8_t>(exponent), ""));
    expect_constant_code(native_value(static_cast<std::uint8_t>(exponent), "999999999999999999"));
    expect_constant_code(native_value(static_cast<std::uint8_t>(exponent), "00000000000000000:"));
    expect_constant_code(native_value(static_cast<std::uint8_t>(exponent), "?"));
    expect_constant_code(native_value(static_cast<std::uint8_t>(exponent), "1000000000:"));
  }
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 300000; ++i) {
    Bytes value(10);
    const std::uint64_t r = next();
    value[0] = static_cast<std::uint8_t>(r);
    // Mostly decimal digits, some runs of zeros at either end, now and then a nibble above 9.
    const std::size_t lead = (r >> 8) % 19, trail = (r >> 16) % 19;
    const bool bad = (r >> 24) % 16 == 0;
    std::uint64_t d = next();
    for (std::size_t j = 0; j < 18; ++j) {
      std::uint8_t nibble = static_cast<std::uint8_t>(d % 10);
      d = d / 10 == 0 ? next() : d / 10;
      if (j < lead || 17 - j < trail) nibble = 0;
      if (bad && j == (r >> 28) % 18) nibble = static_cast<std::uint8_t>(10 + (r >> 36) % 6);
      value[1 + j / 2] = static_cast<std::uint8_t>(value[1 + j / 2] | (j % 2 == 0 ? nibble << 4 : nibble));
    }
    expect_constant_code(value);
    Bytes old_value(value.begin(), value.begin() + 8);
    expect_old_constant_code(old_value);
  }
}

// A cell with an empty or blank formula gets code made from its value; any other gets its formula
// compiled. A negative constant is coded as its positive text followed by 8F, as in 32 8F for -2.
TEST(CEL1CEL2, Numbers) {
  struct Case {
    std::string_view name;
    Bytes body;
    Bytes record;
  };
  // The kind byte gathers the translated flags and the error mark: old flag 0x02 becomes 0x40, and
  // a refused formula adds 0x20, which makes 0x60. For the constant with exponent -64 and digits
  // 0001 the scientific text would be 1E-68, which the compiler refuses.
  const Case cases[] = {
      {"constant 12,5", old::number(old::value(2, "125")),
       number_record(0x00, 0x10, 0x00, native_value(0x42, "125"), test::parse_hex("04 \"12.5\" FF FF"))},
      {"constant -2", old::number(old::value(1, "2", true)),
       number_record(0x00, 0x10, 0x00, native_value(0xC1, "2"), test::parse_hex("04 32 8F FF FF"))},
      {"blanks only are a constant", old::number(old::value(1, "7"), "   "),
       number_record(0x00, 0x10, 0x00, native_value(0x41, "7"), test::parse_hex("04 37 FF FF"))},
      {"locked, error", old::number(old::value(1, "1"), "", 0x05),
       number_record(0xA0, 0x10, 0x00, native_value(0x41, "1"), test::parse_hex("04 31 FF FF"))},
      {"format 0x82: left", old::number(old::value(1, "1"), "", 0, 0x82),
       number_record(0x00, 0x12, 0x82, native_value(0x41, "1"), test::parse_hex("04 31 FF FF"))},
      {"format 0x88: general, right", old::number(old::value(1, "1"), "", 0, 0x88),
       number_record(0x00, 0x11, 0x10, native_value(0x41, "1"), test::parse_hex("04 31 FF FF"))},
      {"formula", old::number(old::value(1, "6"), "@SOM(A1.A3)"),
       number_record(0x00, 0x18, 0x00, native_value(0x41, "6"),
                     test::parse_hex("03 01 00 01 00 93 03 03 00 01 00 93 84 91 23 01 FF FF"))},
      {"formula with blanks", old::number(old::value(1, "6"), " A1 ^ 2 "),
       number_record(0x00, 0x10, 0x00, native_value(0x41, "6"), test::parse_hex("03 01 00 01 00 93 04 32 8D FF FF"))},
      // The error mark and ERRO() for what the compiler refuses; the value stays.
      {"formula refused", old::number(old::value(1, "6"), "A1+"),
       number_record(0x20, 0x10, 0x00, native_value(0x41, "6"), kErro)},
      {"formula refused, not available", old::number(old::value(1, "6"), "@SOM()", 0x02),
       number_record(0x60, 0x10, 0x00, native_value(0x41, "6"), kErro)},
      // The fixed text when the compiler takes it, else mantissa and exponent.
      {"constant 1E-18", old::number(old::value(-17, "1")),
       number_record(0x00, 0x10, 0x00, native_value(0x2F, "1"), test::parse_hex("04 \"1E-18\" FF FF"))},
      {"constant of 14 digits", old::number(old::value(-10, "12345678901234", true)),
       number_record(0x00, 0x18, 0x00, native_value(0xB6, "12345678901234"),
                     test::parse_hex("04 \"1.2345678901234E-11\" 8F FF FF"))},
      {"constant 0,00001234", old::number(old::value(-4, "1234")),
       number_record(0x00, 0x10, 0x00, native_value(0x3C, "1234"), test::parse_hex("04 \"0.00001234\" FF FF"))},
      {"zero", old::number(old::value(5, "")),
       number_record(0x00, 0x10, 0x00, native_value(0x45, ""), test::parse_hex("04 30 FF FF"))},
      {"constant beyond the compiler's exponents", old::number(old::value(-64, "0001")),
       number_record(0x20, 0x10, 0x00, native_value(0x00, "0001"), kErro)},
      {"constant whose digits are not decimal", old::number(Bytes{0x41, 0, 0, 0, 0, 0, 0, 0xC0}),
       number_record(0x20, 0x10, 0x00, Bytes{0x41, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0}, kErro)},
      // The formula field holds 80 characters: a longer length reads those only.
      {"length past the field", old::number(old::value(1, "1"), "1+" + std::string(78, ' '), 0, 0, 200),
       number_record(0x20, 0x10, 0x00, native_value(0x41, "1"), kErro)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted got = convert(c.body);
    // A refused formula or constant still counts as done, since the record is complete with ERRO()
    // as its code.
    EXPECT_EQ(got.result, CellResult::kDone);
    EXPECT_TRUE(test::SameBytes(c.record, got.record));
  }
}

TEST(CEL1CEL2, Texts) {
  struct Case {
    std::string_view name;
    Bytes body;
    Bytes record;
  };
  // Text starts at byte 5 and needs a closing zero, so nine bytes take 5 + 9 + 1 = 15 and fit one
  // unit, while eleven take 17 and need two. The size byte is then 0x08 or 0x10 plus the
  // alignment, with right as 1 and left as 2.
  const Case cases[] = {
      {"prefix, P, old i acute", old::text("\x22P\x82"), test::parse_hex("05 08 00 00 00 22 50 ED 00 00*7")},
      {"locked, error", old::text("\x22" "A", 0x05), test::parse_hex("A5 08 00 00 00 22 41 00 00*8")},
      {"format 0x82: right", old::text("\x22" "A", 0, 0x82), test::parse_hex("05 09 00 00 00 22 41 00 00*8")},
      {"format 0xC0: left", old::text("\x22" "A", 0, 0xC0), test::parse_hex("05 0A 00 00 00 22 41 00 00*8")},
      {"nine bytes: one unit", old::text("\x27" "12345678"), test::parse_hex("05 08 00 00 00 27 \"12345678\" 00 00*1")},
      {"eleven bytes: two units", old::text("\x27" "1234567890"), test::parse_hex("05 10 00 00 00 27 \"1234567890\" 00 00*15")},
      {"no bytes at all", old::text(""), test::parse_hex("05 08 00*14")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted got = convert(c.body);
    EXPECT_EQ(got.result, CellResult::kDone);
    EXPECT_TRUE(test::SameBytes(c.record, got.record));
  }
  // A count past the 88 bytes the work record holds copies those 88.
  Bytes body = old::text("\x22" + std::string(87, 'x'));
  body = old::body(body, 5);
  body[kOldTextCount] = 200;
  const Converted got = convert(body);
  // Five leading bytes, 88 of text and the closing zero make 94, rounded up to six units of 16,
  // which the size byte shows as 6 * 8 = 0x30. The assertion comes first because the checks below
  // index up to byte 93.
  ASSERT_EQ(got.record.size(), 96u);
  EXPECT_EQ(got.record[1], 0x30);
  EXPECT_EQ(got.record[5 + 88], 0);
  EXPECT_EQ(got.record[5 + 87], 'x');
}

// An unknown name after @, or an @ with no name, is reported to the caller, unlike a formula such
// as "A1+", which ends as kDone with ERRO() in the record. The record is not compared here.
TEST(CEL1CEL2, UnknownFunction) {
  EXPECT_EQ(convert(old::number(old::value(1, "1"), "@LOG(A1)")).result, CellResult::kUnknownFunction);
  EXPECT_EQ(convert(old::number(old::value(1, "1"), "1+@")).result, CellResult::kUnknownFunction);
}

}  // namespace
}  // namespace conv::oldsheet
