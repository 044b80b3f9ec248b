#include "sheet/cell_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "sheet/cell_entry.h"
#include "sheet/value_text.h"
#include "support/fixtures.h"

namespace conv::sheet {
namespace {

using test::Bytes;

// Copies only the bytes that the size byte counts, so leftovers of an earlier build further on in
// the work area are not compared.
Bytes record_of(const Work& w) { return Bytes(w.begin(), w.begin() + static_cast<long>(record_length(w))); }

// The three builds share one work area, so each record is copied out before the next build
// overwrites it. The fixture holds the records end to end in this same order.
TEST(BuildCell, WorkedRecords) {
  Work w{};
  Bytes built;
  build_number_cell(w, "12.5");
  const Bytes a = record_of(w);
  build_number_cell(w, "-0.5");
  const Bytes b = record_of(w);
  build_text_cell(w, "ABC");
  const Bytes c = record_of(w);
  built.insert(built.end(), a.begin(), a.end());
  built.insert(built.end(), b.begin(), b.end());
  built.insert(built.end(), c.begin(), c.end());
  EXPECT_TRUE(test::SameBytes(test::load_fixture("sheet/records.hex"), built));
}

// The size byte is half the record's length, and lengths go up in steps of 16 bytes. Nine letters
// fill 16 bytes exactly, giving 8; a tenth makes 17, which rounds up to 32 and gives 16.
TEST(BuildCell, TextUnits) {
  Work w{};
  build_text_cell(w, "123456789");
  EXPECT_EQ(w[kSizeByte], 0x08);  // 7 + 9 = 16 bytes
  build_text_cell(w, "1234567890");
  EXPECT_EQ(w[kSizeByte], 0x10);
  build_text_cell(w, std::string(600, 'x'));  // cut to the longest text a record holds
  EXPECT_EQ(w[kSizeByte], 31 * 8);
  EXPECT_EQ(w[kValueArea + kMaxText - 1], 'x');
  // The cut leaves room for the zero that ends the text, even in the longest record.
  EXPECT_EQ(w[kValueArea + kMaxText], 0);
}

struct PackedCase {
  const char* text;
  std::vector<std::uint8_t> packed;  // the first bytes; the rest are zero
};

// The first byte is the sign in its top bit and, below it, 64 plus the number of digits before the
// point; the digits follow, two to a byte. For 12.5 that is 64 + 2 = 0x42, then 12 50. An exponent
// moves the count: 1e-3 has 1 - 3 = -2, so 0x3E. A leading zero counts as a digit, which is why
// 0.5 gives 0x41 and 05. The count stops at 63, so 1E70 comes out as 0x7F.
TEST(ASCBCD, PackedDecimals) {
  const PackedCase cases[] = {
      {"12.5", {0x42, 0x12, 0x50}},
      {"-0.5", {0xC1, 0x05}},
      {"0.5", {0x41, 0x05}},
      {"+7", {0x41, 0x70}},
      {"007", {0x43, 0x00, 0x70}},
      {"1E3", {0x44, 0x10}},
      {"1e-3", {0x3E, 0x10}},
      {"1E70", {0x7F, 0x10}},
      {"1E-70", {0x41}},  // below 10^-64: zero
      {"0", {0x41}},
      {".25", {0x40, 0x25}},
      {"1234567890123456789012", {0x56, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78}},
      {"1E99999999999999999999", {0x7F, 0x10}},
      // Leading zeros are dropped only where they would cost digits or cut the exponent.
      {"0.1234567890123456789", {0x40, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78}},
      {"0.000000000000000000001", {0x2C, 0x10}},
      {"0.00000000000000000012345", {0x2E, 0x12, 0x34, 0x50}},
      {"-000000000000000000007", {0xC1, 0x70}},
      {"0999e60", {0x7F, 0x99, 0x90}},
      {"0.001e63", {0x7D, 0x10}},
      {"0.05", {0x41, 0x00, 0x50}},
      {"0000000000000000.5", {0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50}},
      {"0.000000000000000000000", {0x41}},
      {"00000000000000000000e70", {0x7F}},
  };
  for (const PackedCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint8_t got[10];
    ASCBCD(c.text, got);
    std::vector<std::uint8_t> want = c.packed;
    // Padding to ten bytes makes the comparison also demand that unused digit places are zero.
    want.resize(10, 0);
    EXPECT_THAT(std::vector<std::uint8_t>(got, got + 10), testing::ElementsAreArray(want));
  }
}

// Every count of digits, up to past the 18 that are kept, with the point anywhere and leading
// zeros: the digits land in their half-bytes, first digit highest, as one at a time would put
// them.
TEST(ASCBCD, DigitsInTheirHalfBytes) {
  const std::string all = "1234567890987654321234567";
  for (std::size_t count = 1; count <= all.size(); ++count) {
    for (std::size_t point = 0; point <= count; ++point) {
      for (const char* lead : {"", "0", "000"}) {
        // With count 3, point 1 and lead "0" the text is "01.23". At point 0 or at point equal to
        // count, the point stands at one end of the digits.
        std::string text = std::string(lead) + all.substr(0, point) + "." + all.substr(point, count - point);
        SCOPED_TRACE(text);
        std::uint8_t got[kValueLength];
        ASCBCD(text, got);
        // The digits as kept: the leading zeros stay unless they would push digits past the
        // 18th, then the first 18.
        std::string kept = std::string(lead) + all.substr(0, count);
        // Leading zeros go all together or not at all: "000" before 15 digits makes 18 and stays,
        // before 16 digits it makes 19 and all three are dropped.
        if (kept.size() > 18) kept = all.substr(0, count);
        kept.resize(std::min<std::size_t>(kept.size(), 18));
        std::uint8_t want[kValueLength] = {};
        for (std::size_t k = 0; k < kept.size(); ++k) {
          // Digit k goes into byte 1 + k / 2, in the high half when k is even. Digit 0 is the high
          // half of byte 1 and digit 17, the last one kept, the low half of byte 9.
          want[1 + k / 2] |= static_cast<std::uint8_t>((kept[k] - '0') << (k % 2 ? 0 : 4));
        }
        // Byte 0 is left out because sign and exponent depend on where the point stands, while the
        // digits do not.
        EXPECT_THAT(std::vector<std::uint8_t>(got + 1, got + kValueLength),
                    testing::ElementsAreArray(std::vector<std::uint8_t>(want + 1, want + kValueLength)));
      }
    }
  }
}

// Only a value that a packed decimal holds is a number; any other would change unseen.
TEST(IsNumberText, FormAndRange) {
  // Written as 0.d times a power of ten, a nonzero value needs a power from -63 to 63. 0.999E63
  // just fits, but 1e63 is 0.1e64 and does not; 1e-64 is 0.1e-63 and fits, while 1e-65 does not.
  // Leading zeros do not count against a value, and zero passes with whatever exponent it has.
  const std::pair<const char*, bool> cases[] = {
      {"12.5", true},          {"-.5", true},         {"+7.", true},         {"1E3", true},
      {"", false},             {".", false},          {"1e", false},         {"1e+", false},
      {"+-1", false},          {"1.2.3", false},      {"1 2", false},        {"2/19/14", false},
      {"0.999E63", true},      {"9.99e62", true},     {"1e63", false},       {"-1e63", false},
      {"1e70", false},         {"-1e99", false},      {"1000E60", false},    {"0999e60", true},
      {"0.001e63", true},      {"1e-64", true},       {"0.1e-63", true},     {"1e-65", false},
      {"0.01e-63", false},     {"1e-70", false},      {"0", true},           {"0e99999", true},
      {"-0.000e-999", true},   {"1E99999999999999999999", false},            {"1E-99999999999999999999", false},
      {"0.000000000000000000001", true},
  };
  for (const auto& [text, number] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_number_text(text), number);
  }
  // 64 nines need the power 64 and are refused; one nine fewer needs 63, the highest there is.
  const std::string long_integer(64, '9');
  EXPECT_FALSE(is_number_text(long_integer));
  EXPECT_TRUE(is_number_text(long_integer.substr(1)));
  EXPECT_TRUE(is_number_text("0." + std::string(62, '0') + "1"));   // 10^-63
  EXPECT_TRUE(is_number_text("0." + std::string(63, '0') + "1"));   // 10^-64
  EXPECT_FALSE(is_number_text("0." + std::string(64, '0') + "1"));  // 10^-65
}

// Every number text keeps its value in the packed decimal, to its first 18 significant digits.
TEST(ASCBCD, KeepsTheValueOfEveryNumberText) {
  // These texts have leading zeros, more than 18 digits, or a value near the ends of the range.
  // The 21 nines must be cut and not rounded, since rounding up would give 1e63, which is out of
  // range.
  const char* const texts[] = {"0.000000000000000000001", "0.00000000000000000012345", "0999e60", "0.001e63",
                               "-0.999999999999999999999E63", "1e-64", "0.0000000000000000001e-44",
                               "123456789012345678901234567890", "0.00000000000000000000000000000000000001234"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(is_number_text(text));
    std::uint8_t packed[kValueLength];
    ASCBCD(text, packed);
    char shown[kNumberTextSize];
    EXP_VAL(shown, packed);
    const double want = std::strtod(text, nullptr);
    // The mask takes off the sign, as one of the texts is negative. What remains would be zero
    // only for the power -64, below what a number text may need.
    EXPECT_NE(packed[0] & 0x7F, 0);
    // A ratio is compared because the values run from 1e-64 to nearly 1e63, where no single
    // absolute tolerance would do. Dropping digits after the 18th changes a value by less than one
    // part in 10^17, well inside the tolerance.
    EXPECT_NEAR(std::strtod(shown, nullptr) / want, 1.0, 1e-15) << shown;
  }
}

// A constant is 0x04, its characters and two 0xFF bytes. A leading minus is not kept as a
// character but becomes 0xBF after the digits; a leading plus is dropped, while the sign of the
// exponent stays.
TEST(EXP_CEL2, ConstantCode) {
  std::uint8_t code[kMaxCode + 8] = {};
  ASSERT_TRUE(EXP_CEL2("-3", code));
  EXPECT_THAT(std::vector<std::uint8_t>(code, code + 5), testing::ElementsAre(0x04, '3', 0xBF, 0xFF, 0xFF));
  ASSERT_TRUE(EXP_CEL2("+1.5E+3", code));
  EXPECT_THAT(std::vector<std::uint8_t>(code, code + 9),
              testing::ElementsAre(0x04, '1', '.', '5', 'E', '+', '3', 0xFF, 0xFF));
  // The opening byte and the two end bytes take three places, so kMaxCode - 3 unsigned digits fit
  // exactly and one more is refused.
  EXPECT_TRUE(EXP_CEL2(std::string(kMaxCode - 3, '1'), code));
  EXPECT_FALSE(EXP_CEL2(std::string(kMaxCode - 2, '1'), code));
}

// A number text too long for the code area keeps its value; the code is that of the value's text.
TEST(BuildCell, OverlongNumberKeepsItsValue) {
  Work w{};
  // A minus sign and 500 nines: too long for the code and also beyond the packed range, so the
  // exponent byte is at its limit of 127 with the sign bit set.
  std::string digits(501, '9');
  digits[0] = '-';
  build_number_cell(w, digits);
  EXPECT_EQ(w[kValueArea], 0x80 | 127);
  EXPECT_LE(record_length(w), kMaxRecord);
  const std::size_t code = QUE_TAM(w.data() + kCodeArea);
  // The length counts 0x04, the text, the minus byte and two end bytes. Here that is 1 + 24 + 1 +
  // 2 = 28, so the text is 28 - 4 = 24 characters from index 1 and the minus byte is at 25.
  const std::string text(reinterpret_cast<const char*>(w.data() + kCodeArea + 1), code - 3 - 1);
  EXPECT_EQ(text, "0.999999999999999999E+63");
  EXPECT_EQ(w[kCodeArea + code - 3], kNegativeConstant);
}

TEST(LER_CEL2, ReadsLongRecordsAndTheNextEntry) {
  Bytes file;
  // 272 bytes is more than one byte can count, so the length has to be worked out in a wider type:
  // the size byte is 136, and twice that is 272. The mark in the last byte shows that the record
  // was read to its end.
  Bytes record(272, 0);
  record[0] = kNumber;
  record[1] = 17 * 8;
  record[271] = 0x5A;
  for (int entry = 0; entry < 2; ++entry) {
    file.insert(file.end(), {static_cast<std::uint8_t>(3 + entry), 0, 2, 0});
    file.insert(file.end(), record.begin(), record.end());
  }
  file.insert(file.end(), {0, 0, 0, 0});
  MemorySource in(file);
  Work w{};
  CellPosition at;
  Error error;
  ASSERT_TRUE(read_cell_entry(in, w, at, error));
  EXPECT_EQ(w[271], 0x5A);
  // This succeeds only if the first read stopped right behind its record; a byte too many or too
  // few would spoil the row and column.
  ASSERT_TRUE(read_cell_entry(in, w, at, error));
  EXPECT_EQ(at.row, 4);
  EXPECT_EQ(at.column, 2);
  // The end marker gives false just as a fault does, so callers have to look at the error to tell
  // them apart.
  EXPECT_FALSE(read_cell_entry(in, w, at, error));
  EXPECT_TRUE(error.ok());
}

TEST(LER_CEL2, TranslatesTextCellsOnly) {
  // LER_CEL2 starts at the kind byte, so these records have no row and column before them.
  const Bytes text_cell = {kText, 0x08, 0, 0, 0, 0x22, 0xE7, 0xC3, 'a', 0, 0, 0, 0, 0, 0, 0};
  MemorySource in(text_cell);
  Work w{};
  ASSERT_TRUE(LER_CEL2(in, w));
  EXPECT_EQ(w[6], 0x87);
  EXPECT_EQ(w[7], 0x8E);
  EXPECT_EQ(w[8], 'a');

  Bytes value_cell(32, 0);
  value_cell[0] = kTextValue;
  value_cell[1] = 0x10;
  // The same letter as in the text cell, at the same place, but in a text value it has to stay as
  // it was read.
  value_cell[6] = 0xE7;
  MemorySource in2(value_cell);
  ASSERT_TRUE(LER_CEL2(in2, w));
  EXPECT_EQ(w[6], 0xE7);
}

TEST(ReadCellEntry, SourceEndingEverywhereIsTruncated) {
  Bytes full = {1, 0, 1, 0, kText, 0x08, 0, 0, 0, 0x22, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // A cut at 0 counts as truncated too: a source that simply ends, even between entries, lacks the
  // marker that closes the cells.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
    MemorySource in(part);
    Work w{};
    CellPosition at;
    Error error;
    bool read = true;
    while (read) read = read_cell_entry(in, w, at, error);
    EXPECT_EQ(error.fault, Fault::kTruncated);
  }
  full.insert(full.end(), {0, 0});  // the marker's row is enough
  MemorySource in(full);
  Work w{};
  CellPosition at;
  Error error;
  ASSERT_TRUE(read_cell_entry(in, w, at, error));
  EXPECT_FALSE(read_cell_entry(in, w, at, error));
  EXPECT_TRUE(error.ok());
}

TEST(QUE_TAM, FindsTheEndMarkWithinItsLimit) {
  const std::uint8_t code[] = {0x04, '1', 0xFF, 0x04, 0xFF, 0xFF, 0};
  EXPECT_EQ(QUE_TAM(code, sizeof code), 6u);
  const std::uint8_t open[] = {0x04, '1', '2'};
  EXPECT_EQ(QUE_TAM(open, sizeof open), 3u);
  // Codes rich in FF bytes, alone and in pairs at every place, against a look at every byte.
  std::uint32_t state = 2027;
  const auto random = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < 5000; ++i) {
    std::vector<std::uint8_t> c(random() % 80);
    for (auto& b : c) b = random() % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(random());
    for (std::size_t limit = 0; limit <= c.size(); limit += 1 + random() % 7) {
      std::size_t want = limit;
      for (std::size_t k = 0; k + 1 < limit; ++k) {
        if (c[k] == 0xFF && c[k + 1] == 0xFF) {
          want = k + 2;
          break;
        }
      }
      ASSERT_EQ(QUE_TAM(c.data(), limit), want);
    }
  }
}

