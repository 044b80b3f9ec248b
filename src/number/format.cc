/*
 * Turns a packed decimal into display text by trying forms in order of preference. The span
 * overload unpacks the sign, exponent and digits, builds the fixed text when the exponent allows
 * one, and trims it before measuring it against the width. Only if that fails is the one-digit
 * scientific text built, and a field of ">" stands in when neither fits. The string overload runs
 * the same path on a local buffer.
 */
#include "number/format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace conv::number {
namespace {

constexpr int kExcess = 64;
constexpr int kDigitsCount = static_cast<int>(kPackedDigits);

// Fixed and scientific texts, the longest being a sign, "0," and 18 digits.
using Field = std::array<char, 32>;

struct Text {
  Field chars{};
  std::size_t size = 0;
  void add(char c) { chars[size++] = c; }
};

}  // namespace

std::size_t FORMAT(std::span<const std::uint8_t, kPackedSize> value, int width, std::span<char> out) {
  if (out.empty()) return 0;
  width = std::clamp(width, 0, kMaxWidth);
  // One place is kept for the NUL; the subtraction cannot wrap, since an empty span has already
  // returned.
  if (static_cast<std::size_t>(width) > out.size() - 1) width = static_cast<int>(out.size() - 1);

  const bool negative = (value[0] & 0x80) != 0;
  const int exponent_byte = value[0] & 0x7F;
  const int n = exponent_byte - kExcess;
  std::array<char, kPackedDigits> digits{};
  for (std::size_t i = 0; i < kPackedDigits; ++i) {
    const std::uint8_t b = value[1 + i / 2];
    digits[i] = static_cast<char>('0' + (i % 2 == 0 ? b >> 4 : b & 0x0F));
  }

  Text fixed;
  bool have_fixed = false;
  if (n >= 1 && n <= kDigitsCount) {
    have_fixed = true;
    if (negative) fixed.add('-');
    for (int i = 0; i < n; ++i) fixed.add(digits[static_cast<std::size_t>(i)]);
    if (n < kDigitsCount) {
      fixed.add(',');
      for (int i = n; i < kDigitsCount; ++i) fixed.add(digits[static_cast<std::size_t>(i)]);
    }
  } else if (n <= 0 && -n < kDigitsCount) {
    have_fixed = true;
    // The leading zeros push digits off the end: with n = -2 the text is "0,00" and the first 16
    // digits, the last two being cut.
    const int z = -n;
    if (negative) fixed.add('-');
    fixed.add('0');
    fixed.add(',');
    for (int i = 0; i < z; ++i) fixed.add('0');
    for (int i = 0; i < kDigitsCount - z; ++i) fixed.add(digits[static_cast<std::size_t>(i)]);
  }
  // Without a comma (n = 18) the trailing zeros are part of the magnitude and must stay. With one,
  // the loop stops at the comma at the latest: "1,2500" becomes "1,25", "5,000" becomes "5".
  if (have_fixed && std::memchr(fixed.chars.data(), ',', fixed.size) != nullptr) {
    while (fixed.chars[fixed.size - 1] == '0') --fixed.size;
    if (fixed.chars[fixed.size - 1] == ',') --fixed.size;
  }

  const Text* result = nullptr;
  Text scientific;
  if (have_fixed && fixed.size <= static_cast<std::size_t>(width)) {
    result = &fixed;
  } else {
    if (negative) scientific.add('-');
    if (exponent_byte == 0) {
      for (char c : {'0', 'E', '-', '6', '4'}) scientific.add(c);
    } else {
      // The mantissa is the first significant digit: a value stored with leading zero digits
      // keeps its magnitude (0 0 7 x 10^21 is 7E+20, not 0E+20).
      // A zero keeps its first digit and exponent (0E+31).
      int k = 0;
      while (k < kDigitsCount && digits[static_cast<std::size_t>(k)] == '0') ++k;
      // Keeps the index inside the array when no significant digit was found.
      if (k == kDigitsCount) k = 0;
      // For a first digit 3 and n = 0, e is -1, giving 3E-01. Here e lies between -81 and 62, so
      // two exponent digits suffice.
      const int e = n - 1 - k;
      const int magnitude = e < 0 ? -e : e;
      scientific.add(digits[static_cast<std::size_t>(k)]);
      scientific.add('E');
      scientific.add(e < 0 ? '-' : '+');
      scientific.add(static_cast<char>('0' + magnitude / 10));
      scientific.add(static_cast<char>('0' + magnitude % 10));
    }
    if (scientific.size <= static_cast<std::size_t>(width)) result = &scientific;
  }

  std::size_t length = 0;
  if (result != nullptr) {
    length = result->size;
    std::memcpy(out.data(), result->chars.data(), length);
  } else {
    length = static_cast<std::size_t>(width);
    std::memset(out.data(), '>', length);
  }
  out[length] = '\0';
  return length;
}

std::string FORMAT(std::span<const std::uint8_t, kPackedSize> value, int width) {
  // Room for the widest field and its NUL, so the width is never cut to the buffer.
  std::array<char, kMaxWidth + 1> field{};
  const std::size_t length = FORMAT(value, width, field);
  return std::string(field.data(), length);
}

}  // namespace conv::number
