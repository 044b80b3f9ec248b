#include "xlsx_import/xlsx_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "number/descvr.h"
#include "sheet/native_date.h"
#include "xlsx_import/formula_text.h"
#include "charset/latin1.h"
#include "xlsx_import/number_format.h"

namespace conv::xlsx_import {

using charset::utf8_to_latin1;
using sheet::civil_from_days;
using sheet::days_from_civil;

namespace {

constexpr std::size_t kMaxStrings = static_cast<std::size_t>(sheet::kMaxRow) * sheet::kMaxColumn;
constexpr std::size_t kMaxStyles = 65536;
constexpr std::size_t kMaxSharedFormulas = 65536;
constexpr std::size_t kMaxCollected = 64 * 1024;  // characters of one value, text or formula
constexpr std::size_t kMaxTextValue = 10;         // a formula's text result in the value area
// The widest column a workbook has is 255 characters, stored with its padding (255.71); other
// programs allow wider ones, which become the native widest. Beyond this no program goes.
constexpr double kMaxColumnWidth = 65535;
constexpr double kWidthPadding = 5.0 / 7.0;       // what a stored width adds to the characters shown
constexpr int kMaxWorkbookColumn = 16384;
constexpr int kMaxWorkbookRow = 1048576;
constexpr long kSerial1904 = 1462;  // serial of 1 January 1904 in the 1900 count
// The export's format for a logical formula result, which it writes as a number.
constexpr std::string_view kLogicalFormat = sheet::kLogicalNumberFormat;

constexpr std::string_view kOfficeDocument = "/officeDocument";
constexpr std::string_view kWorksheetType = "/worksheet";
constexpr std::string_view kStylesType = "/styles";
constexpr std::string_view kSharedStringsType = "/sharedStrings";

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool to_long(std::string_view s, long& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool to_double(std::string_view s, double& v) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// "B12" (with or without "$") to row and column from 1.
bool cell_place(std::string_view s, int& row, int& column) {
  std::size_t k = 0;
  long c = 0, r = 0;
  if (k < s.size() && s[k] == '$') ++k;
  const std::size_t letters = k;
  while (k < s.size() && std::isalpha(static_cast<unsigned char>(s[k])) && k - letters < 4) {
    c = c * 26 + (std::toupper(static_cast<unsigned char>(s[k])) - 'A' + 1);
    ++k;
  }
  if (k == letters) return false;
  if (k < s.size() && s[k] == '$') ++k;
  const std::size_t digits = k;
  while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])) && k - digits < 8) {
    r = r * 10 + (s[k] - '0');
    ++k;
  }
  if (k == digits || k != s.size() || r < 1 || r > kMaxWorkbookRow || c > kMaxWorkbookColumn) return false;
  row = static_cast<int>(r);
  column = static_cast<int>(c);
  return true;
}

