#include "conversions/conversions.h"

#include <array>
#include <cctype>
#include <memory>
#include <optional>

#include "asv/asv_dialect.h"
#include "asv/asv_export.h"
#include "asv/asv_import.h"
#include "dif/dif_export.h"
#include "dif/dif_import.h"
#include "lotus/lotus_import.h"
#include "oldsheet/oldsheet_import.h"
#include "xlsx/xlsx_export.h"
#include "xlsx_import/xlsx_import.h"

namespace conv::conversions {

namespace {

constexpr std::array<FormatInfo, 6> kFormats = {{
    {Format::kNative, "slv", ".SLV"},
    {Format::kOldNative, "slv1", ".SLV"},
    {Format::kAsv, "csv", ".CSV"},
    {Format::kDif, "dif", ".DIF"},
    {Format::kLotus, "wks", ".WKS"},
    {Format::kXlsx, "xlsx", ".XLSX"},
}};

constexpr std::uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// An import of text: the source read through the encoding unless it is the menu's.
template <class Context, sheet::Error (*Run)(Context&)>
sheet::Error text_import(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options,
                         ConvertCounts& counts) {
  std::optional<charset::DecodingSource> text;
  if (options.text != charset::TextEncoding::kDos) text.emplace(in, options.text);
  auto cx = std::make_unique<Context>(text ? *text : in, out);
  if constexpr (requires { cx->count_rows_cut; }) cx->count_rows_cut = true;
  const sheet::Error error = Run(*cx);
  if (text) counts.replaced += text->replaced();
  counts.rows_cut += cx->rows_cut;
  counts.cells_cut += cx->cells_cut;
  return error;
}

// An export to text: the menu's bytes, or the sheet's own bytes written in the encoding.
template <class Context, sheet::Error (*Run)(Context&)>
sheet::Error text_export(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options,
                         ConvertCounts& counts) {
  const auto dialect = [&](Context& cx) {
    if constexpr (requires { cx.separator; }) {
      if (options.separator != 0) cx.separator = static_cast<std::uint8_t>(options.separator);
      if (options.decimal != 0) cx.decimal = static_cast<std::uint8_t>(options.decimal);
      if (options.decimal == ',' && options.separator == 0) cx.separator = ';';  // never a comma beside it
    }
  };
  if (options.text == charset::TextEncoding::kDos) {
    auto cx = std::make_unique<Context>(in, out);
    dialect(*cx);
    return Run(*cx);
  }
  charset::EncodingSink text(out, options.text);
  auto cx = std::make_unique<Context>(in, text);
  dialect(*cx);
  cx->menu_bytes = false;
  const sheet::Error error = Run(*cx);
  text.flush();
  counts.replaced += text.replaced();
  return error;
}

// Delimited text in: with --dos as the menu reads it; otherwise in the dialect given or found in
// its first bytes, and in UTF-8 whatever the encoding when it opens with a byte order mark.
sheet::Error asv_import(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options, ConvertCounts& counts) {
  const asv::DialectGiven given{static_cast<std::uint8_t>(options.separator), static_cast<std::uint8_t>(options.decimal)};
  if (options.text == charset::TextEncoding::kDos) {
    auto cx = std::make_unique<asv::AsvImport>(in, out);
    if (given.separator != 0) cx->dialect.separator = given.separator;
    if (given.decimal != 0) cx->dialect.decimal = given.decimal;
    const sheet::Error error = asv::asv_to_native(*cx);
    counts.rows_cut += cx->rows_cut;
    counts.cells_cut += cx->cells_cut;
    return error;
  }
  asv::HeadSource whole(in);
  const asv::FoundDialect found = asv::find_dialect(whole.head(), whole.whole(), given);
  charset::DecodingSource text(whole, whole.utf8_mark() ? charset::TextEncoding::kUtf8 : options.text);
  auto cx = std::make_unique<asv::AsvImport>(text, out);
  cx->dialect = found.dialect;
  const sheet::Error error = asv::asv_to_native(*cx);
  counts.replaced += text.replaced();
  counts.rows_cut += cx->rows_cut;
  counts.cells_cut += cx->cells_cut;
  counts.dialect = asv::found_words(found);
  return error;
}

// Delimited text out, with the separator and decimal mark given.
sheet::Error asv_export(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options, ConvertCounts& counts) {
  if (options.bom && options.text == charset::TextEncoding::kUtf8) out.write(std::span<const std::uint8_t>(kUtf8Mark));
  return text_export<asv::AsvExport, asv::native_to_asv>(in, out, options, counts);
}

// A conversion whose source holds no text to put in an encoding.
template <class Context, sheet::Error (*Run)(Context&)>
sheet::Error binary_import(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions&, ConvertCounts&) {
  auto cx = std::make_unique<Context>(in, out);
  return Run(*cx);
}

// The workbook takes cells out of order itself; the library's words tell a failure of its own.
sheet::Error xlsx_export(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions&, ConvertCounts& counts) {
  xlsx::XlsxCounts made;
  const sheet::Error error = xlsx::native_to_xlsx(in, out, made, counts.why);
  counts.formulas_as_values += static_cast<std::uint64_t>(made.formulas_as_values);
  counts.dates_as_text += static_cast<std::uint64_t>(made.dates_as_text);
  counts.graphs_not_drawn += static_cast<std::uint64_t>(made.graphs_not_drawn);
  counts.replaced += static_cast<std::uint64_t>(made.replaced);
  return error;
}

// A worksheet of a workbook: the one asked for, and the refusal's reason for the words.
sheet::Error xlsx_import(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options,
                         ConvertCounts& counts) {
  auto cx = std::make_unique<xlsx_import::XlsxImport>(in, out);
  cx->sheet = options.sheet;
  const sheet::Error error = xlsx_import::xlsx_to_native(*cx);
  counts.replaced += cx->counts.replaced;
  counts.cells_cut += cx->counts.cells_cut;
  counts.formulas_cached += cx->counts.formulas_as_values;
  counts.formulas_unvalued += cx->counts.formulas_without_value;
  if (cx->sheets > 1) counts.sheet_taken = cx->sheet_taken;
  if (!error.ok()) counts.why = cx->why;
  return error;
}

constexpr std::array<Conversion, 8> kConversions = {{
    {'1', Format::kNative, Format::kAsv, asv_export, asv::QV2_ASV},
    {'2', Format::kNative, Format::kDif, text_export<dif::DifExport, dif::native_to_dif>, dif::QV2_DIF},
    {'3', Format::kAsv, Format::kNative, asv_import, asv::ASV_QV2},
    {'4', Format::kDif, Format::kNative, text_import<dif::DifImport, dif::dif_to_native>, dif::DIF_QV2},
    {'5', Format::kLotus, Format::kNative, binary_import<lotus::LotusImport, lotus::lotus_to_native>, lotus::LOT_QV2},
    {'6', Format::kOldNative, Format::kNative, binary_import<oldsheet::Qv1Import, oldsheet::qv1_to_native>, oldsheet::QV1_QV2},
    {0, Format::kNative, Format::kXlsx, xlsx_export, nullptr},
    {0, Format::kXlsx, Format::kNative, xlsx_import, nullptr},
}};

}  // namespace

const FormatInfo& format_info(Format format) {
  for (const FormatInfo& f : kFormats) {
    if (f.format == format) return f;
  }
  return kFormats[0];
}

std::optional<Format> format_named(std::string_view name) {
  for (const FormatInfo& f : kFormats) {
    if (same_ignoring_case(name, f.name)) return f.format;
  }
  return std::nullopt;
}

std::optional<Format> format_of_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = base.substr(dot);
  for (const FormatInfo& f : kFormats) {
    if (f.format != Format::kOldNative && same_ignoring_case(extension, f.extension)) return f.format;
  }
  return std::nullopt;
}

std::span<const Conversion> conversions() { return kConversions; }

const Conversion* find_conversion(Format from, Format to) {
  for (const Conversion& c : kConversions) {
    if (c.from == from && c.to == to) return &c;
  }
  return nullptr;
}

}  // namespace conv::conversions
