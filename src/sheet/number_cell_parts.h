// What the general and the quick readers of number texts (cell_record.cc, number_quick.cc)
// share. Not for use outside sheet/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "sheet/cell_record.h"

namespace conv::sheet::number_parts {

constexpr unsigned kDigits = 18;
constexpr int kExponentLimit = 100000;  // far past what the exponent byte can hold

// Zero from the start up to the whole record of `used` bytes: what lies beyond is never written.
inline void clear_record(Work& w, std::size_t used) {
  const std::size_t units = (std::min(kWorkSize, used) + 15) / 16;
  // Most cells are a few units of 16 bytes: one store each, spelled out, for a compiler turns
  // a loop of them into a string instruction that costs more than the rest of the cell.
  static constexpr std::uint8_t kZeros[16] = {};
  std::uint8_t* const p = w.data();
  switch (units) {
    case 6: std::memcpy(p + 80, kZeros, 16); [[fallthrough]];
    case 5: std::memcpy(p + 64, kZeros, 16); [[fallthrough]];
    case 4: std::memcpy(p + 48, kZeros, 16); [[fallthrough]];
    case 3: std::memcpy(p + 32, kZeros, 16); [[fallthrough]];
    case 2: std::memcpy(p + 16, kZeros, 16); [[fallthrough]];
    case 1: std::memcpy(p, kZeros, 16); [[fallthrough]];
    case 0: break;
    default: std::memset(p, 0, std::min(kWorkSize, units * 16));
  }
}

// build_number_cell_if_number, saying what form of text it built the cell of: kPlain for an
// optional sign, then digits with at most one point and nothing else (never on the general
// paths alone), kOther for any other number text.
enum class NumberCell : std::uint8_t { kNotNumber, kPlain, kOther };
NumberCell build_number_cell_form(Work& w, std::string_view text);

}  // namespace conv::sheet::number_parts
