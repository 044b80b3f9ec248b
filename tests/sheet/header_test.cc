/*
 * Writes the 128-byte native header and checks which headers are accepted when read back. The
 * first four bytes are the checksum of the other 124 in hexadecimal digits, so a case that is to
 * get past the checksum must have it recomputed after the change. EHDR_QV2 answers 1 or 0, and a
 * short or empty source is an ordinary refusal.
 */
#include "sheet/header.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace conv::sheet {
namespace {

using test::Bytes;

TEST(GRV_HEAD, WritesTheTemplateWithItsChecksum) {
  MemorySink out;
  // Nothing is set before writing: GRV_HEAD works out the checksum and puts it in by itself.
  NativeHeader h;
  h.GRV_HEAD(out);
  EXPECT_TRUE(test::SameBytes(test::load_fixture("sheet/header.hex"), out.bytes()));
}

TEST(INT_HEXA, MostSignificantDigitFirst) {
  NativeHeader h;
  // Four different digits, one of them an inner zero, would show a reversed order or a lost zero.
  h.INT_HEXA(0xA0F3);
  EXPECT_EQ(std::string(h.HEADER.begin(), h.HEADER.begin() + 4), "A0F3");
}

// A header with its checksum recomputed after a change of bytes 4 to 127.
Bytes with_checksum(Bytes header) {
  const int sum = CHK_SUM(header.data() + 4);
  static const char* digits = "0123456789ABCDEF";
  // The digit for i = 3 is the top four bits and goes to byte 0. A sum of 0x1A2B is stored as the
  // characters 1, A, 2, B.
  for (int i = 3; i >= 0; --i) header[static_cast<std::size_t>(3 - i)] = static_cast<std::uint8_t>(digits[(sum >> (4 * i)) & 15]);
  return header;
}

TEST(EHDR_QV2, AcceptsAndRefuses) {
  const Bytes good = test::load_fixture("sheet/header.hex");
  struct Case {
    const char* what;
    Bytes header;
    int expected;
  };
  Bytes lower = good;
  lower[0] = '1'; lower[1] = '3'; lower[2] = '4'; lower[3] = '6';
  Bytes other_version = good;
  // Changing the version digit changes the sum, so this header passes only after the checksum is
  // recomputed.
  other_version[47] = '2';
  Bytes blank_checksum = good;
  blank_checksum[0] = ' ';
  Bytes no_digits = good;
  no_digits[0] = 'X';
  Bytes changed = good;
  changed[100] = 'x';
  Bytes changed_ident = good;
  changed_ident[5] = 'Q';
  Bytes nul_ident = good;
  nul_ident[4] = 0;
  Bytes lower_digits = with_checksum(good);
  {
    // 0x1A2B is not this header's sum; make the bytes match it by changing the filler.
    Bytes h = good;
    const int want = 0x1A2B;
    int have = CHK_SUM(h.data() + 4);
    // Filler bytes are raised, each to 255 at most, until the sum is 0x1A2B. That works only
    // upwards, so the template's sum has to be below it. The target has the digits A and B,
    // without which lower case could not be tried.
    for (std::size_t i = 48; i < 126 && have != want; ++i) {
      const int step = std::min(255 - h[i], want - have);
      h[i] = static_cast<std::uint8_t>(h[i] + step);
      have += step;
    }
    h[0] = '1'; h[1] = 'a'; h[2] = '2'; h[3] = 'b';
    lower_digits = h;
  }
  const Case cases[] = {
      {"the template", good, 1},
      {"checksum in lower case", lower_digits, 1},
      {"version 1002 with its checksum", with_checksum(other_version), 1},
      {"version 1002, old checksum", other_version, 0},
      {"checksum starts with a blank", blank_checksum, 0},
      {"checksum without digits", no_digits, 0},
      {"filler changed", changed, 0},
      {"identification changed, checksum recomputed", with_checksum(changed_ident), 0},
      {"identification cut by NUL, checksum recomputed", with_checksum(nul_ident), 1},
      {"only 100 bytes", Bytes(good.begin(), good.begin() + 100), 0},
      {"empty", Bytes{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource in(c.header);
    // A new header object for each case keeps bytes of the one before from filling in for a short
    // source.
    NativeHeader h;
    EXPECT_EQ(h.EHDR_QV2(in), c.expected);
  }
}

TEST(LER_HDR2, MissingBytesReadAs255) {
  const Bytes half(64, 'a');
  MemorySource in(half);
  NativeHeader h;
  h.LER_HDR2(in);
  // Byte 63 is the last one the source has, 64 the first it lacks and 127 the end of the header.
  EXPECT_EQ(h.HDRAUX[63], 'a');
  EXPECT_EQ(h.HDRAUX[64], 255);
  EXPECT_EQ(h.HDRAUX[127], 255);
}

TEST(CMP_STR, StopsAtTheFirstNul) {
  const std::uint8_t a[] = {'a', 'b', 0, 'x'};
  const std::uint8_t b[] = {'a', 'b', 0, 'y'};
  const std::uint8_t c[] = {'a', 0xE0, 'c', 'd'};
  // The fourth bytes differ, but both texts have ended at the NUL before them.
  EXPECT_EQ(CMP_STR(a, b, 4), 0);
  EXPECT_EQ(CMP_STR(a, c, 4), -1);  // bytes compared as 0 to 255
  EXPECT_EQ(CMP_STR(c, a, 4), 1);
  // With a length of 1 the comparison ends before the bytes that differ.
  EXPECT_EQ(CMP_STR(a, c, 1), 0);
}

}  // namespace
}  // namespace conv::sheet
