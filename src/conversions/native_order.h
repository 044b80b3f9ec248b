// A native sheet whose cell entries are not in order of row and column (a worksheet written
// column by column gives one) put in that order in memory, for the exports, which read the
// cells in order. At most 2048 x 256 cells, so what is held is bounded.
#pragma once

#include <cstdint>
#include <vector>

#include "sheet/byte_stream.h"
#include "sheet/cell_entry.h"
#include "sheet/error.h"

namespace conv::conversions {

struct SortedSheet {
  enum class Problem : std::uint8_t {
    kNone,
    kOutside,    // a cell outside the sheet's 2048 rows and 256 columns
    kTwice,      // a second cell at a position that already has one
    kTruncated,  // the source ends before its end-of-cells marker
  };
  Problem problem = Problem::kNone;
  sheet::CellPosition cell;  // the first cell with the problem
  std::uint64_t offset = 0;  // where its entry starts in the source (or where the source ended)
  std::vector<std::uint8_t> bytes;  // without a problem: the whole sheet, its cells in order
};

// Reads `in` from its start: the header and what follows the end-of-cells marker are kept as
// they stand (the export checks them), the cell entries are put in order.
SortedSheet sort_native_cells(sheet::ByteSource& in);

}  // namespace conv::conversions
