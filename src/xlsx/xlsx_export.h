// A native sheet as an XLSX workbook of one worksheet: every value as it is stored, the formulas
// live with the stored value as their cached result, the sheet's formats, alignment, locks,
// column widths, titles and page texts, and each of its graphs as a chart beside the cells.
// Texts go from the sheet's ISO 8859-1 to UTF-8. The workbook is written in the library's
// constant-memory mode, so the memory it takes does not grow with the sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sheet/byte_stream.h"
#include "sheet/error.h"
#include "sheet/header.h"
#include "sheet/settings.h"
#include "xlsx/xlsx_formula.h"

namespace conv::xlsx {

// What the summary of a conversion counts.
struct XlsxCounts {
  long cells = 0;               // cells written
  long formulas = 0;            // live formulas
  long formulas_as_values = 0;  // formulas with no faithful translation: the value and a comment
  long volatile_formulas = 0;   // today's date or a random number, among the live formulas
  long dates_as_text = 0;       // date cells whose six digits are no date: their text
  long without_value = 0;       // records of the kind that carries no value: left empty
  long charts = 0;              // graphs drawn as charts
  long graphs_not_drawn = 0;    // graphs with no number to draw, or ranges outside the sheet
  long replaced = 0;            // characters without a place in the workbook, given as "?"
};

struct XlsxExport {  // one export; nothing in it outlives the call
  XlsxExport(sheet::ByteSource& source, sheet::ByteSink& destination) : in(source), out(destination) {}
  sheet::ByteSource& in;
  sheet::ByteSink& out;
  // Folder in which the workbook is built before it is copied to `out` (the destination's own,
  // so that a large workbook does not go through another file system); empty: TMPDIR or /tmp.
  // The file there has no name, where the system allows it, and is gone when the call returns.
  std::string work_folder;
  sheet::NativeHeader header;
  sheet::Settings settings;
  std::vector<sheet::GraphRecord> graphs;  // in the order of the graphs section
  SheetCells cells;                         // what each cell holds, from the checking pass
  XlsxCounts counts;
  long locked_cells = 0;       // found by the checking pass; the worksheet is protected only if any
  bool out_of_order = false;  // cells not in order of row and column: the workbook is built in memory
  bool rewind_failed = false;  // the source could not be read again from its start
  std::string library_error;   // kWriteFailed from the workbook library: its own words
};

// The header check, a checking pass over the cells and trailer (as the other exports make it,
// but cells out of order are taken), a pass for the settings, and the pass that writes.
// kNotNativeSheet (no native header, a cell outside the sheet or twice at one place) and
// kTruncated as the other exports give them, and nothing written; kWriteFailed when the
// workbook could not be built (library_error says why) or `out` refused it; kLibraryMissing
// when the workbook library could not be loaded (library_error holds the loader's words).
[[nodiscard]] sheet::Error native_to_xlsx(XlsxExport& cx);

// The same for a row of the table of conversions: streams in and out, the counts for the summary
// and, for kWriteFailed, the library's own words (to be told with the destination's name).
[[nodiscard]] sheet::Error native_to_xlsx(sheet::ByteSource& in, sheet::ByteSink& out, XlsxCounts& counts,
                                          std::string& library_error);

// Excel's number format for a format byte with the sheet's format tables; empty for none.
std::string number_format(std::uint8_t format, const sheet::Settings& s);

}  // namespace conv::xlsx