// Letters from C0 up change wherever they stand in a text, short or long; bytes below C0, and
// anything after the NUL that ends the text, stay.
TEST(CNVGRF, EveryPositionOfALongText) {
  // Lengths just below, at and just above 8 would show a letter missed at the edge of a block if
  // several bytes are handled at a time.
  for (std::size_t length : {1u, 7u, 8u, 9u, 16u, 41u}) {
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", letter at " << at);
      Bytes text(length + 10, 'a');
      text[length] = 0;
      text[length + 1] = 0xE3;  // past the end: not looked at
      text[at] = 0xE3;          // a with tilde
      // 0xBF is the highest byte that must stay, and it stands right beside a letter that changes.
      if (at > 0) text[at - 1] = 0xBF;
      // The size passed reaches beyond the NUL, so it is the NUL that has to stop the change.
      CNVGRF(text.data(), text.size());
      EXPECT_EQ(text[at], 0x84);
      if (at > 0) {
        EXPECT_EQ(text[at - 1], 0xBF);
      }
      EXPECT_EQ(text[length + 1], 0xE3);
    }
  }
  Bytes all;
  for (int b = 0xC0; b <= 0xFF; ++b) all.push_back(static_cast<std::uint8_t>(b));
  all.push_back(0);
  CNVGRF(all.data(), all.size());
  // The index is the letter's code less 0xC0, so 0x23 is 0xE3 again and 0x3F is 0xFF, the last
  // letter.
  EXPECT_EQ(all[0], 0x96);
  EXPECT_EQ(all[0x23], 0x84);
  EXPECT_EQ(all[0x3F], 0x79);
}

