#include "sheet/cell_entry.h"

namespace conv::sheet {

namespace {
// The entry's row and column. false at the marker (`error` ok) or when the source ends inside
// them (`error` kTruncated).
bool read_place(ByteSource& in, CellPosition& at, Error& error) {
  error = {};
  std::uint8_t place[4];  // row and column, low bytes first; at the marker, what there is of its column
  const std::size_t got = in.read(place);
  if (got >= 2) at.row = static_cast<std::int16_t>(place[0] | place[1] << 8);
  if (got >= 2 && at.row == 0) return false;
  if (got == 4) {
    at.column = static_cast<std::int16_t>(place[2] | place[3] << 8);
    return true;
  }
  error = {Fault::kTruncated, in.offset()};
  return false;
}
}  // namespace

bool read_cell_entry(ByteSource& in, Work& w, CellPosition& at, Error& error) {
  if (!read_place(in, at, error)) return false;
  if (!LER_CEL2(in, w)) {
    error = {Fault::kTruncated, in.offset()};
    return false;
  }
  return true;
}

bool skip_cell_entry(ByteSource& in, CellPosition& at, Error& error) {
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
