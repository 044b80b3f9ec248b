// Scans of the short texts of cells, sixteen bytes at a time. A cell's text is a few dozen
// bytes: inline, these cost less than the library's calls, which are made for long strings.
// None reads a byte at or past p + n. The SSE2 steps and the portable loop after them give the
// same result (tests/sheet/text_scan_test.cc, in the SLVCONV_NO_SSE2 build too); their gain:
// bench/asv_bench.cc native_to_asv/texts and asv_to_native/texts against that build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <bit>
#include <cstring>

#include "sheet/quick_paths.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace conv::sheet {

// The first i below n where p[i] is a, b, c or d; n when there is none.
inline std::size_t find_first_of(const std::uint8_t* p, std::size_t n, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
  const __m128i vd = _mm_set1_epi8(static_cast<char>(d));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd)));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == a || p[i] == b || p[i] == c || p[i] == d) return i;
  }
  return n;
}

// The first i below n where p[i] is a; n when there is none.
inline std::size_t find_byte(const std::uint8_t* p, std::size_t n, std::uint8_t a) { return find_first_of(p, n, a, a, a, a); }

// strnlen: bytes before the first NUL, at most n.
inline std::size_t text_length(const std::uint8_t* p, std::size_t n) { return find_byte(p, n, 0); }
inline std::size_t text_length(const char* p, std::size_t n) { return text_length(reinterpret_cast<const std::uint8_t*>(p), n); }

}  // namespace conv::sheet
