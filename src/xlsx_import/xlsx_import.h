// A worksheet of an XLSX workbook into a new native sheet: its cells (numbers rounded to 16
// digits, texts in the sheet's own set, logical and error values, dates), its formulas
// translated into native formulas and compiled by the sheet's compiler, and the settings the
// native sheet holds (number formats, alignment, column widths, frozen panes as titles, locks
// and protection). The workbook's zip archive is held in memory as it came; its parts are
// unpacked and parsed a block at a time, and the worksheet's cells are written as they are
// read, so memory does not grow with the sheet beyond the table of shared strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formula/compiler.h"
#include "sheet/byte_stream.h"
#include "sheet/cell_record.h"
#include "sheet/error.h"
#include "sheet/header.h"
#include "sheet/settings.h"
#include "xlsx_import/zip_parts.h"

namespace conv::xlsx_import {

// Why a workbook was refused (sheet::Fault::kBadHeader), for the front end's words.
enum class Refusal : std::uint8_t {
  kNone,
  kNotZip,          // not a zip archive
  kNoWorkbook,      // a zip archive without a workbook part, or one without worksheets
  kNoSuchSheet,     // the sheet asked for is not in the workbook
  kTooLarge,        // a bound passed: the archive itself, a part, all parts, the ratio
  kDoctype,         // a document type declaration in a part
  kMalformed,       // XML that is not well formed, or a part the archive cannot unpack
  kBadValue,        // a value, index or setting out of its range (`why` says which)
  kNoZipReader,     // the zip reader (libzip) could not be loaded
};

struct XlsxImportCounts {
  std::uint64_t cells = 0;                  // cells written
  std::uint64_t formulas = 0;               // formulas compiled
  std::uint64_t formulas_as_values = 0;     // no faithful native form: the cached value
  std::uint64_t formulas_without_value = 0; // no cached value: an error cell
  std::uint64_t cells_cut = 0;              // beyond IV2048, not written
  std::uint64_t replaced = 0;               // characters the sheet's set lacks, given as "?"
  std::uint64_t texts_cut = 0;              // texts longer than a cell holds, cut
  std::uint64_t out_of_order = 0;           // cells not after the cell before them, not written
  std::uint64_t numbers_out_of_range = 0;   // beyond the packed decimal's range: error cells
  std::uint64_t formats_dropped = 0;        // cells whose number format found no table entry
};

struct XlsxImport {  // one import; nothing in it outlives the call
  XlsxImport(sheet::ByteSource& source, sheet::ByteSink& destination) : in(source), out(destination) {}
  sheet::ByteSource& in;
  sheet::ByteSink& out;
  std::string sheet;  // the worksheet's name, or its number from 1; empty: the first
  Limits limits;
  std::uint64_t max_archive = 256ull << 20;  // bytes of the zip archive itself
  sheet::NativeHeader header;
  sheet::Settings settings;
  sheet::Work WORK{};
  formula::Compiler compiler;
  // What the import found.
  XlsxImportCounts counts;
  int sheets = 0;             // worksheets in the workbook
  std::string sheet_taken;    // the name of the one converted
  Refusal refusal = Refusal::kNone;
  std::string why;            // the part and what in it, for a refusal (UTF-8, the command line's words)
};

// Nothing is written for a workbook refused before its worksheet is reached (kBadHeader with
// `refusal`); a worksheet damaged further on gives kBadHeader too, after cells were written,
// which are to be thrown away.
[[nodiscard]] sheet::Error xlsx_to_native(XlsxImport& cx);

// The number text of the nearest 16-digit decimal of `value`, rounded half up from its exact
// binary value, as the worksheet import rounds; false beyond the packed decimal's range. A
// value below 10^-64 gives "0".
bool sixteen_digit_text(double value, std::string& text);

}  // namespace conv::xlsx_import
