// Cell values as NUL-ended text, for the exports. Numbers come without quotes; text values,
// dates and text cells between double quotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

}  // namespace conv::sheet
