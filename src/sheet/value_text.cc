#include "sheet/value_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sheet/cell_record.h"
#include "sheet/quick_paths.h"
#include "sheet/text_scan.h"

namespace conv::sheet {

namespace {
constexpr int kDigits = 18;
constexpr std::size_t kRepeatWidth = 9;
constexpr std::size_t kTextLimit = kMaxRecord - kValueArea;  // a text with no NUL in its record

constexpr char digit_char(int d) { return static_cast<char>('0' + d); }

// The two digits of each packed byte as text, high half first: a nibble above 9 gives the
// character after '9' that it counts to, as '0' + nibble would.
struct DigitPairs {
  char pair[256][2];
  constexpr DigitPairs() : pair() {
    for (int b = 0; b < 256; ++b) {
      pair[b][0] = digit_char(b >> 4);
      pair[b][1] = digit_char(b & 0x0F);
    }
  }
};
constexpr DigitPairs kDigitPairs;

#if !defined(__SSE2__)
// The 18 digits as text into `d`; returns how many are significant: up to the last one that
// is not zero, one at least.
int unpack_digits(char* d, const std::uint8_t* digits) {
  std::memcpy(d + 16, kDigitPairs.pair[digits[8]], 2);
  std::uint32_t nonzero = 0;
  for (int k = 0; k < 8; ++k) {
    std::memcpy(d + 2 * k, kDigitPairs.pair[digits[k]], 2);
    if (digits[k] >> 4) nonzero |= 1u << (2 * k);
    if (digits[k] & 0x0F) nonzero |= 1u << (2 * k + 1);
  }
  if (digits[8] != 0) return (digits[8] & 0x0F) == 0 ? 17 : 18;
  if (nonzero == 0) return 1;
  return 32 - std::countl_zero(nonzero);
}
#endif

}  // namespace

#if defined(__SSE2__)
// The SSE2 twin of the portable EXP_VAL below; both give the text that
// tests/sheet/value_text_test.cc writes the long way. Gain: bench/asv_bench.cc
// native_to_asv/numbers against the SLVCONV_NO_SSE2 build.
// The digits stay in the registers they are unpacked in, and every piece of the text is stored
// straight into `out`, whole (the digits as all 18): nothing stored is read back, as a load of
// bytes just stored in other pieces would wait for them to reach the cache.
std::size_t EXP_VAL(char* out, const std::uint8_t* packed) {
  const std::uint8_t* digits = packed + 1;
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(digits));
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i halves = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low), _mm_and_si128(bytes, low));
  const __m128i text = _mm_add_epi8(halves, _mm_set1_epi8('0'));  // the first 16 digits
  // One bit for each of the first 16 digits that is not zero.
  const auto nonzero = static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(halves, _mm_setzero_si128())) & 0xFFFF);
  std::uint16_t last_two;  // the 17th and 18th digits
  std::memcpy(&last_two, kDigitPairs.pair[digits[8]], 2);
  const int n = digits[8] != 0 ? ((digits[8] & 0x0F) == 0 ? 17 : 18) : nonzero == 0 ? 1 : 32 - std::countl_zero(nonzero);
  const int x = (packed[0] & 0x7F) - 64;

  std::size_t at = 0;
  if (packed[0] & 0x80) out[at++] = '-';
  char* const p = out + at;
  const auto all_digits = [&](char* where) {  // 18 characters; past the n-th they are zeros
    _mm_storeu_si128(reinterpret_cast<__m128i*>(where), text);
    std::memcpy(where + 16, &last_two, 2);
  };
  if (x > 0 && n + x <= kDigits) {
    if (x >= n) {
      all_digits(p);
      at += static_cast<std::size_t>(x);
    } else {
      // x < n <= 18 - x: at most 8 digits before the point, n + 1 <= 18 characters in all.
      // Character i is digit i before the point and digit i - 1 after it.
      const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m128i place = _mm_set1_epi8(static_cast<char>(x));
      const __m128i before = _mm_cmpgt_epi8(place, index);
      const __m128i point = _mm_cmpeq_epi8(place, index);
      const __m128i shifted = _mm_slli_si128(text, 1);
      __m128i t = _mm_or_si128(_mm_and_si128(before, text), _mm_andnot_si128(_mm_or_si128(before, point), shifted));
      t = _mm_or_si128(t, _mm_and_si128(point, _mm_set1_epi8('.')));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), t);
      const auto tail = static_cast<std::uint16_t>((static_cast<unsigned>(_mm_extract_epi16(text, 7)) >> 8) | (last_two & 0xFFu) << 8);
      std::memcpy(p + 16, &tail, 2);  // characters 16 and 17: digits 15 and 16
      at += static_cast<std::size_t>(n) + 1;
    }
  } else {
    p[0] = '0';
    p[1] = '.';
    at += 2;
    if (x < 0 && n - x <= kDigits) {
      // k zeros, then the digits: the 18 characters as a string of three words, shifted by k
      // bytes with zeros coming in.
      constexpr std::uint64_t kZeros = 0x3030303030303030u;
      const auto k = static_cast<unsigned>(-x);  // 1 to 17
      const std::uint64_t words[5] = {kZeros, kZeros, static_cast<std::uint64_t>(_mm_cvtsi128_si64(text)),
                                      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(text, text))),
                                      last_two | (kZeros << 16)};
      const std::uint64_t* w = words + 2 - k / 8;
      std::uint64_t r0 = w[0], r1 = w[1], r2 = w[2];
      if (const unsigned b = 8 * (k % 8); b != 0) {
        r2 = r2 << b | r1 >> (64 - b);
        r1 = r1 << b | r0 >> (64 - b);
        r0 = r0 << b | kZeros >> (64 - b);
      }
      std::memcpy(p + 2, &r0, 8);
      std::memcpy(p + 10, &r1, 8);
      std::memcpy(p + 18, &r2, 2);
      at += k + static_cast<std::size_t>(n);
    } else {
      all_digits(p + 2);
      at += static_cast<std::size_t>(n);
      if (x != 0) {  // from 1 to 64 either way
        const int e = x > 0 ? x : -x;
        out[at++] = 'E';
        out[at++] = x > 0 ? '+' : '-';
        if (e >= 10) out[at++] = digit_char(e / 10);
        out[at++] = digit_char(e % 10);
      }
    }
  }
  out[at] = 0;
  return at;
}
#else
// The text is put together in a scratch field where every piece is copied at its full width
// (the digits always as all 18, zeros as a run of 18), then cut to its length: no piece needs
// a loop or a copy of varying size.
std::size_t EXP_VAL(char* out, const std::uint8_t* packed) {
  char d[2 * kDigits];  // the digits, and room to copy 18 from any of them
  std::memset(d + kDigits, '0', kDigits);
  const int n = unpack_digits(d, packed + 1);
  const int x = (packed[0] & 0x7F) - 64;

  char t[64] = {};
  std::size_t at = 0;
  if (packed[0] & 0x80) t[at++] = '-';
  const auto digits_at = [&](std::size_t where) { std::memcpy(t + where, d, kDigits); };
  const auto exponent = [&](char sign, int e) {  // e from 1 to 64
    t[at++] = 'E';
    t[at++] = sign;
    if (e >= 10) t[at++] = digit_char(e / 10);
    t[at++] = digit_char(e % 10);
  };
  if (x > 0 && n + x <= kDigits) {
    digits_at(at);  // past the n-th digit there are only zeros, up to the 18th
    if (x >= n) {
      at += static_cast<std::size_t>(x);
    } else {
      t[at + static_cast<std::size_t>(x)] = '.';
      std::memcpy(t + at + static_cast<std::size_t>(x) + 1, d + x, kDigits);
      at += static_cast<std::size_t>(n) + 1;
    }
  } else {
    t[at++] = '0';
    t[at++] = '.';
    if (x < 0 && n - x <= kDigits) {
      std::memset(t + at, '0', kDigits);
      at += static_cast<std::size_t>(-x);
      digits_at(at);
      at += static_cast<std::size_t>(n);
    } else {
      digits_at(at);
      at += static_cast<std::size_t>(n);
      if (x > 0) exponent('+', x);
      if (x < 0) exponent('-', -x);
    }
  }
  // The text and its NUL fill at most kNumberTextSize bytes: two fixed moves that overlap copy
  // all of them (what follows the NUL is of no account).
  static_assert(kNumberTextSize > 16 && kNumberTextSize <= 32);
  t[at] = 0;
  std::memcpy(out, t, 16);
  std::memcpy(out + kNumberTextSize - 16, t + kNumberTextSize - 16, 16);
  return at;
}
#endif

