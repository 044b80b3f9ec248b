#include "charset/text_code.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "charset/cp860.h"
#include "support/piece_source.h"

namespace conv::charset {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Decoded {
  Bytes bytes;
  std::uint64_t replaced = 0;
  std::uint64_t broken = 0;
};

// Read back a byte at a time and in reads of `step` bytes, so that both of the stream's ways of
// handing bytes on are used; from text in memory, or, with `inner_block`, from a source that
// hands it on that many bytes at a time.
Decoded decode(const Bytes& text, TextEncoding encoding, bool quick, std::size_t block, std::size_t step,
               std::size_t inner_block = 0) {
  sheet::MemorySource whole(text);
  // Handed on `inner_block` bytes at a time, as a file is: a character can be cut by the end of
  // what the source under the decoder holds buffered.
  test::PieceSource blocks(text, inner_block == 0 ? 1 : inner_block, [](std::size_t) { return ~std::size_t{0}; });
  sheet::ByteSource& inner = inner_block == 0 ? static_cast<sheet::ByteSource&>(whole) : blocks;
  DecodingSource source(inner, encoding, block);
  source.quick = quick;
  Decoded d;
  for (;;) {
    if (step == 1) {
      const int b = source.get();
      if (b < 0) break;
      d.bytes.push_back(static_cast<std::uint8_t>(b));
      continue;
    }
    std::uint8_t part[64];
    const std::size_t n = source.read(std::span<std::uint8_t>(part, step));
    d.bytes.insert(d.bytes.end(), part, part + n);
    if (n < step) break;
  }
  d.replaced = source.replaced();
  d.broken = source.broken();
  return d;
}

Bytes encode(const Bytes& sheet_bytes, TextEncoding encoding, bool quick, std::size_t step) {
  sheet::MemorySink inner;
  {
    EncodingSink sink(inner, encoding);
    sink.quick = quick;
    for (std::size_t at = 0; at < sheet_bytes.size(); at += step) {
      sink.write(std::span<const std::uint8_t>(sheet_bytes).subspan(at, std::min(step, sheet_bytes.size() - at)));
    }
    sink.flush();
  }
  return inner.bytes();
}

TEST(TextCode, Utf8DecodedAsTheSheetsBytes) {
  struct Case {
    std::string_view text;
    std::string_view sheet;
    std::uint64_t replaced;
  };
  const Case kCases[] = {
      {"Concei\xC3\xA7\xC3\xA3o", "Concei\xE7\xE3o", 0},
      {"\xEF\xBB\xBF" "a\xC2\xBA", "a\xBA", 0},           // the byte order mark is dropped
      {"\xE2\x82\xAC" "1", "?1", 1},                      // outside ISO 8859-1
      {"\xF0\x9F\x98\x80!", "?!", 1},                      // four bytes, one character
      {"a\xC3" "b", "a?b", 1},                             // broken off
      {"\x80\xBF" "x", "??x", 2},                          // continuation bytes alone
      {"\xC0\xAF\xE0\x80\xAF", "???", 3},                  // overlong forms (C0 and F5 up are no lead)
      {"\xED\xA0\x80", "?", 1},                            // a surrogate
      {"end\xC3", "end?", 1},                              // cut by the end of the text
  };
  for (const Case& c : kCases) {
    for (const bool quick : {true, false}) {
      const Decoded d = decode(bytes_of(c.text), TextEncoding::kUtf8, quick, 8192, 1);
      EXPECT_EQ(d.bytes, bytes_of(c.sheet)) << c.text << (quick ? " quick" : " general");
      EXPECT_EQ(d.replaced, c.replaced) << c.text;
    }
  }
}

// Text of ASCII runs of every length, the two-byte characters of ISO 8859-1, longer
// characters, and broken sequences of every kind.
Bytes random_utf8(std::mt19937& rng, std::size_t length) {
  Bytes b;
  if (rng() % 4 == 0) b = {0xEF, 0xBB, 0xBF};
  while (b.size() < length) {
    switch (rng() % 10) {
      case 0: case 1: case 2: case 3: {  // a run of ASCII
        const std::size_t n = rng() % 40;
        for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(0x20 + rng() % 0x5F));
        break;
      }
      case 4: case 5:
        b.push_back(static_cast<std::uint8_t>(0xC2 + rng() % 2));
        b.push_back(static_cast<std::uint8_t>(0x80 + rng() % 0x40));
        break;
      case 6: {  // another character of two to four bytes
        const char32_t c = static_cast<char32_t>(0x100 + rng() % 0x10F000);
        if (c < 0x800) {
          b.push_back(static_cast<std::uint8_t>(0xC0 | c >> 6));
        } else if (c < 0x10000) {
          b.push_back(static_cast<std::uint8_t>(0xE0 | c >> 12));
          b.push_back(static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F)));
        } else {
          b.push_back(static_cast<std::uint8_t>(0xF0 | c >> 18));
          b.push_back(static_cast<std::uint8_t>(0x80 | (c >> 12 & 0x3F)));
          b.push_back(static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F)));
        }
        b.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
        break;
      }
      case 7:  // any byte at all
        b.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 8:  // a lead without its continuation
        b.push_back(static_cast<std::uint8_t>(0xC2 + rng() % 0x33));
        break;
      default:
        b.push_back('\n');
        break;
    }
  }
  return b;
}

