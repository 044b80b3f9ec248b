// A DIF table into a new native sheet: the table's title as a centred text in row 1, the labels
// as a row of texts, then one row per tuple and one column per vector.
#pragma once

#include <array>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

#include "dif/dif_items.h"
#include "console/console.h"
#include "console/option.h"
#include "files/files.h"
#include "sheet/byte_stream.h"
#include "sheet/cell_record.h"
#include "sheet/error.h"
#include "sheet/header.h"
#include "sheet/settings.h"

namespace conv::dif {

struct DifImport {  // one import; nothing in it outlives the call
  DifImport(sheet::ByteSource& source, sheet::ByteSink& destination,
            std::pmr::memory_resource* pool = std::pmr::get_default_resource())
      : in(source), out(destination), label_pool(pool) {}
  sheet::ByteSource& in;
  sheet::ByteSink& out;
  std::pmr::memory_resource* label_pool;  // where the label texts live
  sheet::Settings settings;
  sheet::NativeHeader header;
  sheet::Work WORK{};
  std::array<HeaderItem, 4> ITEMFIX{};  // TABLE, VECTORS, TUPLES, and the item read last
  DataItem DDIF{};
  // The number part and the string of the item read last, as the import builds its cell: in
  // DDIF, or, for an item the quick reader takes where it lies, in the source's buffer (read
  // before the source is read again). DDIF then holds the item's kind only.
  std::string_view item_number, item_text;
  std::array<std::optional<std::pmr::string>, sheet::kMaxColumn + 1> LABEL{};  // by vector, 1 to 256
  bool labels = false;  // the header held a LABEL item
  int row = 0, column = 0;
  bool tuple_open = false;  // a BOT was read: values have a row
  // Bytes to be read again before the source's next ones: a byte looked at past a quote or a
  // lone carriage return, or the later lines of a string that did not close in time.
  std::array<std::uint8_t, kAheadSize> ahead{};
  std::size_t ahead_at = 0, ahead_end = 0;
  // The bytes of a string's later lines while it has not closed yet.
  std::array<std::uint8_t, kAheadSize> taken{};
  std::size_t taken_n = 0;
  bool taking = false;
  // What the sheet's limits left out: tuples past row 2048 and values past column 256. The
  // tuples are counted only when the rest of the source is read for it; the menu stops there.
  bool count_rows_cut = false;
  std::uint64_t rows_cut = 0, cells_cut = 0;
  // The command line's bounds (kMaxTextLine, kMaxTextSource); the menu reads to the end.
  bool bounded = false;
  bool line_too_long = false;  // a line past kMaxTextLine ended the source there
  bool count_stopped = false;  // the tuples past the last row were counted up to kMaxTextSource
  bool ended = false;          // the data ended with EOD, not with the file
  // Number cells get constants that the formula compiler reads back (".5" as "0.5").
  bool compiled_constants = false;
  // Strings longer than a cell holds, cut; number parts past the native range, kept as texts.
  std::uint64_t texts_cut = 0, numbers_as_text = 0;
};

// EHDR_DIF; then INICIALI, GRV_HEAD, TDIF_QV2 (cells and the end-of-cells marker), GRV_GRAF,
// GRV_VAR. kBadHeader: the source is no DIF table (wrong first items, or it ends before DATA);
// kOutOfMemory: a label could not be stored. Nothing is written for either. kLineTooLong
// (bounded only): a data line past kMaxTextLine; what was written is to be discarded.
[[nodiscard]] sheet::Error dif_to_native(DifImport& cx);

// The cell record of the item in DDIF, in WORK; size byte 0 when it gives no cell.
void DDIFCEL2(DifImport& cx);

// Menu option 4. 1: written, both files open. 0: reported and closed.
console::OptionResult DIF_QV2(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination);

}  // namespace conv::dif
