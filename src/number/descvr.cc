#include "number/descvr.h"

#include <algorithm>

namespace conv::number {

namespace {

constexpr std::uint64_t kScale = 100000000000000000ULL;  // 10^17, the scale of the fraction
constexpr int kMantissaBits = 56;
constexpr int kScaleDigits = 17;
constexpr std::size_t kMaxIntegerDigits = 80;  // 2^240 has 73

// Decimal digits of M x 2^shift (shift >= -56), most significant first, without leading
// zeros; returns their count. Exact integer arithmetic: the binary integer is split into
// 32-bit limbs and divided by 10^9 until nothing is left.
std::size_t integer_digits(std::uint64_t mantissa, int shift, std::uint8_t* out) {
  std::uint8_t reversed[kMaxIntegerDigits];
  std::size_t n = 0;
  if (shift <= 8) {  // fits 64 bits
    std::uint64_t v = shift < 0 ? mantissa >> -shift : mantissa << shift;
    do {
      reversed[n++] = static_cast<std::uint8_t>(v % 10);
      v /= 10;
    } while (v != 0);
  } else {
    constexpr std::size_t kLimbs = (kMantissaBits + kMaxBinaryExponent + 31) / 32 + 1;
    std::uint32_t limb[kLimbs] = {};
    const int word = shift / 32, bit = shift % 32;
    // mantissa << bit spans at most three limbs from `word` on.
    const std::uint64_t low = mantissa << bit;
    const std::uint64_t high = bit == 0 ? 0 : mantissa >> (64 - bit);
    limb[word] = static_cast<std::uint32_t>(low);
    limb[word + 1] = static_cast<std::uint32_t>(low >> 32);
    limb[word + 2] = static_cast<std::uint32_t>(high);
    std::size_t used = static_cast<std::size_t>(word) + 3;
    while (used > 0 && limb[used - 1] == 0) --used;
    while (used > 0) {
      std::uint64_t rest = 0;
      for (std::size_t i = used; i-- > 0;) {
        const std::uint64_t cur = (rest << 32) | limb[i];
        limb[i] = static_cast<std::uint32_t>(cur / 1000000000U);
        rest = cur % 1000000000U;
      }
      while (used > 0 && limb[used - 1] == 0) --used;
      for (int k = 0; k < 9 && (used > 0 || rest != 0); ++k) {
        reversed[n++] = static_cast<std::uint8_t>(rest % 10);
        rest /= 10;
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

// floor(f x 10^17 / 2^bits) for f below 2^bits, bits at most 56: the 113-bit product in two
// 64-bit halves.
std::uint64_t scaled_fraction(std::uint64_t f, int bits) {
  const std::uint64_t lo32 = f & 0xFFFFFFFFU, hi32 = f >> 32;
  const std::uint64_t s_lo = kScale & 0xFFFFFFFFU, s_hi = kScale >> 32;
  const std::uint64_t ll = lo32 * s_lo, lh = lo32 * s_hi, hl = hi32 * s_lo, hh = hi32 * s_hi;
  const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFU) + (hl & 0xFFFFFFFFU);
  const std::uint64_t low = (ll & 0xFFFFFFFFU) | (mid << 32);
  const std::uint64_t high = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  return bits == 64 ? high : (low >> bits) | (bits == 0 ? 0 : high << (64 - bits));
}

using u128 = unsigned __int128;

constexpr std::uint64_t kPow5[28] = {
    1ULL, 5ULL, 25ULL, 125ULL, 625ULL, 3125ULL, 15625ULL, 78125ULL, 390625ULL, 1953125ULL,
    9765625ULL, 48828125ULL, 244140625ULL, 1220703125ULL, 6103515625ULL, 30517578125ULL,
    152587890625ULL, 762939453125ULL, 3814697265625ULL, 19073486328125ULL, 95367431640625ULL,
    476837158203125ULL, 2384185791015625ULL, 11920928955078125ULL, 59604644775390625ULL,
    298023223876953125ULL, 1490116119384765625ULL, 7450580596923828125ULL};
constexpr std::uint64_t k10e16 = 10000000000000000ULL;

// floor(x x 2^shift) for a shift of either sign, the result known to fit 64 bits.
std::uint64_t shifted(u128 x, int shift) {
  return static_cast<std::uint64_t>(shift >= 0 ? x << shift : x >> -shift);
}

}  // namespace

bool round16(int e, std::uint64_t m, Rounded16& r) {
  if (e < kRoundLow || e > kRoundHigh) return false;
  // The value v lies in [2^(e-1), 2^e), so 10^L <= v < 2 x 10^(L+1) for L = floor((e-1) log10 2)
  // (78913 / 2^18 gives that floor for every exponent of the range, the tests check), and
  // W = floor(v x 10^s) for s = 16 - L has 17 or 18 digits.
  const int L = ((e - 1) * 78913) >> 18;
  const int s = 16 - L;
  std::uint64_t w = 0;
  if (e < 0) {
    // DESCVR's fraction: A = floor(m x 10^17 / 2^56), then A x 10^-17 halved -e times; within
    // the 40 places the halvings are exact where these digits lie.
    const std::uint64_t a = shifted(u128{m} * kScale, -56);
    const int j = s - 17;  // 0 to 21: floor(A x 10^j / 2^-e) = floor(A x 5^j / 2^(-e - j))
    w = shifted(u128{a} * kPow5[j], e + j);
  } else if (s >= 0) {  // s at most 17: m x 5^s has at most 96 bits
    w = shifted(u128{m} * kPow5[s], s + e - 56);
  } else {  // floor(m x 2^(e-56) / 10^t) = floor(m x 2^(e-56-t) / 5^t), t at most 22
    const int t = -s;
    const int shift = e - 56 - t;
    if (shift >= 0) {
      w = static_cast<std::uint64_t>((u128{m} << shift) / kPow5[t]);
    } else {
      w = (m >> -shift) / kPow5[t];
    }
  }
  // 16 digits rounded half up on the 17th: (w + 5) / 10 for 17 digits, and for 18 the same of
  // floor(w / 10), which is (w + 50) / 100.
  const bool eighteen = w >= 10 * k10e16;
  std::uint64_t d = eighteen ? (w + 50) / 100 : (w + 5) / 10;
  int exponent = (eighteen ? 2 : 1) - s;
  if (d == k10e16) {  // sixteen nines carried over
    d /= 10;
    ++exponent;
  }
  r.digits = d;
  r.exponent = exponent;
  return true;
}

std::size_t places_for(int binary_exponent) {
  if (binary_exponent >= 0) return kFractionPlaces;
  // A value below 2^e has at most (1 - e) x log10(2) + 1 zeros after the point.
  const long zeros = (1L - binary_exponent) * 30103L / 100000L + 1;
  return std::clamp<std::size_t>(static_cast<std::size_t>(zeros) + kScaleDigits + 2, kFractionPlaces, kMaxPlaces);
}

Decimal16 expand_binary(bool negative, int e, std::uint64_t mantissa, std::size_t places) {
  e = std::clamp(e, -kMaxBinaryExponent, kMaxBinaryExponent);
  places = std::clamp(places, kFractionPlaces, kMaxPlaces);
  Decimal16 r;
  r.negative = negative;

  // Integer part.
  std::uint8_t integer[kMaxIntegerDigits];
  std::size_t int_len = e >= 1 ? integer_digits(mantissa, e - kMantissaBits, integer) : 0;

  // Fraction: the fraction bits by Horner's rule from the last, halving once the first 1 bit
  // has been met (the bit shifted out is dropped), so A approximates 0.b1...bn x 10^17 from
  // below.
  std::uint8_t fraction[kMaxPlaces] = {};
  std::size_t lo = 0, hi = 0;  // the digits before lo and from hi on are 0
  const int bits = kMantissaBits - std::max(e, 0);
  if (bits > 0) {
    const std::uint64_t f = mantissa & ((std::uint64_t{1} << bits) - 1);
    // Each halving drops the bit shifted out, and floor((floor(u) + c) / 2) is floor((u + c) / 2)
    // for a whole c: the rule gives floor(f x 10^17 / 2^bits) exactly, computed here at once.
    const bool seen = f != 0;
    std::uint64_t a = seen ? scaled_fraction(f, bits) : 0;
    if (seen) {
      // The field in limbs of 8 digits: A's 17 digits, then zeros. Values below one half are
      // halved -e times as one decimal number, the carry after the last place dropped; the
      // first digits of a halved field do not depend on the places after them, so the limbs
      // give the digits the places would.
      constexpr std::uint32_t kLimb = 100000000U;
      std::uint32_t limb[kMaxPlaces / 8] = {};
      const std::size_t limbs = (places + 7) / 8;
      limb[0] = static_cast<std::uint32_t>(a / 1000000000U);
      limb[1] = static_cast<std::uint32_t>(a / 10 % kLimb);
      limb[2] = static_cast<std::uint32_t>(a % 10 * 10000000U);
      std::size_t first = 0, last = 3;  // limbs before first and from last on are 0
      for (int k = 0; k < -e && first < last; ++k) {
        std::uint32_t carry = 0;
        for (std::size_t i = first; i < last; ++i) {
          const std::uint64_t v = limb[i] + std::uint64_t{carry} * kLimb;
          limb[i] = static_cast<std::uint32_t>(v >> 1);
          carry = static_cast<std::uint32_t>(v & 1);
        }
        if (carry != 0 && last < limbs) limb[last++] = kLimb / 2;
        if (limb[first] == 0) ++first;
      }
      for (std::size_t i = first; i < last; ++i) {
        std::uint32_t v = limb[i];
        for (std::size_t d = 8; d-- > 0;) {
          fraction[8 * i + d] = static_cast<std::uint8_t>(v % 10);
          v /= 10;
        }
      }
      const std::size_t digits = std::min(places, last * 8);
      // Places past `places` in the last limb are cut, as the field ends there.
      hi = digits;
      while (lo < hi && fraction[lo] == 0) ++lo;
      while (hi > lo && fraction[hi - 1] == 0) --hi;
    }
  }
  const std::size_t frac_len = hi > lo ? hi : 0;

  // Significant digits: the integer digits and all fraction digits, or, without an integer
  // part, the fraction digits after their leading zeros.
  std::size_t z = (int_len == 0 && e < 0 && frac_len > 0) ? lo : 0;
  const std::size_t s = int_len + frac_len - z;
  const auto sig = [&](std::size_t i) -> std::uint8_t {
    return i < int_len ? integer[i] : fraction[i - int_len + z];
  };
  std::array<std::uint8_t, kMantissaDigits + 1> d{};  // d[0] is the guard
  for (std::size_t i = 0; i < kMantissaDigits && i < s; ++i) d[i + 1] = sig(i);
  const bool rounded = s > kMantissaDigits;
  bool carried_out = false;
  if (rounded && sig(kMantissaDigits) >= 5) {
    std::size_t i = kMantissaDigits;
    while (i >= 1 && d[i] == 9) d[i--] = 0;
    if (i >= 1) {
      ++d[i];
    } else {
      carried_out = true;
    }
  }
  if (carried_out) {  // all 16 were nines: the guard, or the last leading zero, becomes 1
    d[1] = 1;
    if (int_len > 0 || z == 0) {
      ++int_len;
    } else {
      --z;
    }
  }
  std::size_t k = kMantissaDigits;
  while (k > 0 && d[k] == 0) --k;

  if (int_len > 0) {
    r.exponent = static_cast<int>(int_len) - static_cast<int>(kMantissaDigits);
    std::copy(d.begin() + 1, d.end(), r.digits.begin());
  } else if (rounded && z + k <= kMantissaDigits) {
    // The mantissa field starts right after the point, leading zeros and all.
    r.exponent = -static_cast<int>(kMantissaDigits);
    for (std::size_t i = 0; i < k; ++i) r.digits[z + i] = d[i + 1];
  } else {
    r.exponent = -static_cast<int>(z) - static_cast<int>(kMantissaDigits);
    std::copy(d.begin() + 1, d.end(), r.digits.begin());
  }
  return r;
}

void FloatToDecimal::DESCVR() {
  const std::uint8_t x = REALNUM[0];
  if (x == 0) {
    ZRESUL.fill(0);
    ZRESUL[0] = 0x40;
    return;
  }
  const bool negative = (REALNUM[1] & 0x80) != 0;
  std::uint64_t m = static_cast<std::uint64_t>(0x80 | (REALNUM[1] & 0x7F)) << 48;
  for (int i = 2; i < 8; ++i) m |= static_cast<std::uint64_t>(REALNUM[static_cast<std::size_t>(i)]) << (8 * (7 - i));
  const Decimal16 r = expand_binary(negative, x - 128, m, kFractionPlaces);

  FORMEXT[0] = negative ? '-' : ' ';
  for (std::size_t i = 0; i < kMantissaDigits; ++i) FORMEXT[1 + i] = static_cast<char>('0' + r.digits[i]);
  FORMEXT[17] = 'E';
  FORMEXT[18] = r.exponent < 0 ? '-' : '+';
  const int magnitude = r.exponent < 0 ? -r.exponent : r.exponent;
  FORMEXT[19] = static_cast<char>('0' + magnitude / 10);
  FORMEXT[20] = static_cast<char>('0' + magnitude % 10);
  FORMEXT[21] = 0;

  ZRESUL[0] = static_cast<std::uint8_t>((r.exponent + 80) | (negative ? 0x80 : 0));
  for (std::size_t i = 0; i < kMantissaDigits / 2; ++i) {
    ZRESUL[1 + i] = static_cast<std::uint8_t>(r.digits[2 * i] << 4 | r.digits[2 * i + 1]);
  }
  ZRESUL[9] = 0;
}

}  // namespace conv::number
