#include "sheet/value_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sheet/cell_record.h"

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

// The 18 digits as text into `d`; returns how many are significant: up to the last one that
// is not zero, one at least.
int unpack_digits(char* d, const std::uint8_t* digits) {
  std::memcpy(d + 16, kDigitPairs.pair[digits[8]], 2);
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(digits));
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i halves = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low), _mm_and_si128(bytes, low));
  const __m128i text = _mm_add_epi8(halves, _mm_set1_epi8('0'));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), text);
  // One bit for each of the first 16 digits that is not zero.
  const auto nonzero = static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(halves, _mm_setzero_si128())) & 0xFFFF);
#else
  std::uint32_t nonzero = 0;
  for (int k = 0; k < 8; ++k) {
    std::memcpy(d + 2 * k, kDigitPairs.pair[digits[k]], 2);
    if (digits[k] >> 4) nonzero |= 1u << (2 * k);
    if (digits[k] & 0x0F) nonzero |= 1u << (2 * k + 1);
  }
#endif
  if (digits[8] != 0) return (digits[8] & 0x0F) == 0 ? 17 : 18;
  if (nonzero == 0) return 1;
  return 32 - std::countl_zero(nonzero);
}

}  // namespace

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
  const std::size_t m = strnlen(text, kTextLimit);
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
