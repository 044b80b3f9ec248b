// What the fuzz targets share: the checks that stop a run, reading the native layout, and the
// native header put in front of an input that lacks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sheet/byte_stream.h"
#include "sheet/header.h"

namespace conv::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Stops the run when a property does not hold.
inline void require(bool ok) {
  if (!ok) std::abort();
}

// Stops the run when a property of the sheet written does not hold, saying which and where.
inline void require(bool ok, const char* what, std::size_t at = 0) {
  if (ok) return;
  std::fprintf(stderr, "not a well-formed sheet: %s (byte %zu)\n", what, at);
  std::abort();
}

// The signed 16-bit little-endian number at `at`.
inline int int16_at(const Bytes& b, std::size_t at) { return static_cast<std::int16_t>(b[at] | b[at + 1] << 8); }

// An input that starts with a native header, as it is; any other with a valid header in front
// of it, so that the cell entries are reached past the checksum.
inline Bytes with_native_header(const std::uint8_t* data, std::size_t size) {
  Bytes bytes;
  if (size < 8 || data[4] != 'O' || data[5] != 'R') {
    sheet::MemorySink header;
    sheet::NativeHeader h;
    h.GRV_HEAD(header);
    bytes = header.bytes();
  }
  bytes.insert(bytes.end(), data, data + size);
  return bytes;
}

}  // namespace conv::fuzz
