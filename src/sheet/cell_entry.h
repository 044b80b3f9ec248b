// Reading the cell entries of a native sheet: row, column, record, up to the end-of-cells
// marker (a row of 0).
#pragma once

#include "sheet/byte_stream.h"
#include "sheet/cell_record.h"
#include "sheet/error.h"

namespace conv::sheet {

struct CellPosition {
  int row = 0;
  int column = 0;
};

// Reads the next entry into `at` and `w`. false at the marker (`error` ok), or when the source
// ends before the marker (`error` kTruncated, at the offset where it ended).
[[nodiscard]] bool read_cell_entry(ByteSource& in, Work& w, CellPosition& at, Error& error);

// The same, passing over the record instead of reading it, for a pass that needs the places
// only.
[[nodiscard]] bool skip_cell_entry(ByteSource& in, CellPosition& at, Error& error);

}  // namespace conv::sheet
