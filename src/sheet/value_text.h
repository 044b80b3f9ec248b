// Cell values as NUL-ended text, for the exports. Numbers come without quotes; text values,
// dates and text cells between double quotes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sheet/cell_record.h"
#include "sheet/quick_paths.h"
#include "sheet/text_scan.h"

namespace conv::sheet {

constexpr std::size_t kNumberTextSize = 26;  // the longest number text and its NUL
constexpr std::size_t kCellTextSize = 494;   // two quotes around the longest text a record holds, NUL

// Packed decimal to text ("123.45", "0.15E+21"). Returns the length written before the NUL.
// `out` has room for kNumberTextSize bytes; all of them may be written.
std::size_t EXP_VAL(char* out, const std::uint8_t* packed);
// "text value": the value area up to its NUL, at most 10 characters.
std::size_t VTX_STR(char* out, const std::uint8_t* value);
// "MM/DD/YY" from a value area stored as DDMMYY.
std::size_t DAT_STR(char* out, const std::uint8_t* value);
// A text cell from its prefix on, between quotes; a repeated text (prefix 0x27) fills exactly
// nine characters, and one with no characters gives the empty text. The text is read up to its
// NUL and never past kMaxRecord.
std::size_t TXT_STR(char* out, const std::uint8_t* from_prefix);

// A byte of the sheet's own set (ISO 8859-1) in UTF-8 at `out`; returns the end. Two bytes
// are stored whatever the byte.
inline std::uint8_t* put_utf8_byte(std::uint8_t* out, std::uint8_t c) {
  out[0] = c < 0x80 ? c : static_cast<std::uint8_t>(0xC0 | c >> 6);
  out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  return out + (c < 0x80 ? 1 : 2);
}

// `n` bytes of the sheet's own set in UTF-8, as they stand otherwise; returns the end. Writes
// up to 2n bytes.
inline std::uint8_t* put_utf8(std::uint8_t* out, const std::uint8_t* from, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out = put_utf8_byte(out, from[i]);
  return out;
}

// The two bytes of UTF-8 of each byte of 0x80 or more of the sheet's own set.
struct Utf8Pairs {
  std::uint8_t pair[256][2];
  constexpr Utf8Pairs() : pair() {
    for (int b = 0x80; b < 256; ++b) {
      pair[b][0] = static_cast<std::uint8_t>(0xC0 | b >> 6);
      pair[b][1] = static_cast<std::uint8_t>(0x80 | (b & 0x3F));
    }
  }
};
inline constexpr Utf8Pairs kUtf8Pairs;

// The characters of a text between its quotes, as an export writes them: with `letters` each
// accented letter through CNVGRF's table, then each double quote doubled and, with
// `blank_line_ends`, each carriage return or line feed written as a blank; with `utf8` each
// byte of 0x80 or more as its two bytes of UTF-8 (not with `letters`: those are the menu's
// bytes); with `to_nul` the text ends at a NUL among the n bytes, if there is one. Returns the
// end of what was written. Reads up to 15 bytes past from + n and may write up to 2n + 16
// bytes from `out` (what lies past the returned end is of no account).
template <bool letters, bool blank_line_ends, bool utf8 = false, bool to_nul = false>
std::uint8_t* put_text_body(std::uint8_t* out, const std::uint8_t* from, std::size_t n) {
  static_assert(!(letters && utf8), "the menu's letters are code page 860, not UTF-8");
  const auto one = [&](std::uint8_t c) {
    if (letters) c = kMenuLetter[c];
    if (c == '"') *out++ = '"';
    if (blank_line_ends && (c == 13 || c == 10)) c = ' ';
    if (utf8) {
      out = put_utf8_byte(out, c);
    } else {
      *out++ = c;
    }
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time are stored as they are up to the first quote (line end, NUL) among
  // them; the letters before it are changed where they were stored, or (UTF-8) the runs between
  // them stored one after the other with each letter's two bytes; the quote goes the long way
  // and the next step starts after it. The table gives no accented letter a quote or a line
  // end, so a letter never needs the long way. Gain: bench/asv_bench.cc native_to_asv/texts,
  // native_to_asv_letters and native_to_asv_utf8/texts_utf8 against the SLVCONV_NO_SSE2 build.
  const __m128i quote = _mm_set1_epi8('"');
  [[maybe_unused]] const __m128i cr = _mm_set1_epi8(13);
  [[maybe_unused]] const __m128i lf = _mm_set1_epi8(10);
  [[maybe_unused]] const __m128i accented = _mm_set1_epi8(static_cast<char>(0xC0));
  while (i < n) {
    const std::uint8_t* s = from + i;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i hit = _mm_cmpeq_epi8(v, quote);
    if constexpr (blank_line_ends) hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if constexpr (to_nul) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    const std::size_t k = std::min<std::size_t>(16, n - i);
    const unsigned valid = (1u << k) - 1;
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(hit)) & valid;
    // The bytes before the first stop (all k when there is none).
    const std::size_t clean = stops == 0 ? k : static_cast<std::size_t>(std::countr_zero(stops));
    const unsigned before = (1u << clean) - 1;
    if constexpr (utf8) {
      unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v)) & before;
      if (high == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        out += clean;
      } else {
        std::size_t j = 0;  // the first byte of s not yet written
        do {
          const auto at = static_cast<std::size_t>(std::countr_zero(high));
          high &= high - 1;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j)));
          out += at - j;
          std::memcpy(out, kUtf8Pairs.pair[s[at]], 2);
          out += 2;
          j = at + 1;
        } while (high != 0);
        if (j < clean) {  // loaded only then: 16 bytes from s + clean would reach one too far
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j)));
          out += clean - j;
        }
      }
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      if constexpr (letters) {
        // C0 or more
        for (unsigned high = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, accented), v))) & before;
             high != 0; high &= high - 1) {
          const auto at = static_cast<std::size_t>(std::countr_zero(high));
          out[at] = kMenuLetter[s[at]];
        }
      }
      out += clean;
    }
    i += clean;
    if (stops != 0) {
      if (to_nul && from[i] == 0) return out;
      one(from[i++]);
    }
  }