// Text of ISO 8859-1 alone, ASCII and two-byte characters mixed in any proportion, so that
// sixteen bytes hold any number of characters from none to eight.
Bytes random_latin1_utf8(std::mt19937& rng, std::size_t length) {
  Bytes b;
  const unsigned share = rng() % 8;  // of eight: how many are two-byte characters
  while (b.size() < length) {
    if (rng() % 8 < share) {
      b.push_back(static_cast<std::uint8_t>(0xC2 + rng() % 2));
      b.push_back(static_cast<std::uint8_t>(0x80 + rng() % 0x40));
    } else {
      b.push_back(static_cast<std::uint8_t>(0x20 + rng() % 0x5F));
    }
  }
  return b;
}

TEST(TextCode, QuickDecodingEqualsTheGeneralOne) {
  std::mt19937 rng(17);
  for (int round = 0; round < 300; ++round) {
    const Bytes text = round % 3 == 2 ? random_latin1_utf8(rng, rng() % 3000) : random_utf8(rng, rng() % 3000);
    for (const std::size_t block : {std::size_t{4}, std::size_t{5}, std::size_t{6}, std::size_t{16},
                                    std::size_t{17}, std::size_t{63}, std::size_t{4096}}) {
      const std::size_t step = 1 + rng() % 40;
      const Decoded general = decode(text, TextEncoding::kUtf8, false, block, step);
      // The quick way from a source that holds the text whole, and from one that hands it on
      // in blocks of a few bytes to a few hundred.
      for (const std::size_t inner_block : {std::size_t{0}, 1 + rng() % 7, 1 + rng() % 300}) {
        const Decoded quick = decode(text, TextEncoding::kUtf8, true, block, 1 + rng() % 40, inner_block);
        ASSERT_EQ(quick.bytes, general.bytes) << "round " << round << ", block " << block << ", inner " << inner_block;
        ASSERT_EQ(quick.replaced, general.replaced) << "round " << round << ", block " << block << ", inner " << inner_block;
        ASSERT_EQ(quick.broken, general.broken) << "round " << round << ", block " << block << ", inner " << inner_block;
      }
      // The block does not change what comes out.
      ASSERT_EQ(general.bytes, decode(text, TextEncoding::kUtf8, false, 8192, 64).bytes) << "round " << round;
    }
  }
}

// The decoder read ahead by its own thread gives what the reader's own decoder gives: the bytes,
// and the counts of what was read when the reader stops anywhere (what lies decoded ahead of it
// is not counted), also after a rewind.
TEST(TextCode, DecodingAheadEqualsDecodingAsRead) {
  std::mt19937 rng(29);
  for (int round = 0; round < 24; ++round) {
    // Texts of several chunks, and of less than one.
    const std::size_t length = round % 4 == 0 ? rng() % 5000 : 100000 + rng() % 400000;
    const Bytes text = round % 2 == 0 ? random_utf8(rng, length) : random_latin1_utf8(rng, length);
    const std::size_t inner_block = round % 3 == 0 ? 0 : 1 + rng() % 70000;
    const auto inner_of = [&](sheet::MemorySource& whole, test::PieceSource& pieces) -> sheet::ByteSource& {
      return inner_block == 0 ? static_cast<sheet::ByteSource&>(whole) : pieces;
    };
    sheet::MemorySource whole_a(text), whole_b(text);
    test::PieceSource pieces_a(text, inner_block == 0 ? 1 : inner_block, [](std::size_t) { return ~std::size_t{0}; });
    test::PieceSource pieces_b(text, inner_block == 0 ? 1 : inner_block, [](std::size_t) { return ~std::size_t{0}; });
    DecodingSource alone(inner_of(whole_a, pieces_a), TextEncoding::kUtf8);
    DecodingAhead ahead(inner_of(whole_b, pieces_b), TextEncoding::kUtf8);
    // Read to a random stop (or the end), a byte or a run at a time.
    const std::size_t stop = round % 5 == 0 ? ~std::size_t{0} : rng() % (length + 1);
    Bytes a, b;
    std::uint8_t part[700];
    while (a.size() < stop) {
      const std::size_t want = std::min<std::size_t>(stop - a.size(), rng() % 2 == 0 ? 1 : 1 + rng() % sizeof part);
      const std::size_t n = alone.read(std::span<std::uint8_t>(part, want));
      a.insert(a.end(), part, part + n);
      const std::size_t m = ahead.read(std::span<std::uint8_t>(part, want));
      b.insert(b.end(), part, part + m);
      ASSERT_EQ(n, m) << "round " << round << " at " << a.size();
      if (n < want) break;
    }
    ASSERT_EQ(a, b) << "round " << round;
    ASSERT_EQ(alone.offset(), ahead.offset());
    EXPECT_EQ(ahead.replaced_before(ahead.offset()), alone.replaced_before(alone.offset())) << "round " << round;
    EXPECT_EQ(ahead.broken_before(ahead.offset()), alone.broken_before(alone.offset())) << "round " << round;
    // From the start again, to the end.
    ASSERT_TRUE(alone.rewind());
    ASSERT_TRUE(ahead.rewind());
    a.clear();
    b.clear();
    for (int c; (c = alone.get()) >= 0;) a.push_back(static_cast<std::uint8_t>(c));
    for (std::size_t n; (n = ahead.read(std::span<std::uint8_t>(part, sizeof part))) > 0;) b.insert(b.end(), part, part + n);
    ASSERT_EQ(a, b) << "round " << round << " after the rewind";
    EXPECT_EQ(ahead.replaced_before(ahead.offset()), alone.replaced_before(alone.offset()));
    EXPECT_EQ(ahead.broken_before(ahead.offset()), alone.broken_before(alone.offset()));
  }
}