// Passing over the entries finds the same places, ends and faults as reading them, wherever the
// source is cut.
TEST(skip_cell_entry, SameAsReadingForEveryCut) {
  Work w{};
  MemorySink sink;
  build_number_cell(w, "12.5");
  GRV_INT(sink, 1);
  GRV_INT(sink, 2);
  GRV_CEL(sink, w);
  build_text_cell(w, std::string(40, 'x'));
  GRV_INT(sink, 3);
  GRV_INT(sink, 256);
  GRV_CEL(sink, w);
  GRV_INT(sink, 3);
  GRV_INT(sink, 257);
  sink.put(0);
  sink.put(0x07);  // a record of size 0
  GRV_INT(sink, 4);
  GRV_INT(sink, 1);
  sink.put(5);
  sink.put(0x17);  // a record of 32 bytes, which the source ends inside
  // These four zero bytes are no end marker: they fall inside the 32 bytes that the record before
  // them announces.
  GRV_INT(sink, 0);
  GRV_INT(sink, 0);
  const Bytes all = sink.bytes();
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    const Bytes bytes(all.begin(), all.begin() + static_cast<long>(cut));
    // Each side has its own source over the same bytes, so that neither moves the other's offset.
    MemorySource read_in(bytes), skip_in(bytes);
    // The fourth entry is incomplete even in the uncut source, so both sides stop before the count
    // runs out.
    for (int entry = 0; entry < 5; ++entry) {
      CellPosition read_at, skip_at;
      Error read_error, skip_error;
      const bool read = read_cell_entry(read_in, w, read_at, read_error);
      const bool skipped = skip_cell_entry(skip_in, skip_at, skip_error);
      ASSERT_EQ(read, skipped);
      // Places, errors and offsets are compared after a failed read as well, since the loop is
      // left only below.
      EXPECT_EQ(read_at.row, skip_at.row);
      EXPECT_EQ(read_at.column, skip_at.column);
      EXPECT_EQ(read_error.fault, skip_error.fault);
      EXPECT_EQ(read_error.offset, skip_error.offset);
      EXPECT_EQ(read_in.offset(), skip_in.offset());
      if (!read) break;
    }
  }
}

