// The one table of conversions: a row for each format (its names, its extension, the words that
// refuse a source not of it, a look at its first bytes) and a row for each direct conversion
// (the core that converts on streams, the menu's key, line and dialogue for it). The menu takes
// its options from it, the command line its formats, its --help lists and its ways through a
// native sheet in memory, so that neither keeps a list of its own: a new format is its folder
// and a row or two here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "charset/text_code.h"
#include "console/console.h"
#include "console/option.h"
#include "files/files.h"
#include "sheet/byte_stream.h"
#include "sheet/error.h"

namespace conv::conversions {

// A dialogue of the menu: extends the two names, opens the files, converts, and reports what
// went wrong (see console::OptionResult).
using Converter = console::OptionResult (*)(console::Console& con, files::Files& files, const console::Option& option,
                                            std::string& source, std::string& destination);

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
  std::string_view name;             // as the command line names it: "slv", "csv" ...
  std::string_view extension;        // the menu's default extension, ".SLV"
  // Code page 860, after the source name, as the menu shows it: a source that is not of this
  // format. Empty where every source is taken.
  std::string_view not_this_format;
  // The first bytes of a file look like this format; nothing is consumed. Null where any bytes
  // may be (delimited text) or where only a whole reading tells (the older edition's sheet).
  bool (*probe)(std::span<const std::uint8_t> head);
  bool source, target;               // the command line converts from it, to it
  bool by_extension;                 // a file's extension tells it (not the older edition's ".SLV")
  bool through_native;               // other formats reach it through a native sheet in memory
  std::string_view help_note;        // UTF-8, after its name in --help's list of formats
};

std::span<const FormatInfo> formats();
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
  // `text` was asked for; otherwise a delimited text whose first bytes are no UTF-8 is read
  // in the encoding they look like, and the dialect's words say so.
  bool text_given = false;
  // Threads a conversion of a large sheet may share its work with, its own included; 1: the
  // caller's thread alone (a batch that runs several conversions at once gives each one).
  unsigned threads = 1;
};

// What a conversion could not carry over, for the summary.
struct ConvertCounts {
  std::uint64_t replaced = 0;  // characters that the other set lacks, given as kReplacement
  std::uint64_t rows_cut = 0;  // source rows past the sheet's last row, not converted
  std::uint64_t cells_cut = 0; // values past the sheet's last column, not converted
  std::uint64_t formulas_as_values = 0;  // formulas a workbook cannot hold as they mean: value and comment
  std::uint64_t dates_as_text = 0;       // date cells whose digits are no date, written as their text
  std::uint64_t texts_cut = 0;        // texts longer than a cell holds, cut
  std::uint64_t numbers_as_text = 0;  // number texts past the native range, kept as texts
  std::uint64_t cells_outside = 0;    // worksheet cells outside A1:IV2048, dropped
  std::uint64_t error_cells = 0;      // error and not-available cells written as #VALUE! and #N/A
  std::uint64_t unended = 0;          // DIF tables that end with the file, without their EOD
  std::uint64_t not_utf8 = 0;  // bytes of a text read as UTF-8 that were none, given as kReplacement
  std::uint64_t counts_stopped = 0;  // sources whose rows past the last were counted only up to a bound
  std::uint64_t graphs_not_drawn = 0;    // a workbook's graphs with nothing to draw, left out
  std::uint64_t formulas_cached = 0;     // workbook formulas with no native form: their cached value
  std::uint64_t formulas_unvalued = 0;   // workbook formulas without a cached value: error cells
  std::string sheet_taken;     // of a workbook of several worksheets, the one converted
  std::string dialect;         // the dialect a delimited-text import found, in words; empty when given
  ConvertCounts& operator+=(const ConvertCounts& o) {
    replaced += o.replaced;
    rows_cut += o.rows_cut;
    cells_cut += o.cells_cut;
    formulas_as_values += o.formulas_as_values;
    dates_as_text += o.dates_as_text;
    counts_stopped += o.counts_stopped;
    not_utf8 += o.not_utf8;
    texts_cut += o.texts_cut;
    numbers_as_text += o.numbers_as_text;
    cells_outside += o.cells_outside;
    error_cells += o.error_cells;
    unended += o.unended;
    graphs_not_drawn += o.graphs_not_drawn;
    formulas_cached += o.formulas_cached;
    formulas_unvalued += o.formulas_unvalued;
    return *this;
  }
};

// A core's fault and, where it has them, its own words for it (a library's message).
struct [[nodiscard]] ConvertResult {
  sheet::Error error;
  std::string detail;
  ConvertResult(sheet::Error error = {}, std::string detail = {}) : error(error), detail(std::move(detail)) {}  // NOLINT
  bool ok() const { return error.ok(); }
};

// Source stream in, destination stream out; what is written before a fault is to be thrown
// away. Each call has a context of its own, so cores run side by side on threads.
using Core = ConvertResult (*)(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options,
                               ConvertCounts& counts);

struct Conversion {
  char key;  // menu option, or 0 when the menu does not offer it
  Format from, to;
  std::string_view option_text;  // the menu's line for it, code page 860
  std::size_t working_width;     // the menu's working message is padded to it
  Core core;
  Converter dialogue;  // the menu's, for rows with a key
  // A source refused for cells out of order (kNotNativeSheet past the header) is put in order
  // in memory and converted again from there.
  bool sorts_unordered;
};

// In menu order.
std::span<const Conversion> conversions();
const Conversion* find_conversion(Format from, Format to);
// What the dialogue of a row with a key is given.
console::Option option_of(const Conversion& row);

// A way from one format to another: one row, or two through a native sheet in memory (the
// import, then the export from the sheet it wrote).
struct Route {
  const Conversion* first = nullptr;
  const Conversion* then = nullptr;
  bool empty() const { return first == nullptr; }
  const Conversion& last() const { return then != nullptr ? *then : *first; }
};
// A direct row where there is one; otherwise two rows through the native sheet when the target
// is reached that way (every target but the native sheet, which every source has a row to);
// empty when there is no way, and from a format to itself.
Route plan(Format from, Format to);

}  // namespace conv::conversions
