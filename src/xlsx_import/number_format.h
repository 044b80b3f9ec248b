// A number format of the workbook (its code, or the number of a built-in one) as a native
// display kind with the style bits and decimals of a format table entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace conv::xlsx_import {

struct NativeFormat {
  std::uint8_t display = 0;  // high half of the format byte: 0 none, 0x10 general ... 0xA0
  std::uint8_t style = 0;    // style bits of the table entry (fixed, scientific, currency, percent)
  std::uint8_t decimals = 0;
  bool is_date() const { return display >= 0x80; }
  bool uses_table() const { return display >= 0x20 && display <= 0x60; }
};

// The code of a built-in number format; empty for an unknown number.
std::string_view builtin_format(int id);

// General gives 0 (no format of its own), which is what the export writes for such a cell; a
// time of day without a date, a text format and what the native cannot show give 0x10, general.
NativeFormat native_format(std::string_view code);

}  // namespace conv::xlsx_import