std::size_t VTX_STR(char* out, const std::uint8_t* value) {
  std::size_t at = 0;
  out[at++] = '"';
  for (std::size_t i = 0; i < kValueLength && value[i] != 0; ++i) out[at++] = static_cast<char>(value[i]);
  out[at++] = '"';
  out[at] = 0;
  return at;
}

std::size_t DAT_STR(char* out, const std::uint8_t* value) {
  const char text[] = {'"', static_cast<char>(value[2]), static_cast<char>(value[3]), '/',
                       static_cast<char>(value[0]), static_cast<char>(value[1]), '/',
                       static_cast<char>(value[4]), static_cast<char>(value[5]), '"'};
  std::memcpy(out, text, sizeof text);
  out[sizeof text] = 0;
  return sizeof text;
}

std::size_t TXT_STR(char* out, const std::uint8_t* from_prefix) {
  const char* text = reinterpret_cast<const char*>(from_prefix + 1);
  const std::size_t m = text_length(text, kTextLimit);
  std::size_t at = 0;
  out[at++] = '"';
  if (from_prefix[0] == kRepeatPrefix) {
    if (m > 0) {
      for (std::size_t i = 0; i < kRepeatWidth; ++i) out[at++] = text[i % m];
    }
  } else {
    std::memcpy(out + at, text, m);
    at += m;
  }
  out[at++] = '"';
  out[at] = 0;
  return at;
}

}  // namespace conv::sheet
