// A small writer of version-1 sheets for the tests: the settings section, cell entries of
// numbers and texts built byte by byte, and the end byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace conv::test::old {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSettingsSize = 907;

// The 8-byte old value of a number: sign and excess-64 exponent, then 14 digits with the least
// significant pair first. `digits` are d1, d2, ... as in 0.d1d2... x 10^exponent.
inline Bytes value(int exponent, std::string_view digits, bool negative = false) {
  Bytes v(8, 0);
  v[0] = static_cast<std::uint8_t>((exponent + 64) | (negative ? 0x80 : 0));
  for (std::size_t i = 0; i < digits.size() && i < 14; ++i) {
    const auto d = static_cast<std::uint8_t>(digits[i] - '0');
    std::uint8_t& b = v[7 - i / 2];
    b = static_cast<std::uint8_t>(b | (i % 2 == 0 ? d << 4 : d));
  }
  return v;
}

// A body padded to its size code's length; the size code is the smallest that holds it unless
// `size_code` is given.
inline Bytes body(Bytes b, int size_code = -1) {
  if (size_code < 0) size_code = static_cast<int>((b.size() + 15) / 16) - 1;
  b.resize(16 * static_cast<std::size_t>(size_code + 1), 0);
  b[0] = static_cast<std::uint8_t>((b[0] & 0xF0) | size_code);
  return b;
}

inline Bytes number(const Bytes& val, std::string_view formula = "", std::uint8_t attributes = 0,
                    std::uint8_t format = 0, int formula_length = -1) {
  Bytes b = {0x10, attributes, format};
  b.insert(b.end(), val.begin(), val.end());
  b.push_back(static_cast<std::uint8_t>(formula_length < 0 ? formula.size() : static_cast<std::size_t>(formula_length)));
  b.insert(b.end(), formula.begin(), formula.end());
  return body(b);
}

// `text` holds the prefix as its first byte.
inline Bytes text(std::string_view text, std::uint8_t attributes = 0, std::uint8_t format = 0) {
  Bytes b = {0x00, attributes, format, static_cast<std::uint8_t>(text.size())};
  b.insert(b.end(), text.begin(), text.end());
  return body(b);
}

struct Cell {
  int column = 1;
  int row = 1;
  Bytes body;
};

inline Bytes sheet(const std::vector<Cell>& cells, Bytes settings = Bytes(kSettingsSize, 0)) {
  Bytes f = std::move(settings);
  for (const Cell& c : cells) {
    f.push_back(static_cast<std::uint8_t>(c.column));
    f.push_back(static_cast<std::uint8_t>(c.row & 0xFF));
    f.push_back(static_cast<std::uint8_t>(c.row >> 8));
    f.insert(f.end(), c.body.begin(), c.body.end());
  }
  f.push_back(0xFF);
  return f;
}

}  // namespace conv::test::old