// Texts of the forms a number takes and of those it nearly takes, for the quick readers of
// number texts: what the exact readers give is what they must give.
std::vector<std::string> number_like_texts() {
  std::vector<std::string> texts = {
      "", "+", "-", ".", "+.", "-.", "e", "E5", ".e1", "1e", "1e+", "1e-", "+-1", "-+1", "--1", "1..2", "1.2.3", "1 2",
      "0", "-0", "+0", "0.", ".0", "00", "0.000", "-0.000e-999", "0e99999", "0e-99999", "00000000000000000000e70",
      "1", "12.5", "-0.5", "+7", "007", "0.05", ".25", "5.", "1E3", "1e-3", "1E70", "1E-70", "3E5", "1.5E-7",
      "1e63", "1e62", "0.999E63", "9.99e62", "1000E60", "0999e60", "0.001e63", "1e-64", "1e-65", "0.1e-63",
      "0.01e-63", "1E99999999999999999999", "1E-99999999999999999999", "1e0000000000000000000000005",
      "9999999999999999", "99999999999999999", "999999999999999999", "9999999999999999999",
      "1234567890123456", "12345678901234567", "123456789012345678", "1234567890123456789",
      "0.000000000000000001", "0.0000000000000000001", "0000000000000000.5", "000000000000000001",
      "0.1234567890123456789", "-98765.4321", "12345.678", "0.015625", "300000", "2/19/14", "1x2", "$5",
      "1e5x", "1.5e+3.", "\xB9", "1\xB9", "0x10", " 1", "1 ",
      // Exponents after bodies of up to 16 bytes, and one more, in texts longer than 16.
      "-0.100383025534E+9", "0.1004826735412E+9", "1234567890123456E1", "-1234567890123456e-15",
      "12345678901234567E1", "0.12345678901234E+99999", "1.5e3e4", "0.5E+1x", "123456789012.3456e",
  };
  // Pieces at random: signs, runs of digits and zeros, points, exponent marks and other bytes.
  const std::string pieces[] = {"+", "-", ".", "e", "E", "0", "00000", "1", "9", "12345", "987654321", "000000000000",
                                "55555555555555555", "x", " ", "e+", "e-", "63", "64", "99999"};
  std::uint32_t state = 2027;
  const auto random = [&] { return state = state * 1664525u + 1013904223u; };
  for (int i = 0; i < 40000; ++i) {
    std::string t;
    const unsigned n = 1 + (random() >> 8) % 7;
    for (unsigned k = 0; k < n; ++k) t += pieces[(random() >> 8) % std::size(pieces)];
    texts.push_back(t);
  }
  // And plain decimals of every count of digits, the point anywhere, with an exponent or not.
  for (int i = 0; i < 20000; ++i) {
    std::string t = (random() >> 8) % 3 == 0 ? "-" : "";
    const unsigned digits = 1 + (random() >> 8) % 22, point = (random() >> 8) % (digits + 1);
    for (unsigned k = 0; k < digits; ++k) {
      if (k == point) t += '.';
      t += static_cast<char>('0' + (random() >> 8) % ((random() >> 8) % 4 == 0 ? 1 : 10));
    }
    if ((random() >> 8) % 3 == 0) {  // either mark, the exponent's plus written or not
      const int exponent = static_cast<int>((random() >> 8) % 160) - 80;
      t += (random() >> 8) % 2 == 0 ? 'e' : 'E';
      if (exponent >= 0 && (random() >> 8) % 2 == 0) t += '+';
      t += std::to_string(exponent);
    }
    texts.push_back(t);
  }
  return texts;
}

