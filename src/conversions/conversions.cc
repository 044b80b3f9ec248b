#include "conversions/conversions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>

#include "asv/asv_dialect.h"
#include "asv/asv_export.h"
#include "asv/asv_import.h"
#include "console/texts.h"
#include "dif/dif_export.h"
#include "dif/dif_import.h"
#include "lotus/lotus_import.h"
#include "oldsheet/oldsheet_import.h"
#include "sheet/header.h"
#include "xlsx/xlsx_export.h"
#include "xlsx_import/xlsx_import.h"

namespace conv::conversions {

namespace {

bool starts_with(std::span<const std::uint8_t> head, std::string_view bytes) {
  return head.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), head.begin(),
                                                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The identification text of the header, as GRV_HEAD writes it.
bool looks_native(std::span<const std::uint8_t> head) {
  if (head.size() < sheet::kIdentFirst + sheet::kIdentLength) return false;
  const auto& ident = sheet::header_template();
  return std::equal(ident.begin() + sheet::kIdentFirst, ident.begin() + sheet::kIdentFirst + sheet::kIdentLength,
                    head.begin() + sheet::kIdentFirst);
}

// The first item's topic.
bool looks_dif(std::span<const std::uint8_t> head) { return starts_with(head, "TABLE"); }

// A first record of two bytes holding the version word of release 1.
bool looks_lotus(std::span<const std::uint8_t> head) {
  return head.size() >= 6 && head[2] == 2 && head[3] == 0 && (head[4] | head[5] << 8) == lotus::kVersion;
}

// A zip archive's first local header.
bool looks_xlsx(std::span<const std::uint8_t> head) { return starts_with(head, "PK\x03\x04"); }

// In the command line's order of formats.
constexpr std::array<FormatInfo, 6> kFormats = {{
    // format, name, extension, refusal, probe, source, target, by extension, through native, note
    {Format::kNative, "slv", ".SLV", console::text::kNotNative, looks_native, true, true, true, false, ""},
    {Format::kOldNative, "slv1", ".SLV", " N\x84o e' um arquivo Solvaro(KOR/M)", nullptr, true, false, false, false,
     "(edi\xC3\xA7\xC3\xA3o anterior)"},
    {Format::kAsv, "csv", ".CSV", "", nullptr, true, true, true, true, ""},
    {Format::kDif, "dif", ".DIF", " N\x84o e' um arquivo DIF", looks_dif, true, true, true, true, ""},
    // The menu blanks what is left of the row.
    {Format::kLotus, "wks", ".WKS", " N\x84o e' arquivo Lotus                      ", looks_lotus, true, false, true,
     false, ""},
    {Format::kXlsx, "xlsx", ".XLSX", " N\x84o e' um arquivo XLSX", looks_xlsx, true, true, true, true, ""},
}};
static_assert(kFormats[4].not_this_format.size() == 21 + 22, "the Lotus refusal blanks 22 columns after its words");

constexpr std::uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// An import of text: the source read through the encoding unless it is the menu's.
// What a bounded import of text could not carry over: rows and values past the sheet, texts
// cut, numbers kept as texts, and whether it stopped counting.
template <class Context>
void add_cuts(ConvertCounts& counts, const Context& cx) {
  counts.rows_cut += cx.rows_cut;
  counts.cells_cut += cx.cells_cut;
  counts.counts_stopped += cx.count_stopped ? 1 : 0;
  counts.texts_cut += cx.texts_cut;
  counts.numbers_as_text += cx.numbers_as_text;
}

// A text in another encoding than the menu's, decoded as it is read: by a thread of its own a
// chunk ahead of the import where the conversion may use threads and the text is a file large
// enough to pay for one (a file never waits for its bytes), otherwise by the reader.
class Decoded {
 public:
  static constexpr std::uint64_t kAheadFrom = std::uint64_t{1} << 20;
  Decoded(sheet::ByteSource& in, charset::TextEncoding encoding, unsigned threads) {
    if (threads > 1 && in.size_hint() >= kAheadFrom) {
      ahead_.emplace(in, encoding);
    } else {
      alone_.emplace(in, encoding);
    }
  }
  sheet::ByteSource& source() { return ahead_ ? static_cast<sheet::ByteSource&>(*ahead_) : *alone_; }
  // What was decoded ahead and never read (padding after the end of a DIF table) reaches no cell.
  void count(ConvertCounts& counts) {
    const std::uint64_t read = source().offset();
    const std::uint64_t replaced = ahead_ ? ahead_->replaced_before(read) : alone_->replaced_before(read);
    const std::uint64_t broken = ahead_ ? ahead_->broken_before(read) : alone_->broken_before(read);
    counts.replaced += replaced - broken;
    counts.not_utf8 += broken;
  }