bool is_error_text(std::string_view s) {
  for (const std::string_view e : {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"}) {
    if (s == e) return true;
  }
  return false;
}

struct Relationship {
  std::string id, type, target;
};

class RelsHandler final : public XmlHandler {
 public:
  void start(std::string_view name, const char** a) override {
    if (name != "Relationship") return;
    const char* id = attribute(a, "Id");
    const char* type = attribute(a, "Type");
    const char* target = attribute(a, "Target");
    const char* mode = attribute(a, "TargetMode");
    if (id == nullptr || type == nullptr || target == nullptr) return;
    if (mode != nullptr && std::string_view(mode) == "External") return;
    if (rels.size() < 4096) rels.push_back({id, type, target});
  }
  void end(std::string_view) override {}
  std::vector<Relationship> rels;
};

struct SheetEntry {
  std::string name, rel;
};

class WorkbookHandler final : public XmlHandler {
 public:
  void start(std::string_view name, const char** a) override {
    if (name == "workbookPr") {
      const char* d = attribute(a, "date1904");
      date1904 = d != nullptr && (std::string_view(d) == "1" || std::string_view(d) == "true");
    } else if (name == "sheet") {
      const char* n = attribute(a, "name");
      const char* id = attribute(a, "id");  // r:id
      if (n != nullptr && id != nullptr && sheets.size() < 4096) sheets.push_back({n, id});
    }
  }
  void end(std::string_view) override {}
  std::vector<SheetEntry> sheets;
  bool date1904 = false;
};

struct Style {
  int number_format = 0;
  int alignment = 0;      // the size byte's code: 0 default, 1 right, 2 left, 3 centred
  bool fill = false;      // a text repeated to fill its cell
  bool locked = true;
};

class StylesHandler final : public XmlHandler {
 public:
  void start(std::string_view name, const char** a) override {
    if (name == "numFmt") {
      const char* id = attribute(a, "numFmtId");
      const char* code = attribute(a, "formatCode");
      long v = 0;
      if (id != nullptr && code != nullptr && to_long(id, v) && codes.size() < kMaxStyles) codes[v] = code;
    } else if (name == "cellXfs") {
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      if (xfs.size() >= kMaxStyles) {
        why = "mais de 65536 estilos de c\xC3\xA9lula";
        return stop();
      }
      Style s;
      long v = 0;
      if (const char* id = attribute(a, "numFmtId"); id != nullptr && to_long(id, v)) s.number_format = static_cast<int>(v);
      xfs.push_back(s);
      in_xf_ = true;
    } else if (name == "alignment" && in_xf_) {
      const char* h = attribute(a, "horizontal");
      const std::string_view how = h != nullptr ? h : "";
      Style& s = xfs.back();
      if (how == "right") s.alignment = 1;
      if (how == "left") s.alignment = 2;
      if (how == "center" || how == "centerContinuous") s.alignment = 3;
      s.fill = how == "fill";
    } else if (name == "protection" && in_xf_) {
      const char* l = attribute(a, "locked");
      if (l != nullptr) xfs.back().locked = !(std::string_view(l) == "0" || std::string_view(l) == "false");
    }
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs_ = false;
    if (name == "xf") in_xf_ = false;
  }
  std::map<long, std::string> codes;
  std::vector<Style> xfs;
  std::string why;

 private:
  bool in_cell_xfs_ = false, in_xf_ = false;
};

// The shared strings as the sheet's bytes, each cut to what a text cell holds; at most as many
// as a native sheet has cells.
struct StringTable {
  std::string bytes;
  std::vector<std::uint32_t> start;  // of each string in `bytes`, and one past the last
  std::vector<bool> cut;             // longer than a text cell
  std::size_t declared = 0;          // strings in the part, kept or not
  std::string_view at(std::size_t i) const { return std::string_view(bytes).substr(start[i], start[i + 1] - start[i]); }
  std::size_t size() const { return start.empty() ? 0 : start.size() - 1; }
};

class StringsHandler final : public XmlHandler {
 public:
  StringsHandler(StringTable& table, std::uint64_t& replaced) : table_(table), replaced_(replaced) {
    table_.start.push_back(0);
  }
  void start(std::string_view name, const char**) override {
    if (name == "si") {
      in_si_ = true;
      text_.clear();
    } else if (name == "rPh") {
      ++phonetic_;
    } else if (name == "t" && in_si_ && phonetic_ == 0) {
      in_t_ = true;
    }
  }
  void end(std::string_view name) override {
    if (name == "t") in_t_ = false;
    if (name == "rPh") --phonetic_;
    if (name != "si") return;
    in_si_ = false;
    ++table_.declared;
    if (table_.size() >= kMaxStrings) return;
    std::string s = utf8_to_latin1(text_, replaced_);
    const bool cut = s.size() > sheet::kMaxText;
    if (cut) s.resize(sheet::kMaxText);
    table_.bytes += s;
    table_.start.push_back(static_cast<std::uint32_t>(table_.bytes.size()));
    table_.cut.push_back(cut);
  }
  void text(std::string_view s) override {
    // A little more than a text cell keeps, so that a cut is seen after the conversion.
    if (in_t_ && text_.size() < 4 * sheet::kMaxText + 8) text_.append(s.substr(0, 4 * sheet::kMaxText + 8 - text_.size()));
  }

 private:
  StringTable& table_;
  std::uint64_t& replaced_;
  std::string text_;
  bool in_si_ = false, in_t_ = false;
  int phonetic_ = 0;
};

struct SharedFormula {
  std::string text;
  int row = 0, column = 0;
};

class Import;

// The worksheet, a cell at a time.
class SheetHandler final : public XmlHandler {
 public:
  explicit SheetHandler(Import& im) : im_(im) {}
  void start(std::string_view name, const char** a) override;
  void end(std::string_view name) override;
  void text(std::string_view s) override {
    if (collect_ != nullptr && collect_->size() < kMaxCollected) collect_->append(s.substr(0, kMaxCollected - collect_->size()));
  }
  bool is_protected = false;
  std::string why;

 private:
  void fail(std::string w) {
    if (why.empty()) why = std::move(w);
    stop();
  }
  Import& im_;
  bool in_data_ = false, in_cell_ = false, in_is_ = false;
  int phonetic_ = 0;
  int row_ = 0, column_ = 0;  // of the cell being read, or the last one
  // The cell being read.
  std::string type_, value_, formula_, inline_, formula_kind_, shared_index_;
  bool has_value_ = false, has_formula_ = false, has_inline_ = false;
  long style_ = 0;
  std::string* collect_ = nullptr;
};

class Import {
 public:
  explicit Import(XlsxImport& cx) : cx_(cx), s_(cx.settings), w_(cx.WORK) {}

  sheet::Error run();

  // A cell of the worksheet, complete.
  struct Cell {
    int row = 0, column = 0;
    long style = 0;
    std::string_view type, value, formula, inline_text, formula_kind, shared_index;
    bool has_value = false, has_formula = false, has_inline = false;
  };
  // false: the sheet is refused, with `why`.
  bool cell(const Cell& c, std::string& why);
  void column_widths(long first, long last, double width, bool hidden);
  void frozen(long columns, long rows);

 private:
  sheet::Error refuse(Refusal r, std::string why) {
    cx_.refusal = r;
    cx_.why = std::move(why);
    return {sheet::Fault::kBadHeader, 0};
  }
  sheet::Error part_fault(PartFault f, const std::string& part, const std::string& handler_why = {}) {
    switch (f) {
      case PartFault::kNone: return {};
      case PartFault::kMissing: return refuse(Refusal::kNoWorkbook, part + ": parte que n\xC3\xA3o existe");
      case PartFault::kDamaged: return refuse(Refusal::kMalformed, part + ": parte que o arquivo zip n\xC3\xA3o descompacta");
      case PartFault::kTooLarge: return refuse(Refusal::kTooLarge, part + ": descompacta al\xC3\xA9m do limite de uma pasta de trabalho");
      case PartFault::kDoctype: return refuse(Refusal::kDoctype, part + ": declara\xC3\xA7\xC3\xA3o de tipo de documento (DOCTYPE) recusada");
      case PartFault::kMalformed: return refuse(Refusal::kMalformed, part + ": XML mal formado");
      case PartFault::kStopped: return refuse(Refusal::kBadValue, part + ": " + handler_why);
    }
    return {};
  }

  std::uint8_t format_byte(const Style& st, long index);
  int table_entry(std::uint8_t style, std::uint8_t decimals);
  void finish(const Style& st, long index, std::size_t used);
  void text_cell(std::string_view latin1, bool was_cut, const Style& st, long index);
  bool number_value(double v, std::uint8_t* value_area, std::string& text);
  bool date_digits(double serial, std::uint8_t* six);
  bool constant(const Cell& c, const Style& st, long index, std::string& why);
  std::optional<NativeFormula> formula_text(const Cell& c);
  void compile_into_work(std::string_view text);

  XlsxImport& cx_;
  sheet::Settings& s_;
  sheet::Work& w_;
  StylesHandler styles_;
  StringTable strings_;
  std::vector<std::int16_t> format_cache_;  // format byte of each style, -1 not yet made
  std::vector<std::int8_t> logical_;        // style with the export's logical format
  std::map<long, SharedFormula> shared_;
  std::size_t shared_bytes_ = 0;
  bool date1904_ = false;
  int last_row_ = 0, last_column_ = 0;  // of the last cell written
  friend class SheetHandler;
};

void SheetHandler::start(std::string_view name, const char** a) {
  if (in_cell_) {
    if (name == "v") {
      has_value_ = true;
      collect_ = &value_;
    } else if (name == "f") {
      has_formula_ = true;
      collect_ = &formula_;
      const char* t = attribute(a, "t");
      formula_kind_ = t != nullptr ? t : "";
      const char* si = attribute(a, "si");
      shared_index_ = si != nullptr ? si : "";
    } else if (name == "is") {
      in_is_ = true;
      has_inline_ = true;
    } else if (name == "rPh") {
      ++phonetic_;
    } else if (name == "t" && in_is_ && phonetic_ == 0) {
      collect_ = &inline_;
    }
    return;
  }
  if (name == "sheetData") {
    in_data_ = true;
  } else if (name == "row" && in_data_) {
    const char* r = attribute(a, "r");
    long v = 0;
    if (r != nullptr) {
      if (!to_long(r, v) || v < 1 || v > kMaxWorkbookRow) return fail("n\xC3\xBAmero de linha fora dos limites");
      row_ = static_cast<int>(v);
    } else {
      ++row_;
    }
    column_ = 0;
  } else if (name == "c" && in_data_) {
    in_cell_ = true;
    type_.clear();
    value_.clear();
    formula_.clear();
    inline_.clear();
    formula_kind_.clear();
    shared_index_.clear();
    has_value_ = has_formula_ = has_inline_ = false;
    style_ = 0;
    if (const char* r = attribute(a, "r")) {
      int row = 0, column = 0;
      if (!cell_place(r, row, column)) return fail("refer\xC3\xAAncia de c\xC3\xA9lula fora dos limites");
      row_ = row;
      column_ = column;
    } else {
      ++column_;
      if (row_ == 0) row_ = 1;
    }
    if (const char* t = attribute(a, "t")) type_ = t;
    if (const char* s = attribute(a, "s")) {
      if (!to_long(s, style_) || style_ < 0) return fail("estilo de c\xC3\xA9lula fora dos limites");
    }
  } else if (name == "col") {
    const char* min = attribute(a, "min");
    const char* max = attribute(a, "max");
    const char* width = attribute(a, "width");
    const char* hidden = attribute(a, "hidden");
    long first = 0, last = 0;
    double w = 0;
    if (min == nullptr || max == nullptr || !to_long(min, first) || !to_long(max, last) || first < 1 || last < first ||
        last > kMaxWorkbookColumn) {
      return fail("faixa de colunas fora dos limites");
    }
    if (width != nullptr && (!to_double(width, w) || w < 0 || w > kMaxColumnWidth)) {
      return fail("largura de coluna absurda");
    }
    const bool is_hidden = hidden != nullptr && (std::string_view(hidden) == "1" || std::string_view(hidden) == "true");
    if (width != nullptr) im_.column_widths(first, last, w, is_hidden);
  } else if (name == "pane") {
    const char* state = attribute(a, "state");
    if (state == nullptr || (std::string_view(state) != "frozen" && std::string_view(state) != "frozenSplit")) return;
    double x = 0, y = 0;
    const char* xs = attribute(a, "xSplit");
    const char* ys = attribute(a, "ySplit");
    if ((xs != nullptr && !to_double(xs, x)) || (ys != nullptr && !to_double(ys, y)) || x < 0 || y < 0) {
      return fail("painel congelado fora dos limites");
    }
    im_.frozen(static_cast<long>(x), static_cast<long>(y));
  } else if (name == "sheetProtection") {
    const char* s = attribute(a, "sheet");
    is_protected = s != nullptr && (std::string_view(s) == "1" || std::string_view(s) == "true");
  }
}

void SheetHandler::end(std::string_view name) {
  if (in_cell_) {
    if (name == "v" || name == "f" || name == "t") collect_ = nullptr;
    if (name == "is") in_is_ = false;
    if (name == "rPh") --phonetic_;
    if (name != "c") return;
    in_cell_ = false;
    Import::Cell c;
    c.row = row_;
    c.column = column_;
    c.style = style_;
    c.type = type_;
    c.value = value_;
    c.formula = formula_;
    c.inline_text = inline_;
    c.formula_kind = formula_kind_;
    c.shared_index = shared_index_;
    c.has_value = has_value_ && !value_.empty();  // openpyxl writes an empty <v/> for a formula
    c.has_formula = has_formula_;
    c.has_inline = has_inline_;
    std::string w;
    if (!im_.cell(c, w)) fail(std::move(w));
    return;
  }
  if (name == "sheetData") in_data_ = false;
}

void Import::column_widths(long first, long last, double width, bool hidden) {
  if (hidden || width <= 0) return;
  const int default_width = s_.T1.column_width;
  long chars = std::lround(width - kWidthPadding);
  chars = std::clamp<long>(chars, 1, 255);
  for (long c = first; c <= std::min<long>(last, sheet::kMaxColumn); ++c) {
    s_.LARCOL[static_cast<std::size_t>(c)] = chars == default_width ? 0 : static_cast<std::uint8_t>(chars);
  }
}

void Import::frozen(long columns, long rows) {
  sheet::WindowRecord& w = s_.T1;
  if (rows >= 1 && rows < sheet::kMaxRow) {
    w.title_row_first = 1;
    w.title_row_last = static_cast<std::int16_t>(rows);
  }
  if (columns >= 1 && columns < sheet::kMaxColumn) {
    w.title_column_first = 1;
    w.title_column_last = static_cast<std::int16_t>(columns);
  }
}

int Import::table_entry(std::uint8_t style, std::uint8_t decimals) {
  if (s_.TABFORM[0] == style && s_.TABDECI[0] == decimals) return 0;
  for (int k = 1; k <= s_.FO; ++k) {
    if (s_.TABFORM[static_cast<std::size_t>(k)] == style && s_.TABDECI[static_cast<std::size_t>(k)] == decimals) return k;
  }
  if (s_.FO >= 7) return -1;
  ++s_.FO;
  s_.TABFORM[static_cast<std::size_t>(s_.FO)] = style;
  s_.TABDECI[static_cast<std::size_t>(s_.FO)] = decimals;
  return s_.FO;
}

std::uint8_t Import::format_byte(const Style& st, long index) {
  const std::size_t i = static_cast<std::size_t>(index);
  if (i < format_cache_.size() && format_cache_[i] >= 0) return static_cast<std::uint8_t>(format_cache_[i]);
  std::string_view code;
  if (const auto it = styles_.codes.find(st.number_format); it != styles_.codes.end()) {
    code = it->second;
  } else {
    code = builtin_format(st.number_format);
  }
  const NativeFormat f = native_format(code);
  std::uint8_t byte = f.display;
  if (f.uses_table()) {
    const int entry = table_entry(f.style, f.decimals);
    if (entry < 0) {
      byte = 0x10;
      ++cx_.counts.formats_dropped;
    } else {
      byte = static_cast<std::uint8_t>(f.display | entry);
    }
  }
  if (i < format_cache_.size()) {
    format_cache_[i] = byte;
    logical_[i] = code == kLogicalFormat;
  }
  return byte;
}

// Alignment and lock on the record in WORK of `used` bytes, and the size byte.
void Import::finish(const Style& st, long, std::size_t used) {
  sheet::set_size(w_, used, st.alignment);
  if (st.locked) w_[sheet::kKindByte] |= sheet::kLockedFlag;
}

void Import::text_cell(std::string_view latin1, bool was_cut, const Style& st, long index) {
  (void)index;
  if (was_cut || latin1.size() > sheet::kMaxText) ++cx_.counts.texts_cut;
  sheet::build_text_cell(w_, latin1);
  if (st.fill) w_[sheet::kFormatByte] = sheet::kRepeatPrefix;
  const std::size_t used = 7 + std::min(latin1.size(), sheet::kMaxText);
  finish(st, index, used);
}

bool Import::number_value(double v, std::uint8_t* value_area, std::string& text) {
  if (!sixteen_digit_text(v, text)) return false;
  sheet::ASCBCD(text, value_area);
  return true;
}

// Six digits DDMMYY of a whole serial day within the native two-digit years; false otherwise.
bool Import::date_digits(double serial, std::uint8_t* six) {
  if (serial != std::floor(serial) || serial < 61 || serial > 3000000) return false;
  const long days = static_cast<long>(serial) + (date1904_ ? kSerial1904 : 0);
  int year = 0, month = 0, day = 0;
  civil_from_days(days + days_from_civil(1899, 12, 30), year, month, day);
  if (year < sheet::kFirstDateYear || year > sheet::kLastDateYear) return false;
  if (month == 2 && day == 29 && year == 2000) return false;  // the native year 00 is no leap year
  const int yy = year % 100;
  const int d[6] = {day / 10, day % 10, month / 10, month % 10, yy / 10, yy % 10};
  for (int k = 0; k < 6; ++k) six[k] = static_cast<std::uint8_t>('0' + d[k]);
  return true;
}

void Import::compile_into_work(std::string_view text) {
  cx_.compiler.EXPRQV(text, std::span(w_).subspan(sheet::kCodeArea, sheet::kMaxCode));
}

std::optional<NativeFormula> Import::formula_text(const Cell& c) {
  NativeFormula f;
  if (c.formula_kind == "array" || c.formula_kind == "dataTable") {
    f.why_not = "an array formula or a data table";
    return f;
  }
  if (c.formula_kind == "shared") {
    long si = -1;
    if (!to_long(c.shared_index, si) || si < 0) {
      f.why_not = "a shared formula without its index";
      return f;
    }
    if (!c.formula.empty()) {
      if (shared_.size() < kMaxSharedFormulas && shared_bytes_ + c.formula.size() < (64u << 20)) {
        shared_[si] = SharedFormula{std::string(c.formula), c.row, c.column};
        shared_bytes_ += c.formula.size();
      }
      return translate_formula(c.formula);
    }
    const auto it = shared_.find(si);
    if (it == shared_.end()) {
      f.why_not = "a shared formula whose text is not found";
      return f;
    }
    return translate_formula(it->second.text, c.row - it->second.row, c.column - it->second.column);
  }
  if (c.formula.empty()) {
    f.why_not = "an empty formula";
    return f;
  }
  return translate_formula(c.formula);
}

// A cell without a formula (or a formula's cached value kept as a constant). false: refused.
bool Import::constant(const Cell& c, const Style& st, long index, std::string& why) {
  const std::uint8_t fmt = format_byte(st, index);
  w_.fill(0);
  const std::string_view t = c.type;
  if (t == "s") {
    long i = -1;
    if (!to_long(c.value, i) || i < 0 || static_cast<std::size_t>(i) >= strings_.declared) {
      why = "\xC3\xADndice de texto compartilhado fora dos limites";
      return false;
    }
    if (static_cast<std::size_t>(i) >= strings_.size()) {
      ++cx_.counts.cells_cut;
      return true;
    }
    text_cell(strings_.at(static_cast<std::size_t>(i)), strings_.cut[static_cast<std::size_t>(i)], st, index);
  } else if (t == "inlineStr" || t == "str") {
    const std::string latin1 = utf8_to_latin1(t == "str" ? c.value : c.inline_text, cx_.counts.replaced);
    text_cell(latin1, false, st, index);
  } else if (t == "b") {
    const bool yes = c.value == "1" || c.value == "true";
    w_[sheet::kKindByte] = sheet::kLogical;
    w_[sheet::kFormatByte] = fmt;
    w_[sheet::kValueArea] = yes ? 1 : 0;
    compile_into_work(yes ? "VERD()" : "FALSO()");
    finish(st, index, sheet::kCodeArea + cx_.compiler.code_length());
  } else if (t == "e") {
    const bool na = c.value == "#N/A";
    w_[sheet::kKindByte] = na ? sheet::kNotAvailableFlag : sheet::kErrorFlag;
    w_[sheet::kFormatByte] = fmt;
    compile_into_work(na ? "ND()" : "ERRO()");
    finish(st, index, sheet::kCodeArea + cx_.compiler.code_length());
  } else {
    double v = 0;
    if (t == "d") {
      // An ISO 8601 date and time: its serial in the 1900 count.
      int y = 0, m = 0, d = 0, hh = 0, mm = 0;
      double ss = 0;
      const std::string text(c.value);
      const int got = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &m, &d, &hh, &mm, &ss);
      if (got < 3) {
        why = "valor de data que n\xC3\xA3o \xC3\xA9 data";
        return false;
      }
      v = static_cast<double>(days_from_civil(y, m, d) - days_from_civil(1899, 12, 30)) +
          (hh * 3600 + mm * 60 + ss) / 86400.0;
      if (date1904_) v -= kSerial1904;
    } else if (t.empty() || t == "n") {
      if (!to_double(c.value, v)) {
        why = "valor num\xC3\xA9rico que n\xC3\xA3o \xC3\xA9 n\xC3\xBAmero";
        return false;
      }
    } else {
      why = "c\xC3\xA9lula de tipo desconhecido";
      return false;
    }
    if ((fmt & 0xF0) >= 0x80 && date_digits(v, w_.data() + sheet::kValueArea)) {
      w_[sheet::kKindByte] = sheet::kDate;
      w_[sheet::kFormatByte] = fmt;
      char text[8] = {'\\'};
      std::memcpy(text + 1, w_.data() + sheet::kValueArea, 6);
      compile_into_work(std::string_view(text, 7));
      finish(st, index, sheet::kCodeArea + cx_.compiler.code_length());
    } else {
      std::string text;
      if (!sixteen_digit_text(v, text)) {
        ++cx_.counts.numbers_out_of_range;
        w_[sheet::kKindByte] = sheet::kErrorFlag;
        w_[sheet::kFormatByte] = fmt;
        compile_into_work("ERRO()");
        finish(st, index, sheet::kCodeArea + cx_.compiler.code_length());
      } else {
        sheet::build_number_cell(w_, text);
        w_[sheet::kFormatByte] = fmt;
        finish(st, index, sheet::kCodeArea + sheet::QUE_TAM(w_.data() + sheet::kCodeArea));
      }
    }
  }
  return true;
}

