// The 128-byte header of a version-2 native sheet file: an identification text guarded by a
// checksum of its own bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sheet/byte_stream.h"

namespace conv::sheet {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kIdentFirst = 4;   // "ORVANTE" ...
constexpr std::size_t kIdentLength = 40;  // ... up to the blanks before "1001"
constexpr std::size_t kSummed = 124;      // bytes 4 to 127

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

// The template; bytes 0 to 3 are blanks here and hold the checksum once written.
const HeaderBytes& header_template();

// Sum of 124 bytes from `bytes`, as a 16-bit number.
int CHK_SUM(const std::uint8_t* bytes);

// At most `count` bytes; stops as "equal" at the first NUL in either string.
int CMP_STR(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

struct NativeHeader {
  HeaderBytes HEADER = header_template();  // what GRV_HEAD writes
  HeaderBytes HDRAUX{};                    // what EHDR_QV2 read

  // Four upper-case hex digits into HEADER bytes 0 to 3, most significant first.
  void INT_HEXA(int value);
  void GRV_HEAD(ByteSink& out);
  // A byte read at the end of the source is stored as 255.
  void LER_HDR2(ByteSource& in);
  // 1 for the header of a version-2 native sheet file, 0 otherwise.
  int EHDR_QV2(ByteSource& in);
};

}  // namespace conv::sheet
