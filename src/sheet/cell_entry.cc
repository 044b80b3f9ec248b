#include "sheet/cell_entry.h"

#include <bit>

#include "sheet/quick_paths.h"
#include "sheet/settings.h"

namespace conv::sheet {

namespace {
// Both fields in one store: a reader of the whole position right after gets it from there at
// once, where two stores make it wait until they reach the cache.
void set_place(CellPosition& at, int row, int column) {
  if constexpr (std::endian::native == std::endian::little && sizeof(CellPosition) == 8) {
    at = std::bit_cast<CellPosition>(static_cast<std::uint32_t>(row) | std::uint64_t{static_cast<std::uint32_t>(column)} << 32);
  } else {
    at = {row, column};
  }
}

// The entry's row and column. false at the marker (`error` ok) or when the source ends inside
// them (`error` kTruncated).
bool read_place(ByteSource& in, CellPosition& at, Error& error) {
  error = {};
  std::uint8_t place[4] = {};  // row and column, low bytes first; at the marker, what there is of its column
  const std::size_t got = in.read(place);
  const int row = static_cast<std::int16_t>(place[0] | place[1] << 8);
  if (got == 4 && row != 0) {
    set_place(at, row, static_cast<std::int16_t>(place[2] | place[3] << 8));
    return true;
  }
  if (got >= 2) at.row = row;
  if (got >= 2 && row == 0) return false;
  error = {Fault::kTruncated, in.offset()};
  return false;
}

// A 16-bit integer, low byte first; false when the source ends inside it.
bool read_int(ByteSource& in, int& value) {
  std::uint8_t bytes[2];
  if (in.read(bytes) != 2) return false;
  value = static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
  return true;
}

// Passes over `count` bytes; false when the source ends first.
bool skip(ByteSource& in, std::size_t count) { return in.skip(count) == count; }
}  // namespace

bool read_cell_entry(ByteSource& in, Work& w, CellPosition& at, Error& error, bool translate) {
  if (!read_place(in, at, error)) return false;
  if (!LER_CEL2(in, w, translate)) {
    error = {Fault::kTruncated, in.offset()};
    return false;
  }
  return true;
}

Error check_trailer(ByteSource& in) {
  const auto damaged = [&in] { return Error{Fault::kTruncated, in.offset()}; };
  int count = 0;
  if (!read_int(in, count) || count < 0 || count > kMaxGraphs) return damaged();
  for (int graph = 1; graph <= count; ++graph) {
    int number = 0;
    if (!read_int(in, number) || number != graph) return damaged();
    if (!skip(in, kGraphRecordSize)) return damaged();
  }
  int end = -1;
  if (!read_int(in, end) || end != 0) return damaged();
  if (!skip(in, kSettingsSectionSize)) return damaged();
  if (in.get() >= 0) return {Fault::kTruncated, in.offset() - 1};
  return {};
}

bool NativeCells::next(Work& w, CellPosition& at, Error& error) {
  const std::uint64_t where = in_.offset();
  return checked(read_cell_entry(in_, w, at, error, translate_), where, at, error);
}

bool NativeCells::pass(CellPosition& at, Error& error) {
  const std::uint64_t where = in_.offset();
  return checked(skip_cell_entry(in_, at, error), where, at, error);
}

bool NativeCells::checked(bool read, std::uint64_t where, const CellPosition& at, Error& error) {
  if (!read) {
    if (error.ok()) error = check_trailer(in_);
    return false;
  }
  const bool inside = at.row >= 1 && at.row <= kMaxRow && at.column >= 1 && at.column <= kMaxColumn;
  const bool after = at.row > last_.row || (at.row == last_.row && at.column > last_.column);
  if (!inside || !after) {
    error = {Fault::kNotNativeSheet, where};
    return false;
  }
  last_ = at;
  return true;
}

bool skip_cell_entry(ByteSource& in, CellPosition& at, Error& error) {
  // Place, kind and size straight from the buffer when they lie there, as they nearly always
  // do; the marker and a source that ends go the long way (its gain: the counting pass of
  // bench/dif_bench.cc native_to_dif, against a build with SLVCONV_REFERENCE_PATHS).
  if (const std::uint8_t* p = kQuickPaths ? in.peek(6) : nullptr; p != nullptr && (p[0] | p[1]) != 0) {
    error = {};
    set_place(at, static_cast<std::int16_t>(p[0] | p[1] << 8), static_cast<std::int16_t>(p[2] | p[3] << 8));
    const std::size_t length = static_cast<std::size_t>(p[5] & 0xF8) * 2;
    in.skip(6);
    if (length <= 2 || in.skip(length - 2) == length - 2) return true;
    error = {Fault::kTruncated, in.offset()};
    return false;
  }
  if (!read_place(in, at, error)) return false;
  std::uint8_t head[2];  // kind and size
  if (in.read(head) == 2) {
    const std::size_t length = static_cast<std::size_t>(head[1] & 0xF8) * 2;
    if (length <= 2 || in.skip(length - 2) == length - 2) return true;
  }
  error = {Fault::kTruncated, in.offset()};
  return false;
}

}  // namespace conv::sheet