bool Import::cell(const Cell& c, std::string& why) {
  if (!c.has_value && !c.has_formula && !c.has_inline) return true;  // a style alone
  if (c.row > sheet::kMaxRow || c.column > sheet::kMaxColumn) {
    ++cx_.counts.cells_cut;
    return true;
  }
  if (c.row < last_row_ || (c.row == last_row_ && c.column <= last_column_)) {
    ++cx_.counts.out_of_order;
    return true;
  }
  static const Style kDefault;
  const std::size_t index = static_cast<std::size_t>(c.style);
  if (index >= styles_.xfs.size() && !(index == 0 && styles_.xfs.empty())) {
    why = "estilo de c\xC3\xA9lula fora dos limites";
    return false;
  }
  const Style& st = styles_.xfs.empty() ? kDefault : styles_.xfs[index];
  if (c.has_formula) {
    std::optional<NativeFormula> f = formula_text(c);
    const bool cached = c.has_value || (c.type == "inlineStr" && c.has_inline);
    bool compiled = false;
    if (f->ok) {
      w_.fill(0);
      compile_into_work(f->text);
      compiled = cx_.compiler.DECT_ERR == 0;
    }
    if (!cached) {
      // A workbook written without computing its formulas: an error until recalculated.
      ++cx_.counts.formulas_without_value;
      const std::uint8_t fmt = format_byte(st, c.style);
      if (!compiled) {
        w_.fill(0);
        compile_into_work("ERRO()");
      } else {
        ++cx_.counts.formulas;
      }
      w_[sheet::kKindByte] = sheet::kErrorFlag;
      w_[sheet::kFormatByte] = fmt;
      finish(st, c.style, sheet::kCodeArea + cx_.compiler.code_length());
    } else if (compiled) {
      const std::uint8_t fmt = format_byte(st, c.style);
      const std::string_view t = c.type;
      // The code stays in WORK; the kind and value area go around it.
      std::array<std::uint8_t, sheet::kValueLength> value{};
      std::uint8_t kind = sheet::kNumber;
      bool keep = true;
      if (t == "str" && is_error_text(c.value)) {
        // An error result as the export writes it: the error's text as a text result.
        kind = c.value == "#N/A" ? sheet::kNotAvailableFlag : sheet::kErrorFlag;
      } else if (t == "str" || t == "inlineStr") {
        const std::string latin1 = utf8_to_latin1(t == "str" ? c.value : c.inline_text, cx_.counts.replaced);
        if (latin1.size() <= kMaxTextValue) {
          kind = sheet::kTextValue;
          std::memcpy(value.data(), latin1.data(), latin1.size());
        } else {
          keep = false;  // a text result longer than the value area
        }
      } else if (t == "b") {
        kind = sheet::kLogical;
        value[0] = c.value == "1" || c.value == "true" ? 1 : 0;
      } else if (t == "e") {
        kind = c.value == "#N/A" ? sheet::kNotAvailableFlag : sheet::kErrorFlag;
      } else if (t.empty() || t == "n") {
        double v = 0;
        if (!to_double(c.value, v)) {
          why = "valor num\xC3\xA9rico que n\xC3\xA3o \xC3\xA9 n\xC3\xBAmero";
          return false;
        }
        std::string text;
        if (index < logical_.size() && logical_[index] == 1) {
          kind = sheet::kLogical;
          value[0] = v != 0 ? 1 : 0;
        } else if ((fmt & 0xF0) >= 0x80 && date_digits(v, value.data())) {
          kind = sheet::kDate;
        } else if (!number_value(v, value.data(), text)) {
          kind = sheet::kErrorFlag;
          ++cx_.counts.numbers_out_of_range;
        }
      } else {
        keep = false;
      }
      if (keep) {
        ++cx_.counts.formulas;
        const std::size_t code = cx_.compiler.code_length();
        std::fill(w_.begin(), w_.begin() + sheet::kCodeArea, 0);
        w_[sheet::kKindByte] = kind;
        w_[sheet::kFormatByte] = fmt;
        std::memcpy(w_.data() + sheet::kValueArea, value.data(), value.size());
        finish(st, c.style, sheet::kCodeArea + code);
      } else {
        ++cx_.counts.formulas_as_values;
        if (!constant(c, st, c.style, why)) return false;
      }
    } else {
      ++cx_.counts.formulas_as_values;
      if (!constant(c, st, c.style, why)) return false;
    }
  } else {
    if (!constant(c, st, c.style, why)) return false;
  }
  sheet::write_entry(cx_.out, c.row, c.column, w_);
  ++cx_.counts.cells;
  last_row_ = c.row;
  last_column_ = c.column;
  return true;
}

