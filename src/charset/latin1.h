// Text in the sheet's own set (ISO 8859-1) to and from UTF-8, a whole string at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace conv::charset {

// Every byte is a character of ISO 8859-1, so nothing is lost.
std::string latin1_to_utf8(std::string_view bytes);
// Each character outside ISO 8859-1, and each broken sequence, becomes "?" and is counted in
// `replaced`.
std::string utf8_to_latin1(std::string_view utf8, std::uint64_t& replaced);

}  // namespace conv::charset
