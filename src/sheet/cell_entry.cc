#include "sheet/cell_entry.h"

namespace conv::sheet {

namespace {
// A 16-bit integer, low byte first; false when the source ends inside it.
bool read_int(ByteSource& in, int& value) {
  const int lo = in.get();
  const int hi = in.get();
  if (hi < 0) return false;
  value = static_cast<std::int16_t>(lo + 256 * hi);
  return true;
}
}  // namespace

bool read_cell_entry(ByteSource& in, Work& w, CellPosition& at, Error& error) {
  error = {};
  if (!read_int(in, at.row)) {
    error = {Fault::kTruncated, in.offset()};
    return false;
  }
  if (at.row == 0) {
    LER_INT(in);  // the marker's column, not looked at
    return false;
  }
  if (!read_int(in, at.column) || !LER_CEL2(in, w)) {
    error = {Fault::kTruncated, in.offset()};
    return false;
  }
  return true;
}

}  // namespace conv::sheet