 private:
  std::optional<charset::DecodingSource> alone_;
  std::optional<charset::DecodingAhead> ahead_;
};

template <class Context, sheet::Error (*Run)(Context&)>
ConvertResult text_import(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options,
                         ConvertCounts& counts) {
  std::optional<Decoded> text;
  if (options.text != charset::TextEncoding::kDos) text.emplace(in, options.text, options.threads);
  auto cx = std::make_unique<Context>(text ? text->source() : in, out);
  if constexpr (requires { cx->count_rows_cut; }) cx->count_rows_cut = true;
  cx->bounded = true;
  cx->compiled_constants = options.text != charset::TextEncoding::kDos;  // --dos: the menu's bytes
  const sheet::Error error = Run(*cx);
  if (text) text->count(counts);
  add_cuts(counts, *cx);
  // A table that ends with the file, not with its EOD, is converted but incomplete.
  if constexpr (requires { cx->ended; }) counts.unended += error.ok() && !cx->ended && !cx->count_stopped ? 1 : 0;
  return error;
}

// An export to text: the menu's bytes, or the sheet's own bytes written in the encoding.
template <class Context, sheet::Error (*Run)(Context&)>
ConvertResult text_export(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options,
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
  if (options.text == charset::TextEncoding::kUtf8) {  // the export writes UTF-8 itself
    auto cx = std::make_unique<Context>(in, out);
    dialect(*cx);
    cx->menu_bytes = false;
    cx->utf8 = true;
    const sheet::Error error = Run(*cx);
    if constexpr (requires { cx->error_cells; }) counts.error_cells += cx->error_cells;
    return error;
  }
  charset::EncodingSink text(out, options.text);
  auto cx = std::make_unique<Context>(in, text);
  dialect(*cx);
  cx->menu_bytes = false;
  const sheet::Error error = Run(*cx);
  text.flush();
  counts.replaced += text.replaced();
  if constexpr (requires { cx->error_cells; }) counts.error_cells += cx->error_cells;
  return error;
}

// Delimited text in: with --dos as the menu reads it; otherwise in the dialect given or found in
// its first bytes, and in UTF-8 whatever the encoding when it opens with a byte order mark.
ConvertResult asv_import(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options, ConvertCounts& counts) {
  const asv::DialectGiven given{static_cast<std::uint8_t>(options.separator), static_cast<std::uint8_t>(options.decimal)};
  if (options.text == charset::TextEncoding::kDos) {
    auto cx = std::make_unique<asv::AsvImport>(in, out);
    if (given.separator != 0) cx->dialect.separator = given.separator;
    if (given.decimal != 0) cx->dialect.decimal = given.decimal;
    cx->bounded = true;  // the menu's bytes, but the command line's bound
    const sheet::Error error = asv::asv_to_native(*cx);
    add_cuts(counts, *cx);
    return error;
  }
  asv::HeadSource whole(in);
  const asv::FoundDialect found = asv::find_dialect(whole.head(), whole.whole(), given);
  charset::TextEncoding encoding = whole.utf8_mark() ? charset::TextEncoding::kUtf8 : options.text;
  std::string read_as;
  if (!options.text_given && encoding == charset::TextEncoding::kUtf8 && !whole.utf8_mark()) {
    if (const auto guess = charset::encoding_if_not_utf8(whole.head())) {
      encoding = *guess;
      read_as = std::string("n\xC3\xA3o \xC3\xA9 UTF-8: lido como ") + (encoding == charset::TextEncoding::kCp860 ? "cp860" : "latin1") +
                " (--encoding diz outra codifica\xC3\xA7\xC3\xA3o)";
    }
  }
  Decoded text(whole, encoding, options.threads);
  auto cx = std::make_unique<asv::AsvImport>(text.source(), out);
  cx->dialect = found.dialect;
  cx->bounded = true;
  cx->compiled_constants = true;
  cx->end_of_text_at_end_only = true;
  const sheet::Error error = asv::asv_to_native(*cx);
  text.count(counts);
  counts.replaced += cx->eot_replaced;
  add_cuts(counts, *cx);
  counts.dialect = asv::found_words(found);
  if (!read_as.empty()) counts.dialect += (counts.dialect.empty() ? "" : "; ") + read_as;
  return error;
}

// Delimited text out, with the separator and decimal mark given.
ConvertResult asv_export(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options, ConvertCounts& counts) {
  if (options.bom && options.text == charset::TextEncoding::kUtf8) out.write(std::span<const std::uint8_t>(kUtf8Mark));
  return text_export<asv::AsvExport, asv::native_to_asv>(in, out, options, counts);
}

// A conversion whose source holds no text to put in an encoding.
template <class Context, sheet::Error (*Run)(Context&)>
ConvertResult binary_import(sheet::ByteSource& in, sheet::ByteSink& out, [[maybe_unused]] const ConvertOptions& options,
                            [[maybe_unused]] ConvertCounts& counts) {
  auto cx = std::make_unique<Context>(in, out);
  if constexpr (requires { cx->tell_truncated; }) cx->tell_truncated = true;
  if constexpr (requires { cx->threads; }) cx->threads = options.threads;
  if constexpr (requires { cx->cells_outside; }) {
    const sheet::Error error = Run(*cx);
    counts.cells_outside += cx->cells_outside;
    return error;
  }
  return Run(*cx);
}

// The workbook takes cells out of order itself; the library's words tell a failure of its own.
ConvertResult xlsx_export(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions&, ConvertCounts& counts) {
  xlsx::XlsxCounts made;
  ConvertResult r;
  r.error = xlsx::native_to_xlsx(in, out, made, r.detail);
  counts.formulas_as_values += static_cast<std::uint64_t>(made.formulas_as_values);
  counts.dates_as_text += static_cast<std::uint64_t>(made.dates_as_text);
  counts.graphs_not_drawn += static_cast<std::uint64_t>(made.graphs_not_drawn);
  counts.replaced += static_cast<std::uint64_t>(made.replaced);
  return r;
}

// A worksheet of a workbook: the one asked for, and the refusal's reason for the words.
ConvertResult xlsx_import(sheet::ByteSource& in, sheet::ByteSink& out, const ConvertOptions& options,
                          ConvertCounts& counts) {
  auto cx = std::make_unique<xlsx_import::XlsxImport>(in, out);
  cx->sheet = options.sheet;
  const sheet::Error error = xlsx_import::xlsx_to_native(*cx);
  counts.replaced += cx->counts.replaced;
  counts.cells_cut += cx->counts.cells_cut;
  counts.formulas_cached += cx->counts.formulas_as_values;
  counts.formulas_unvalued += cx->counts.formulas_without_value;
  if (cx->sheets > 1) counts.sheet_taken = cx->sheet_taken;
  return {error, error.ok() ? std::string() : cx->why};
}

constexpr std::array<Conversion, 8> kConversions = {{
    {'1', Format::kNative, Format::kAsv, "1. SLV        -->   ASV", 46, asv_export, asv::QV2_ASV, true},
    {'2', Format::kNative, Format::kDif, "2. SLV        -->   DIF", 50, text_export<dif::DifExport, dif::native_to_dif>,
     dif::QV2_DIF, true},
    {'3', Format::kAsv, Format::kNative, "3. ASV        -->   SLV", 50, asv_import, asv::ASV_QV2, false},
    {'4', Format::kDif, Format::kNative, "4. DIF        -->   SLV", 44, text_import<dif::DifImport, dif::dif_to_native>,
     dif::DIF_QV2, false},
    {'5', Format::kLotus, Format::kNative, "5. LOTUS 1.0  -->   SLV", 54,
     binary_import<lotus::LotusImport, lotus::lotus_to_native>, lotus::LOT_QV2, false},
    {'6', Format::kOldNative, Format::kNative, "6. SLV(KOR/M) -->   SLV", 44,
     binary_import<oldsheet::Qv1Import, oldsheet::qv1_to_native>, oldsheet::QV1_QV2, false},
    {0, Format::kNative, Format::kXlsx, "", 0, xlsx_export, nullptr, true},
    {0, Format::kXlsx, Format::kNative, "", 0, xlsx_import, nullptr, false},
}};

}  // namespace

std::span<const FormatInfo> formats() { return kFormats; }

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
    if (f.by_extension && same_ignoring_case(extension, f.extension)) return f.format;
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

console::Option option_of(const Conversion& row) {
  const FormatInfo& from = format_info(row.from);
  return {from.extension, format_info(row.to).extension, row.working_width, from.not_this_format};
}

Route plan(Format from, Format to) {
  if (const Conversion* direct = find_conversion(from, to)) return {direct, nullptr};
  if (from == to || from == Format::kNative || !format_info(to).through_native) return {};
  const Conversion* first = find_conversion(from, Format::kNative);
  const Conversion* then = find_conversion(Format::kNative, to);
  if (first == nullptr || then == nullptr) return {};
  return {first, then};
}

}  // namespace conv::conversions