sheet::Error Import::run() {
  // The archive, whole: the zip reader goes back and forth in it.
  std::vector<std::uint8_t> archive;
  {
    std::array<std::uint8_t, 65536> block;
    for (;;) {
      const std::size_t n = cx_.in.read(block);
      archive.insert(archive.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
      if (archive.size() > cx_.max_archive) return refuse(Refusal::kTooLarge, "arquivo maior que o limite de uma pasta de trabalho");
      if (n < block.size()) break;
    }
  }
  if (!Archive::reader_available()) {
    return refuse(Refusal::kNoZipReader, "sem a biblioteca de leitura de zip (libzip) neste sistema");
  }
  Archive zip;
  zip.limits = cx_.limits;
  if (archive.empty() || !zip.open(archive)) return refuse(Refusal::kNotZip, "n\xC3\xA3o \xC3\xA9 um arquivo zip");

  // The workbook part: named by the package's relationships, or where it always lies.
  std::string workbook = "xl/workbook.xml";
  {
    RelsHandler rels;
    const PartFault f = zip.parse("_rels/.rels", rels);
    if (f != PartFault::kNone && f != PartFault::kMissing) return part_fault(f, "_rels/.rels");
    for (const Relationship& r : rels.rels) {
      if (ends_with(r.type, kOfficeDocument)) workbook = resolve_part("", r.target);
    }
  }
  if (!zip.has(workbook)) return refuse(Refusal::kNoWorkbook, "sem a parte da pasta de trabalho");
  WorkbookHandler book;
  if (const PartFault f = zip.parse(workbook, book); f != PartFault::kNone) return part_fault(f, workbook);
  date1904_ = book.date1904;
  const std::string book_rels_name = resolve_part(workbook, "_rels/" + workbook.substr(workbook.rfind('/') + 1) + ".rels");
  RelsHandler book_rels;
  if (const PartFault f = zip.parse(book_rels_name, book_rels); f != PartFault::kNone) {
    return part_fault(f, book_rels_name);
  }
  std::string styles_part, strings_part;
  std::map<std::string, std::string> worksheet_of;  // relationship id -> part
  for (const Relationship& r : book_rels.rels) {
    if (ends_with(r.type, kWorksheetType)) worksheet_of[r.id] = resolve_part(workbook, r.target);
    if (ends_with(r.type, kStylesType)) styles_part = resolve_part(workbook, r.target);
    if (ends_with(r.type, kSharedStringsType)) strings_part = resolve_part(workbook, r.target);
  }
  std::vector<std::pair<std::string, std::string>> sheets;  // name, part
  for (const SheetEntry& e : book.sheets) {
    if (const auto it = worksheet_of.find(e.rel); it != worksheet_of.end()) sheets.emplace_back(e.name, it->second);
  }
  cx_.sheets = static_cast<int>(sheets.size());
  if (sheets.empty()) return refuse(Refusal::kNoWorkbook, "pasta de trabalho sem folhas");
  std::size_t chosen = 0;
  if (!cx_.sheet.empty()) {
    long number = 0;
    bool found = false;
    for (std::size_t i = 0; i < sheets.size() && !found; ++i) {
      if (sheets[i].first == cx_.sheet) {
        chosen = i;
        found = true;
      }
    }
    if (!found && to_long(cx_.sheet, number) && number >= 1 && static_cast<std::size_t>(number) <= sheets.size()) {
      chosen = static_cast<std::size_t>(number - 1);
      found = true;
    }
    if (!found) return refuse(Refusal::kNoSuchSheet, "n\xC3\xA3o h\xC3\xA1 a folha " + cx_.sheet);
  }
  cx_.sheet_taken = sheets[chosen].first;
  const std::string& sheet_part = sheets[chosen].second;
  if (!zip.has(sheet_part)) return refuse(Refusal::kNoWorkbook, sheet_part + ": parte que n\xC3\xA3o existe");

  if (!styles_part.empty() && zip.has(styles_part)) {
    if (const PartFault f = zip.parse(styles_part, styles_); f != PartFault::kNone) {
      return part_fault(f, styles_part, styles_.why);
    }
  }
  format_cache_.assign(styles_.xfs.size(), -1);
  logical_.assign(styles_.xfs.size(), 0);
  if (!strings_part.empty() && zip.has(strings_part)) {
    StringsHandler strings(strings_, cx_.counts.replaced);
    if (const PartFault f = zip.parse(strings_part, strings); f != PartFault::kNone) return part_fault(f, strings_part);
  }

  sheet::INICIALI(s_);
  cx_.header.GRV_HEAD(cx_.out);
  SheetHandler handler(*this);
  if (const PartFault f = zip.parse(sheet_part, handler); f != PartFault::kNone) {
    return part_fault(f, sheet_part, handler.why);
  }
  // Cell locks are in force when the sheet is protected; the cells carry their own locks
  // either way, as the workbook marks them.
  s_.T1.locks_on = handler.is_protected ? 1 : 0;
  sheet::GRV_INT(cx_.out, 0);
  sheet::GRV_INT(cx_.out, 0);
  sheet::GRV_GRAF(cx_.out, s_);
  sheet::GRV_VAR(cx_.out, s_);
  return {};
}

}  // namespace

