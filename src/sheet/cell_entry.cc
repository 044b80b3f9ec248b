#include "sheet/cell_entry.h"

#include "sheet/settings.h"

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

// Reads `count` bytes; false when the source ends first.
bool skip(ByteSource& in, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (in.get() < 0) return false;
  }
  return true;
}
}  // namespace

bool read_cell_entry(ByteSource& in, Work& w, CellPosition& at, Error& error, bool translate) {
  error = {};
  if (!read_int(in, at.row)) {
    error = {Fault::kTruncated, in.offset()};
    return false;
  }
  if (at.row == 0) {
    LER_INT(in);  // the marker's column, not looked at
    return false;
  }
  if (!read_int(in, at.column) || !LER_CEL2(in, w, translate)) {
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
  if (!read_cell_entry(in_, w, at, error, translate_)) {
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

}  // namespace conv::sheet
