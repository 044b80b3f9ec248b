// Reading the cell entries of a native sheet: row, column, record, up to the end-of-cells
// marker (a row of 0), and the check of what follows the marker.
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

// What follows the end-of-cells marker: the graphs section (a count of 0 to 10, that many
// graphs numbered 1 to n with their records, the end word 0), the settings section, and then
// the end of the file. ok, or kTruncated at the offset where the file stops matching.
[[nodiscard]] Error check_trailer(ByteSource& in);

// The cell entries of a native sheet as the exports read them, checked as they come: each
// position within the sheet and after the one before it (rows ascending, columns ascending
// within a row); after the marker, the trailer sections up to the end of the file. A sheet
// damaged anywhere is refused as a whole rather than exported in part.
class NativeCells {
 public:
  explicit NativeCells(ByteSource& in) : in_(in) {}
  // The next entry into `at` and `w`. false when there is none, with `error`:
  //   ok               the marker, then the trailer sections and the end of the file;
  //   kNotNativeSheet  an entry outside the sheet or not after the one before it (at the
  //                    offset of that entry);
  //   kTruncated       the source ends before the marker, or what follows the marker is not
  //                    the trailer sections up to the end of the file.
  [[nodiscard]] bool next(Work& w, CellPosition& at, Error& error);
  // The same, passing over the record instead of reading it.
  [[nodiscard]] bool pass(CellPosition& at, Error& error);

 private:
  bool checked(bool read, std::uint64_t where, const CellPosition& at, Error& error);
  ByteSource& in_;
  CellPosition last_;
};

}  // namespace conv::sheet
