#include "sheet/cell_entry.h"

namespace conv::sheet {

bool read_cell_entry(ByteSource& in, Work& w, CellPosition& at, Error& error) {
  error = {};
  std::uint8_t place[4];  // row and column, low bytes first; at the marker, what there is of its column
  const std::size_t got = in.read(place);
  if (got < 2) {
    error = {Fault::kTruncated, in.offset()};
    return false;
  }
  at.row = static_cast<std::int16_t>(place[0] | place[1] << 8);
  if (at.row == 0) return false;
  if (got == 4) at.column = static_cast<std::int16_t>(place[2] | place[3] << 8);
  if (got < 4 || !LER_CEL2(in, w)) {
    error = {Fault::kTruncated, in.offset()};
    return false;
  }
  return true;
}

}  // namespace conv::sheet