#endif
  for (; i < n; ++i) {
    if (to_nul && from[i] == 0) break;
    one(from[i]);
  }
  return out;
}

// The characters of a text record (kind, size, prefix, text) between its quotes, as the
// exports write them from a record lying in the source's buffer with `length` bytes: the text
// up to its NUL or the record's end; a repeated text as its nine characters, the text over
// and over; with `letters` each accented letter through CNVGRF's table, unless the prefix is
// NUL (CNVGRF starts at the prefix, so that one leaves the text as stored); with `utf8` in
// UTF-8. As put_text_body for what it reads and writes past the ends.
template <bool letters, bool blank_line_ends, bool utf8 = false>
std::uint8_t* put_text_record(std::uint8_t* out, const std::uint8_t* record, std::size_t length) {
  const std::uint8_t prefix = record[kFormatByte];
  const std::uint8_t* text = record + kValueArea;
  if (prefix == kRepeatPrefix) {
    const std::size_t m = text_length(text, length - kValueArea);
    if (m == 0) return out;
    std::uint8_t nine[9 + 16] = {};  // the 16-byte steps read past the nine
    for (std::size_t i = 0; i < 9; ++i) nine[i] = text[i % m];
    return put_text_body<letters, blank_line_ends, utf8>(out, nine, 9);
  }
  if (letters && prefix != 0) return put_text_body<true, blank_line_ends, false, true>(out, text, length - kValueArea);
  return put_text_body<false, blank_line_ends, utf8, true>(out, text, length - kValueArea);
}

// Output gathered a block at a time and handed to the sink whole: each piece is stored at a
// fixed width and the end moved on by its length, with no check of room per piece. `kRoom`:
// the bytes kept past the block for the longest piece and what its fixed-width stores write
// past their end.
template <std::size_t kRoom>
class BlockOut {
 public:
  static constexpr std::size_t kBlock = 32 * 1024;
  explicit BlockOut(ByteSink& out) : out_(out) {}
  std::uint8_t* at() { return at_; }
  void moved_to(std::uint8_t* at) {
    at_ = at;
    if (at_ >= buf_ + kBlock) [[unlikely]] flush();
  }
  // Out of line: once a block, and the pieces' code stays short where they are stored.
  [[gnu::noinline]] void flush() {
    out_.write(std::span<const std::uint8_t>(buf_, static_cast<std::size_t>(at_ - buf_)));
    at_ = buf_;
  }
  // A piece known when this is built, at most 16 bytes, with 16 bytes readable from its start.
  void put16(std::string_view piece) {
    std::memcpy(at_, piece.data(), 16);
    moved_to(at_ + piece.size());
  }

 private:
  ByteSink& out_;
  std::uint8_t buf_[kBlock + kRoom];
  std::uint8_t* at_ = buf_;
};

}  // namespace conv::sheet
