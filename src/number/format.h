// Number text of a packed decimal, as the importers turn a stored value into formula text:
// the general display, no decimals asked for, left-aligned and not padded, "," before the
// fraction. Digits are cut, never rounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace conv::number {

// Byte 0: sign (bit 7) and decimal exponent plus 64; bytes 1 to 9: digits d1 to d18, two a
// byte, the first in the high half. The value is 0.d1d2...d18 x 10^(exponent).
constexpr std::size_t kPackedSize = 10;
constexpr std::size_t kPackedDigits = 18;
constexpr int kMaxWidth = 255;

// At most `width` characters (0 to kMaxWidth) and a NUL into `out`; a width that `out` cannot
// hold with its NUL is cut to what it can. Returns the characters written, NUL not counted.
//   fixed:       all 18 digits with "," after the n-th (n the exponent), or "0," and -n zeros
//                before them; trailing zeros after "," dropped, and "," when nothing follows.
//                Leading zero digits stay (007).
//   scientific:  when the fixed text is longer than `width`, or n is 19 or more, or -n is 18 or
//                more: the first significant digit, "E", a sign and two exponent digits
//                (1E+18, 3E-01). An exponent byte of 0 gives 0E-64.
//   otherwise:   `width` characters ">".
std::size_t FORMAT(std::span<const std::uint8_t, kPackedSize> value, int width, std::span<char> out);

std::string FORMAT(std::span<const std::uint8_t, kPackedSize> value, int width);

}  // namespace conv::number