TEST(TextCode, QuickUtf8EncodingEqualsTheGeneralOne) {
  std::mt19937 rng(860);
  for (int round = 0; round < 200; ++round) {
    Bytes sheet_bytes;
    const std::size_t n = rng() % 20000;
    const bool mostly_ascii = round % 2 == 0;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned r = static_cast<unsigned>(rng());
      sheet_bytes.push_back(static_cast<std::uint8_t>(mostly_ascii && r % 8 != 0 ? 0x20 + r % 0x5F : r));
    }
    Bytes expected;  // each byte of ISO 8859-1 as its code point in UTF-8
    for (const std::uint8_t b : sheet_bytes) {
      if (b < 0x80) {
        expected.push_back(b);
      } else {
        expected.push_back(static_cast<std::uint8_t>(0xC0 | b >> 6));
        expected.push_back(static_cast<std::uint8_t>(0x80 | (b & 0x3F)));
      }
    }
    const std::size_t step = 1 + rng() % 9000;
    ASSERT_EQ(encode(sheet_bytes, TextEncoding::kUtf8, false, step), expected) << "round " << round;
    ASSERT_EQ(encode(sheet_bytes, TextEncoding::kUtf8, true, step), expected) << "round " << round;
    // And back again.
    ASSERT_EQ(decode(expected, TextEncoding::kUtf8, true, 8192, 64).bytes, sheet_bytes) << "round " << round;
  }
}

// Code page 860: every byte of the sheet's set as the code page has it, or the replacement,
// counted, whatever the writes the text comes in (the sink encodes a part of its block at a
// time).
TEST(TextCode, Cp860EncodingOfEveryByte) {
  Bytes sheet_bytes, expected;
  std::uint64_t lacking = 0;
  std::mt19937 rng(860);
  for (int k = 0; k < 12000; ++k) {
    const auto b = static_cast<std::uint8_t>(k < 256 ? k : rng());
    sheet_bytes.push_back(b);
    const int c = unicode_to_cp860(b);
    expected.push_back(static_cast<std::uint8_t>(c < 0 ? kReplacement : c));
    lacking += c < 0 ? 1 : 0;
  }
  EXPECT_GT(lacking, 0u);
  EXPECT_EQ(expected[0xE7], 0x87);  // c with cedilla
  EXPECT_EQ(expected['A'], 'A');
  for (const std::size_t step : {std::size_t{1}, std::size_t{300}, std::size_t{5000}, sheet_bytes.size()}) {
    sheet::MemorySink inner;
    std::uint64_t replaced = 0;
    {
      EncodingSink sink(inner, TextEncoding::kCp860);
      for (std::size_t at = 0; at < sheet_bytes.size(); at += step) {
        sink.write(std::span<const std::uint8_t>(sheet_bytes).subspan(at, std::min(step, sheet_bytes.size() - at)));
      }
      sink.flush();
      replaced = sink.replaced();
    }
    EXPECT_EQ(inner.bytes(), expected) << "step " << step;
    EXPECT_EQ(replaced, lacking) << "step " << step;
  }
}

}  // namespace
}  // namespace conv::charset