bool sixteen_digit_text(double value, std::string& text) {
  text.clear();
  if (value == 0 || !std::isfinite(value)) {
    text.assign(1, '0');
    return std::isfinite(value);
  }
  const bool negative = value < 0;
  int e = 0;
  const double m = std::frexp(std::fabs(value), &e);  // m x 2^e, m from 1/2 up to below 1
  const std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(m, 56));
  std::array<int, 16> d{};
  int point = 0;  // the value is 0.d1d2... x 10^point
  number::Rounded16 q;
  if (number::round16(e, mantissa, q)) {
    std::uint64_t digits = q.digits;
    for (int k = 15; k >= 0; --k) {
      d[static_cast<std::size_t>(k)] = static_cast<int>(digits % 10);
      digits /= 10;
    }
    point = q.exponent + 16;
  } else {
    if (e < -number::kMaxBinaryExponent) {
      text.assign(1, '0');
      return true;
    }
    if (e > number::kMaxBinaryExponent) return false;
    const number::Decimal16 r = number::expand_binary(negative, e, mantissa, number::places_for(e));
    std::size_t lead = 0;
    while (lead < 16 && r.digits[lead] == 0) ++lead;
    if (lead == 16) {
      text.assign(1, '0');
      return true;
    }
    for (std::size_t k = lead; k < 16; ++k) d[k - lead] = r.digits[k];
    point = r.exponent + 16 - static_cast<int>(lead);
  }
  if (point > 63) return false;
  if (point < -63) {
    text.assign(1, '0');
    return true;
  }
  int n = 16;
  while (n > 1 && d[static_cast<std::size_t>(n - 1)] == 0) --n;
  if (negative) text.push_back('-');
  const auto digit = [&](int k) { return static_cast<char>('0' + d[static_cast<std::size_t>(k)]); };
  if (point >= n && point <= 18) {
    for (int k = 0; k < n; ++k) text.push_back(digit(k));
    text.append(static_cast<std::size_t>(point - n), '0');
  } else if (point > 0 && point < n) {
    for (int k = 0; k < n; ++k) {
      if (k == point) text.push_back('.');
      text.push_back(digit(k));
    }
  } else if (point <= 0 && 1 - point + n <= 18) {
    text += "0.";
    text.append(static_cast<std::size_t>(-point), '0');
    for (int k = 0; k < n; ++k) text.push_back(digit(k));
  } else {
    text.push_back(digit(0));
    if (n > 1) {
      text.push_back('.');
      for (int k = 1; k < n; ++k) text.push_back(digit(k));
    }
    const int x = point - 1;
    text.push_back('E');
    text.push_back(x < 0 ? '-' : '+');
    const int a = x < 0 ? -x : x;
    if (a < 10) text.push_back('0');
    text += std::to_string(a);
  }
  return true;
}

sheet::Error xlsx_to_native(XlsxImport& cx) {
  cx.counts = {};
  cx.sheets = 0;
  cx.sheet_taken.clear();
  cx.refusal = Refusal::kNone;
  cx.why.clear();
  sheet::INICIALI(cx.settings);
  auto import = std::make_unique<Import>(cx);
  return import->run();
}

}  // namespace conv::xlsx_import
