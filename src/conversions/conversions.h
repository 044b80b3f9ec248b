// The one table of conversions: each row a source and a target format, the core that converts
// between them on streams, and the menu's option and dialogue for it. The menu takes its
// options from it and the command line its formats, so that neither keeps a list of its own;
// a new conversion is one row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "files/files.h"
#include "charset/text_code.h"
#include "sheet/byte_stream.h"
#include "sheet/error.h"

namespace conv::conversions {

// A converter of the menu: 1 when the destination is written and both files are still open,
// 0 when it has reported its failure and closed what it opened.
using Converter = int (*)(console::Console& con, files::Files& files, std::string& source, std::string& destination);

enum class Format : std::uint8_t {
  kNative,     // native sheet, version 2
  kOldNative,  // native sheet of the older edition, version 1
  kAsv,        // delimited text
  kDif,
  kLotus,      // worksheet of release 1
  kXlsx,       // workbook of today's spreadsheet programs
};

struct FormatInfo {
  Format format;
  std::string_view name;       // as the command line names it: "slv", "csv" ...
  std::string_view extension;  // the menu's default extension, ".SLV"
};

const FormatInfo& format_info(Format format);
// "slv", "slv1", "csv", "dif", "wks", any case.
std::optional<Format> format_named(std::string_view name);
// By the extension of a file name, any case: ".slv" is a version-2 sheet (the older edition's
// files have the same extension, so they are never told by it).
std::optional<Format> format_of_path(std::string_view path);

// How a conversion of the command line differs from the menu's.
struct ConvertOptions {
  charset::TextEncoding text = charset::TextEncoding::kDos;  // of the delimited text or DIF side
  // Delimited text: separator and decimal mark, 0 where the import is to find them and the
  // export takes a comma and a point; `bom`: a UTF-8 export opens with a byte order mark.
  char separator = 0, decimal = 0;
  bool bom = false;
  std::string sheet;  // of a workbook source: the worksheet's name or number; empty: the first
};

// What a conversion could not carry over, for the summary.
struct ConvertCounts {
  std::uint64_t replaced = 0;  // characters that the other set lacks, given as kReplacement
  std::uint64_t rows_cut = 0;  // source rows past the sheet's last row, not converted
  std::uint64_t cells_cut = 0; // values past the sheet's last column, not converted
  std::uint64_t formulas_as_values = 0;  // formulas a workbook cannot hold as they mean: value and comment
  std::uint64_t dates_as_text = 0;       // date cells whose digits are no date, written as their text
  std::uint64_t graphs_not_drawn = 0;    // a workbook's graphs with nothing to draw, left out
  std::uint64_t formulas_cached = 0;     // workbook formulas with no native form: their cached value
  std::uint64_t formulas_unvalued = 0;   // workbook formulas without a cached value: error cells
  std::string sheet_taken;     // of a workbook of several worksheets, the one converted
  std::string why;             // a core's own words for a fault of its own, where it has some
  std::string dialect;         // the dialect a delimited-text import found, in words; empty when given
  ConvertCounts& operator+=(const ConvertCounts& o) {
    replaced += o.replaced;
    rows_cut += o.rows_cut;
    cells_cut += o.cells_cut;
    formulas_as_values += o.formulas_as_values;
    dates_as_text += o.dates_as_text;
    graphs_not_drawn += o.graphs_not_drawn;
    formulas_cached += o.formulas_cached;
    formulas_unvalued += o.formulas_unvalued;
    return *this;
  }
};

// Source stream in, destination stream out; what is written before a fault is to be thrown
// away. Each call has a context of its own, so cores run side by side on threads.
using Core = sheet::Error (*)(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options,
                              ConvertCounts& counts);

struct Conversion {
  char key;  // menu option '1' to '6', or 0 when the menu does not offer it
  Format from, to;
  Core core;
  Converter dialogue;  // the menu's, for rows with a key
};

// In menu order.
std::span<const Conversion> conversions();
const Conversion* find_conversion(Format from, Format to);

}  // namespace conv::conversions
