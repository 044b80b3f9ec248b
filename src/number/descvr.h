// A binary floating value to 16 decimal digits, without any floating-point arithmetic: the
// integer part exactly, the fraction scaled to 17 digits from below and brought to scale by
// halving a decimal fraction field of fixed length, then rounded half up on the 17th
// significant digit.
//
//   number::FloatToDecimal d;
//   d.REALNUM = {0x81, 0, 0, 0, 0, 0, 0, 0};   // 1
//   d.DESCVR();                                // FORMEXT " 1000000000000000E-15"
//                                              // ZRESUL 41 10 00 00 00 00 00 00 00 00
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace conv::number {

constexpr std::size_t kRealSize = 8;
constexpr std::size_t kFormExtLength = 21;  // sign, 16 digits, "E", sign, two digits
constexpr std::size_t kResultSize = 10;     // a packed decimal
constexpr std::size_t kMantissaDigits = 16;
constexpr std::size_t kFractionPlaces = 40;  // places of DESCVR's fraction field

// 16 digits and a power of ten: the value is the digits read as one integer times 10^exponent.
struct Decimal16 {
  bool negative = false;
  int exponent = 0;
  std::array<std::uint8_t, kMantissaDigits> digits{};  // 0 to 9 each, the first may be 0
};

// The expansion of (-1)^negative x 0.1fff...(binary) x 2^binary_exponent, `mantissa` holding
// the 56 bits 1fff... (bit 55 set): integer part exact, fraction cut after `places` decimal
// places (at least kFractionPlaces, at most kMaxPlaces), rounded on the 17th significant
// digit, half up. With kFractionPlaces it gives DESCVR's digits for any exponent DESCVR takes.
// A binary exponent outside -kMaxBinaryExponent..kMaxBinaryExponent is taken as that limit.
constexpr int kMaxBinaryExponent = 240;
constexpr std::size_t kMaxPlaces = 120;
Decimal16 expand_binary(bool negative, int binary_exponent, std::uint64_t mantissa, std::size_t places);

// Places enough for a value of this binary exponent to show 17 significant digits.
std::size_t places_for(int binary_exponent);

// 16 significant digits as one integer: `digits` from 10^15 up to below 10^16, the value
// digits x 10^exponent.
struct Rounded16 {
  std::uint64_t digits = 0;
  int exponent = 0;
};

// For binary exponents kRoundLow to kRoundHigh, the value that expand_binary with
// kFractionPlaces gives (and so DESCVR), its leading zero digits shifted out: the expansion's
// first 17 significant digits rounded half up on the 17th. In that range the 40 places hold
// those digits, so they are found here at once, in 128-bit integer arithmetic: the integer
// part of the value (or of its fraction scaled to 17 places and then halved) times the power
// of ten that leaves 17 or 18 digits. false outside the range, `r` untouched.
constexpr int kRoundLow = -72;
constexpr int kRoundHigh = 127;
bool round16(int binary_exponent, std::uint64_t mantissa, Rounded16& r);

struct FloatToDecimal {  // DESCVR's input and results; nothing else survives a call
  // Byte 0: the binary exponent, excess 128 (0: the value zero); byte 1: the sign (bit 7) and
  // the first 7 fraction bits after the hidden leading 1; bytes 2 to 7: 48 more.
  std::array<std::uint8_t, kRealSize> REALNUM{};
  // Sign (blank or "-"), 16 digits, "E", exponent sign and two digits, NUL.
  std::array<char, kFormExtLength + 1> FORMEXT{};
  // Sign and E + 80 in byte 0, the 16 digits two a byte, a 0 byte.
  std::array<std::uint8_t, kResultSize> ZRESUL{};

  // Always writes ZRESUL; FORMEXT for every value but zero.
  void DESCVR();
};

}  // namespace conv::number