TEST(ASCBCD, QuickWaySameAsTheExactOne) {
  for (const std::string& text : number_like_texts()) {
    SCOPED_TRACE(text);
    std::uint8_t quick[kValueLength], exact[kValueLength];
    std::memset(quick, 0xAA, sizeof quick);
    std::memset(exact, 0x55, sizeof exact);
    ASCBCD(text, quick);
    ascbcd_exact(text, exact);
    ASSERT_EQ(0, std::memcmp(quick, exact, kValueLength));
  }
}

// The number cell built from one reading of the text is the one built after is_number_text;
// a text that is no number leaves WORK as it was.
TEST(BuildCell, NumberIfNumberSameAsTestThenBuild) {
  std::vector<std::string> texts = number_like_texts();
  texts.push_back(std::string(64, '9'));
  texts.push_back(std::string(63, '9'));
  for (const std::size_t n : {64, 65}) {
    std::string negative(n, '1');
    negative[0] = '-';
    texts.push_back(negative);
  }
  texts.push_back(std::string(500, '1'));
  texts.push_back("0." + std::string(63, '0') + "1");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Work quick, exact;
    quick.fill(0xAA);
    exact.fill(0x55);
    const bool number = build_number_cell_if_number(quick, text);
    ASSERT_EQ(number, is_number_text(text));
    if (!number) {
      ASSERT_TRUE(std::all_of(quick.begin(), quick.end(), [](std::uint8_t b) { return b == 0xAA; }));
      continue;
    }
    build_number_cell(exact, text);
    ASSERT_EQ(record_of(quick), record_of(exact));
  }
}

