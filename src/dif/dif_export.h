// The current values of a native sheet as a DIF table: a header of four items, one tuple per
// row from row 1 to the last row with a cell, each holding the values from column 1 to the
// row's last cell, and the end-of-data item.
#pragma once

#include <array>
#include <string>

#include "dif/dif_items.h"
#include "console/console.h"
#include "console/option.h"
#include "files/files.h"
#include "sheet/byte_stream.h"
#include "sheet/cell_record.h"
#include "sheet/error.h"
#include "sheet/header.h"

namespace conv::dif {

struct DifExport {  // one export; nothing in it outlives the call
  DifExport(sheet::ByteSource& source, sheet::ByteSink& destination) : in(source), out(destination) {}
  sheet::ByteSource& in;
  sheet::ByteSink& out;
  sheet::NativeHeader header;
  sheet::Work WORK{};
  std::array<int, 4> ITEMFIX{};  // the values of TABLE, VECTORS, TUPLES and DATA
  DataItem DDIF{};               // its text holds the quotes a string needs
  bool rewind_failed = false;    // the source could not be read again from its start
  // The menu's bytes: texts through its letter table into code page 860. Otherwise the
  // sheet's own bytes, for a stream that puts them in an encoding.
  bool menu_bytes = true;
  // Without the menu's bytes: the table written in UTF-8 here, for a destination that takes
  // the bytes as they stand (the bytes an EncodingSink in UTF-8 over it would give).
  bool utf8 = false;
  // Records counted and turned into items where they lie in the source's buffer, whenever
  // they can be; false: each one read into WORK first (or passed over by NativeCells::pass)
  // and turned into an item from there, the long way, which gives the same bytes.
  bool direct = true;
};

// EHDR_QV2, the counting pass CONTCEL2, the rewind, GRV_HDRD and TQV2_DIF.
// kNotNativeSheet: not a native sheet, or its cells are not in ascending order of row and
// column within the sheet's 2048 rows and 256 columns. kTruncated: the source ends before its
// end-of-cells marker, what follows the marker is not the graphs and settings sections up to
// the end of the file, or (rewind_failed) the source could not be rewound. Nothing is written
// for any of them.
[[nodiscard]] sheet::Error native_to_dif(DifExport& cx);

// The cell in WORK as a data item in DDIF.
void CEL2DDIF(DifExport& cx);

// Writes DDIF; a double quote inside a string is written doubled, a carriage return or line
// feed as a blank with the menu's bytes, as it stands otherwise.
void GRV_DDIF(DifExport& cx);

// Menu option 2. 1: written, both files open. 0: reported and closed.
console::OptionResult QV2_DIF(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination);

}  // namespace conv::dif
