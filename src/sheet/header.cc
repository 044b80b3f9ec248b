/*
 * Writes and recognises the file header by one rule: bytes 0 to 3 hold, in hex, the sum of bytes 4
 * to 127. Writing stamps that sum into HEADER and sends it out. Checking fills HDRAUX from the
 * source, compares its identification with the one in HEADER, then sums it again.
 */
#include "sheet/header.h"

#include <cstring>

namespace conv::sheet {

const HeaderBytes& header_template() {
  static const HeaderBytes bytes = [] {
    HeaderBytes h;
    h.fill(' ');
    auto put = [&h](std::size_t at, const char* text) { std::memcpy(h.data() + at, text, std::strlen(text)); };
    put(4, "ORVANTE");
    put(19, "SOLVARO-DOS");
    put(34, "SLV");
    put(44, "1001");
    h[126] = 13;
    h[127] = 10;
    return h;
  }();
  return bytes;
}

int CHK_SUM(const std::uint8_t* bytes) {
  int sum = 0;
  for (std::size_t i = 0; i < kSummed; ++i) sum += bytes[i];
  // At most 124 x 255 = 31620, so the sum fits in four hex digits.
  return sum & 0xFFFF;
}

int CMP_STR(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i] == 0 || b[i] == 0) return 0;
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

void NativeHeader::INT_HEXA(int value) {
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 3; i >= 0; --i) {
    HEADER[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(digits[value & 15]);
    value >>= 4;
  }
}

void NativeHeader::GRV_HEAD(ByteSink& out) {
  // The sum starts after the four digits, so stamping them does not change it and a second call
  // writes the same header.
  INT_HEXA(CHK_SUM(HEADER.data() + kIdentFirst));
  out.write(HEADER);
}

void NativeHeader::LER_HDR2(ByteSource& in) {
  for (auto& b : HDRAUX) {
    const int c = in.get();
    b = static_cast<std::uint8_t>(c < 0 ? 255 : c);
  }
}

int NativeHeader::EHDR_QV2(ByteSource& in) {
  LER_HDR2(in);
  if (CMP_STR(HDRAUX.data() + kIdentFirst, HEADER.data() + kIdentFirst, kIdentLength) != 0) return 0;
  int stored = 0;
  // The first character that is no hex digit ends the number: "1A" and two blanks give 26.
  for (std::size_t i = 0; i < 4; ++i) {
    const int c = HDRAUX[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else break;
    stored = stored * 16 + digit;
  }
  return CHK_SUM(HDRAUX.data() + kIdentFirst) == stored ? 1 : 0;
}

}  // namespace conv::sheet