// The command line's number cell: the menu's, but for a point with no digit before it or none
// after it, where the constant's code is the text's own with "0" before the point or without
// the point. Texts of every form, the plain ones (digits and one point) that take the short way
// among them.
TEST(BuildCell, CompiledNumberIsTheMenusButForABarePoint) {
  std::vector<std::string> texts = number_like_texts();
  for (const char* t : {"5", "-5", "+5", "1.5", ".5", "-.5", "+.5", "5.", "-5.", "+5.", "5.e2", ".5e-3",
                        "-12.E4", "1.5e3", "0.5", "12345678901234567.", ".12345678901234567", "-.", ".", "",
                        "1.2.3", "5.x", "123456789012345.", "-123456789012345.6"}) {
    texts.push_back(t);
  }
  for (std::size_t i = 0, n = texts.size(); i < n; ++i) {  // each with its point first and last
    std::string t = texts[i];
    t.erase(std::remove(t.begin(), t.end(), '.'), t.end());
    const std::size_t e = t.find_first_of("eE");
    const std::size_t sign = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    texts.push_back(t.substr(0, sign) + "." + t.substr(sign));
    texts.push_back(e == std::string::npos ? t + "." : t.substr(0, e) + "." + t.substr(e));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Work compiled, menu;
    compiled.fill(0xAA);
    menu.fill(0x55);
    const bool number = build_compiled_number_cell_if_number(compiled, text);
    ASSERT_EQ(number, build_number_cell_if_number(menu, text));
    if (!number) continue;
    const std::size_t sign = text[0] == '-' || text[0] == '+' ? 1 : 0;
    const std::string digits = text.substr(sign);
    const std::size_t point = digits.find('.');
    const bool leading = point == 0;
    const bool bare = point != std::string::npos &&
                      (point + 1 == digits.size() || digits[point + 1] == 'e' || digits[point + 1] == 'E');
    Bytes want = record_of(menu);
    const std::uint8_t* code = menu.data() + kCodeArea;
    if ((leading || bare) && code[0] == kNumberOperand && digits.size() + 5 <= kMaxCode &&
        std::memcmp(code + 1, digits.data(), digits.size()) == 0) {
      std::string own = (leading ? "0" : "") + digits;
      if (bare) own.erase(own.find('.'), 1);
      want.resize(kCodeArea);
      want.push_back(kNumberOperand);
      want.insert(want.end(), own.begin(), own.end());
      if (text[0] == '-') want.push_back(kNegativeConstant);
      want.push_back(0xFF);
      want.push_back(0xFF);
      want.resize((want.size() + 15) / 16 * 16, 0);
      want[kSizeByte] = static_cast<std::uint8_t>(want.size() / 2);
    }
    ASSERT_EQ(record_of(compiled), want);
  }
}

// A text cell's record is its front, the text and zeros to the end of its last unit of 16,
// whatever WORK held before: the record is all that is written of it.
TEST(BuildCell, TextRecordWhateverWorkHeld) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
  for (std::size_t n = 0; n <= text.size(); ++n) {
    SCOPED_TRACE(n);
    const std::size_t kept = std::min(n, kMaxText);
    Bytes want((7 + kept + 15) / 16 * 16, 0);
    want[kKindByte] = kText;
    want[kSizeByte] = static_cast<std::uint8_t>(want.size() / 2);
    want[kFormatByte] = kPlainPrefix;
    std::copy_n(text.begin(), kept, want.begin() + kValueArea);
    for (const std::uint8_t before : {0x00, 0xFF, 0x5A}) {
      Work w;
      w.fill(before);
      build_text_cell(w, std::string_view(text).substr(0, n));
      ASSERT_EQ(record_of(w), want);
    }
  }
}

}  // namespace
}  // namespace conv::sheet
