// Cell values as NUL-ended text, for the exports. Numbers come without quotes; text values,
// dates and text cells between double quotes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sheet/cell_record.h"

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

// The characters of a text between its quotes, as an export writes them: with `letters` each
// accented letter through CNVGRF's table, then each double quote doubled and, with
// `blank_line_ends`, each carriage return or line feed written as a blank. Returns the end of
// what was written. Reads up to 15 bytes past from + n and may write up to 2n + 16 bytes from
// `out` (what lies past the returned end is of no account).
template <bool letters, bool blank_line_ends>
std::uint8_t* put_text_body(std::uint8_t* out, const std::uint8_t* from, std::size_t n) {
  const auto one = [&](std::uint8_t c) {
    if (letters) c = kMenuLetter[c];
    if (c == '"') *out++ = '"';
    if (blank_line_ends && (c == 13 || c == 10)) c = ' ';
    *out++ = c;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time are stored as they are up to the first that needs more; that one
  // goes the long way and the run starts again after it.
  const __m128i quote = _mm_set1_epi8('"');
  [[maybe_unused]] const __m128i cr = _mm_set1_epi8(13);
  [[maybe_unused]] const __m128i lf = _mm_set1_epi8(10);
  [[maybe_unused]] const __m128i accented = _mm_set1_epi8(static_cast<char>(0xC0));
  while (i < n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    __m128i hit = _mm_cmpeq_epi8(v, quote);
    if constexpr (blank_line_ends) hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if constexpr (letters) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_max_epu8(v, accented), v));  // C0 or more
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const std::size_t k = std::min<std::size_t>(16, n - i);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) & ((1u << k) - 1);
    if (mask == 0) {
      out += k;
      i += k;
      continue;
    }
    const auto clean = static_cast<std::size_t>(std::countr_zero(mask));
    out += clean;
    i += clean;
    one(from[i++]);
  }
#endif
  for (; i < n; ++i) one(from[i]);
  return out;
}

}  // namespace conv::sheet
