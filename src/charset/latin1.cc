#include "charset/latin1.h"

#include <array>
#include <span>

#include "charset/text_code.h"
#include "sheet/byte_stream.h"

namespace conv::charset {

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string utf8_to_latin1(std::string_view utf8, std::uint64_t& replaced) {
  bool ascii = true;
  for (const char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(utf8);
  sheet::MemorySource bytes(std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
  DecodingSource text(bytes, TextEncoding::kUtf8);
  std::string out;
  out.reserve(utf8.size());
  std::array<std::uint8_t, 512> block;
  for (;;) {
    const std::size_t n = text.read(block);
    out.append(reinterpret_cast<const char*>(block.data()), n);
    if (n < block.size()) break;
  }
  replaced += text.replaced();
  return out;
}

}  // namespace conv::charset
