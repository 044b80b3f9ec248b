// Reading the cell entries of a native sheet: row, column, record, up to the end-of-cells
// marker (a row of 0), and the check of what follows the marker.
#pragma once

#include "sheet/byte_stream.h"
#include "sheet/cell_record.h"
#include "sheet/error.h"
#include "sheet/settings.h"

namespace conv::sheet {

struct CellPosition {
  int row = 0;
  int column = 0;
};

// Reads the next entry into `at` and `w`. false at the marker (`error` ok), or when the source
// ends before the marker (`error` kTruncated, at the offset where it ended).
// `translate` as for LER_CEL2.
[[nodiscard]] bool read_cell_entry(ByteSource& in, Work& w, CellPosition& at, Error& error, bool translate = true);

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
  explicit NativeCells(ByteSource& in, bool translate = true) : in_(in), translate_(translate) {}
  // The next entry into `at` and `w`. false when there is none, with `error`:
  //   ok               the marker, then the trailer sections and the end of the file;
  //   kNotNativeSheet  an entry outside the sheet or not after the one before it (at the
  //                    offset of that entry);
  //   kTruncated       the source ends before the marker, or what follows the marker is not
  //                    the trailer sections up to the end of the file.
  [[nodiscard]] bool next(Work& w, CellPosition& at, Error& error);
  // The same, passing over the record instead of reading it.
  [[nodiscard]] bool pass(CellPosition& at, Error& error);

  // Bytes that lie in the source's buffer after each entry that take_buffered hands on, so
  // that a reader of its record may load 16 bytes at once from anywhere in it.
  static constexpr std::size_t kBufferedAfter = 16;
  // The entries at the front of the source's buffer that need no reading: visit(at, record,
  // length) for each one, with its record where it lies in the buffer, its length from the
  // size byte (16 bytes at least), and kBufferedAfter more bytes there after it. It stops
  // before the first entry that is not whole in the buffer with those bytes after it, has a
  // shorter record, or is not a place that next() accepts (the marker among them): next()
  // and pass() read that one. For each entry visited, next() would have given the same
  // place and the same record in WORK (where LER_CEL2 puts zeros after it, a reader of the
  // record in the buffer must take its end for them); visit may write to other streams but
  // must not read this one.
  template <class Visit>
  void take_buffered(Visit&& visit) {
    const std::span<const std::uint8_t> buffer = in_.buffered();
    const std::uint8_t* p = buffer.data();
    const std::uint8_t* const end = p + buffer.size();
    // Row and column as one key that ascends with the entries' order.
    std::uint32_t last = static_cast<std::uint32_t>(last_.row) << 16 | static_cast<std::uint32_t>(last_.column);
    CellPosition at = last_;
    while (static_cast<std::size_t>(end - p) >= 4 + 16 + kBufferedAfter) {
      const std::uint32_t row = p[0] | p[1] << 8, column = p[2] | p[3] << 8;
      const std::size_t length = static_cast<std::size_t>(p[5] & 0xF8) * 2;
      const std::uint32_t key = row << 16 | column;
      // Unsigned, a row or column read as negative lies past the sheet's end.
      if (row - 1 >= static_cast<std::uint32_t>(kMaxRow) || column - 1 >= static_cast<std::uint32_t>(kMaxColumn) ||
          key <= last || length < 16 || static_cast<std::size_t>(end - p) < 4 + length + kBufferedAfter) {
        break;
      }
      last = key;
      at = {static_cast<int>(row), static_cast<int>(column)};
      visit(static_cast<const CellPosition&>(at), p + 4, length);
      p += 4 + length;
    }
    last_ = at;
    in_.skip(static_cast<std::size_t>(p - buffer.data()));
  }

 private:
  bool checked(bool read, std::uint64_t where, const CellPosition& at, Error& error);
  ByteSource& in_;
  bool translate_;
  CellPosition last_;
};

}  // namespace conv::sheet
