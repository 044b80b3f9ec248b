// The current values of a native sheet as delimited text: one line per row up to the last row
// with a cell, fields at their column positions, texts between double quotes.
#pragma once

#include <array>
#include <string>

#include "asv/asv_import.h"
#include "console/console.h"
#include "console/option.h"
#include "files/files.h"
#include "sheet/byte_stream.h"
#include "sheet/cell_record.h"
#include "sheet/error.h"
#include "sheet/header.h"

namespace conv::asv {

struct AsvExport {  // one export; nothing in it outlives the call
  AsvExport(sheet::ByteSource& source, sheet::ByteSink& destination) : in(source), out(destination) {}
  sheet::ByteSource& in;
  sheet::ByteSink& out;
  sheet::NativeHeader header;
  sheet::Work WORK{};
  std::array<char, kFieldLength + 1> DASV{};
  bool quoted = false;  // DASV holds a text between quotes
  std::size_t length = 0;  // characters in DASV before its NUL
  // The menu's bytes: texts through its letter table into code page 860, and the byte 26 at
  // the end. Otherwise the sheet's own bytes, for a stream that puts them in an encoding.
  bool menu_bytes = true;
  // Without the menu's bytes: the text written in UTF-8 here, for a destination that takes the
  // bytes as they stand (the bytes an EncodingSink in UTF-8 over it would give).
  bool utf8 = false;
  std::uint8_t separator = ',';  // between fields
  std::uint8_t decimal = '.';    // the decimal mark of numbers
  // Records turned into text where they lie in the source's buffer, whenever they can be;
  // false: each one read into WORK first and turned into text from there, the long way, which
  // gives the same bytes.
  bool direct = true;
  // Without the menu's bytes, error cells are written #VALUE! and not-available ones #N/A
  // (the menu writes 0), and counted here.
  std::uint64_t error_cells = 0;
};

// EHDR_QV2, then TQV2_ASV. kNotNativeSheet: not a native sheet (nothing written), or its
// cells are not in ascending order of row and column within the sheet's 2048 rows and 256
// columns. kTruncated: the source ends before its end-of-cells marker, or what follows the
// marker is not the graphs and settings sections up to the end of the file. For both, what
// was written before the fault was found is no export of the sheet and must be discarded.
[[nodiscard]] sheet::Error native_to_asv(AsvExport& cx);

// The value of the cell in WORK as a field in DASV (empty for a kind with no value).
void CEL2DASV(AsvExport& cx);

// Writes DASV (its `length` characters, as CEL2DASV left them); a double quote inside a quoted
// text is written doubled.
void GRV_DASV(AsvExport& cx);

// Menu option 1. 1: written, both files open. 0: reported and closed.
console::OptionResult QV2_ASV(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination);

}  // namespace conv::asv
