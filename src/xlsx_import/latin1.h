// Text of a workbook (UTF-8) as the sheet's own bytes (ISO 8859-1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace conv::xlsx_import {

// Each character outside ISO 8859-1, and each broken sequence, becomes "?" and is counted in
// `replaced`.
std::string utf8_to_latin1(std::string_view utf8, std::uint64_t& replaced);

}  // namespace conv::xlsx_import
