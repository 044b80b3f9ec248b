#include "xlsx/xlsx_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "charset/latin1.h"
#include "dump/render.h"
#include "dump/sheet_dump.h"
#include "formula/decompiler.h"
#include "formula/lexer.h"
#include "sheet/cell_entry.h"
#include "sheet/cell_record.h"
#include "sheet/value_text.h"
#include "xlsx/workbook_library.h"
#include "xlsx/xlsx_chart.h"
#include "xlsx/xlsx_formula.h"

namespace conv::xlsx {

using charset::latin1_to_utf8;

namespace {

constexpr int kDefaultWidth = 9;
constexpr int kMaxDecimals = 30;  // the most a number format of the workbook shows
constexpr std::size_t kMaxPageText = 255;
constexpr std::size_t kTrailerLimit = 2 + sheet::kMaxGraphs * (2 + sheet::kGraphRecordSize) + 2 +
                                      sheet::kSettingsSectionSize;
// How a logical value shows where the cached result is read without recalculation: the
// workbook has no logical result of its own for a formula written with its value.
constexpr const char* kLogicalFormat = sheet::kLogicalNumberFormat.data();
constexpr const char* kDateFormat = "dd/mm/yyyy";
constexpr const char* kErrorText = "#VALUE!";
constexpr const char* kNotAvailableText = "#N/A";
constexpr const char* kSheetName = "Planilha1";

// Style bits of a format table entry.
constexpr std::uint8_t kThousands = 0x01, kStarFill = 0x02, kDollar = 0x08, kPercentSign = 0x10,
                       kDebit = 0x20, kCredit = 0x40, kParentheses = 0x80;

// The file the library writes: without a name where the system allows, reached through
// /proc/self/fd; otherwise a hidden name in the folder, removed when this goes.
class BuildFile {
 public:
  // On failure the descriptor may already be open; the destructor closes it, so a caller need only
  // give up.
  bool open(const std::string& folder) {
    const std::string dir = !folder.empty() ? folder : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
#ifdef O_TMPFILE
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    // Reached with -1 both where O_TMPFILE is not defined and where the folder's file system
    // refuses it.
    if (fd_ < 0) {
      std::string name = dir + "/.slvconv-xlsx.XXXXXX";
      fd_ = ::mkstemp(name.data());
      if (fd_ < 0) return false;
      named_ = name;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    // The library opens its output by path. The /proc entry leads to the same open file even when
    // it has no name, so it is preferred wherever it can be written through.
    if (::access(proc.c_str(), W_OK) == 0) {
      path_ = proc;
      // With the /proc path working, the name can go at once, and nothing stays in the folder even
      // if the process is killed.
      if (!named_.empty()) {
        ::unlink(named_.c_str());
        named_.clear();
      }
    } else {
      if (named_.empty()) return false;  // a file without a name that nothing can reach
      path_ = named_;
    }
    return true;
  }
  // Closing frees a file without a name. `named_` is still set only where /proc could not be used,
  // and then the name has to be removed here.
  ~BuildFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!named_.empty()) ::unlink(named_.c_str());
  }
  const std::string& path() const { return path_; }

  // The whole file into `out`.
  bool copy_to(sheet::ByteSink& out) const {
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    std::array<std::uint8_t, 65536> buf;
    for (;;) {
      const ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n < 0) return false;
      if (n == 0) break;
      out.write(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
    }
    return out.flush();
  }

 private:
  int fd_ = -1;
  std::string path_;
  std::string named_;
};

// Reads ten bytes: sign in the top bit of the first, exponent plus 64 in its other bits, then 18
// decimal digits, two to a byte, as a fraction. Bytes 43 12 34 50 and zeros give
// "0.123450000000000000E3", which is 123.45.
double packed_value(const std::uint8_t* p) {
  std::string s = (p[0] & 0x80) ? "-0." : "0.";
  bool zero = true;
  for (int k = 0; k < 9; ++k) {
    // The remainder keeps the string numeric for from_chars whatever the byte holds: a half byte
    // of 0xC becomes the digit 2.
    s.push_back(static_cast<char>('0' + (p[1 + k] >> 4 & 0x0F) % 10));
    s.push_back(static_cast<char>('0' + (p[1 + k] & 0x0F) % 10));
  }
  for (std::size_t i = s.find('.') + 1; i < s.size(); ++i) zero = zero && s[i] == '0';
  // Digits that are all zero give plain zero, whatever the sign and exponent bits say, so no
  // negative zero reaches the workbook.
  if (zero) return 0.0;
  s += "E" + std::to_string((p[0] & 0x7F) - 64);
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);  // the nearest double of the 18 digits
  return v;
}

// Takes the bytes before the first NUL, or all `limit` bytes when there is none; a text that fills
// its area therefore needs no terminator.
std::string c_text(const std::uint8_t* from, std::size_t limit) {
  const std::uint8_t* end = std::find(from, from + limit, 0);
  return std::string(reinterpret_cast<const char*>(from), static_cast<std::size_t>(end - from));
}

// The value of a cell as the workbook holds it.
struct Value {
  // kNone stays when the stored kind matches no case of stored_value, and plain then writes
  // nothing.
  enum Kind : std::uint8_t { kNone, kNumber, kText, kLogical, kDate, kError } kind = kNone;
  double number = 0;  // numbers, logical values (1 or 0), date serials
  std::string text;   // texts, and the error's own text
};

class Writer {
 public:
  explicit Writer(XlsxExport& cx) : cx_(cx), s_(cx.settings) {}

  sheet::Error run(const std::string& path) {
    std::string why;
    lib_ = workbook_library(why);
    if (lib_ == nullptr) {
      cx_.library_error = why;
      return {sheet::Fault::kLibraryMissing, 0};
    }
    lxw_workbook_options options{};
    options.constant_memory = cx_.out_of_order ? LXW_FALSE : LXW_TRUE;
    wb_ = lib_->workbook_new_opt(path.c_str(), &options);
    if (wb_ == nullptr) return library_failure("the workbook could not be created");
    ws_ = lib_->workbook_add_worksheet(wb_, kSheetName);
    if (ws_ == nullptr) return library_failure("the worksheet could not be added");
    sheet_settings();
    wanted_texts();
    sheet::Error error = cells();
    if (error.ok()) charts();
    if (!error.ok()) {
      lib_->workbook_close(wb_);
      wb_ = nullptr;
      return error;
    }
    // Closing reads the clock through gmtime, which workbook_library.cc replaces for the whole
    // program with one that keeps a result per thread: workbooks are closed on several threads.
    const lxw_error e = lib_->workbook_close(wb_);
    wb_ = nullptr;
    if (e != LXW_NO_ERROR) return library_failure(lib_->lxw_strerror(e));
    if (!failure_.empty()) return library_failure(failure_);
    return {};
  }

  ~Writer() {
    if (wb_ != nullptr) lib_->workbook_close(wb_);
  }

 private:
  sheet::Error library_failure(std::string words) {
    cx_.library_error = std::move(words);
    return {sheet::Fault::kWriteFailed, 0};
  }
  void check(lxw_error e) {
    if (e != LXW_NO_ERROR && failure_.empty()) failure_ = lib_->lxw_strerror(e);
  }

  lxw_format* format(const std::string& num_format, int align, bool locked) {
    const std::string key = num_format + '\x01' + std::to_string(align) + (locked ? "L" : "U");
    auto found = formats_.find(key);
    if (found != formats_.end()) return found->second;
    lxw_format* f = lib_->workbook_add_format(wb_);
    if (!num_format.empty()) lib_->format_set_num_format(f, num_format.c_str());
    if (align != LXW_ALIGN_NONE) lib_->format_set_align(f, static_cast<std::uint8_t>(align));
    if (!locked) lib_->format_set_unlocked(f);
    formats_.emplace(key, f);
    return f;
  }

  // Widths, titles, locks and page texts of the window that holds the cursor.
  void sheet_settings() {
    const sheet::WindowRecord& w = s_.TA();
    const int default_width = w.column_width != 0 ? w.column_width : kDefaultWidth;
    // Locks in force over no locked cell protect nothing: the workbook stays open to changes.
    protect_ = w.locks_on != 0 && cx_.locked_cells > 0;
    lxw_format* open_cells = protect_ ? format("", LXW_ALIGN_NONE, false) : nullptr;
    int first = 1;
    while (first <= sheet::kMaxColumn) {
      const auto width_of = [&](int c) {
        const int v = s_.LARCOL[static_cast<std::size_t>(c)];
        return v != 0 ? v : default_width;
      };
      int last = first;
      while (last < sheet::kMaxColumn && width_of(last + 1) == width_of(first)) ++last;
      check(lib_->worksheet_set_column(ws_, static_cast<lxw_col_t>(first - 1), static_cast<lxw_col_t>(last - 1),
                                 width_of(first), open_cells));
      first = last + 1;
    }
    // Titles stay in view: the rows and columns up to the last title freeze.
    const int rows = w.title_row_last >= 1 && w.title_row_last < sheet::kMaxRow ? w.title_row_last : 0;
    const int columns =
        w.title_column_last >= 1 && w.title_column_last < sheet::kMaxColumn ? w.title_column_last : 0;
    if (rows > 0 || columns > 0) {
      lib_->worksheet_freeze_panes(ws_, static_cast<lxw_row_t>(rows), static_cast<lxw_col_t>(columns));
    }
    if (protect_) lib_->worksheet_protect(ws_, nullptr, nullptr);
    const std::string header = page_text(s_.CABECA);
    if (!header.empty()) check(lib_->worksheet_set_header(ws_, header.c_str()));
    const std::string footer = page_text(s_.RODAPE);
    if (!footer.empty()) check(lib_->worksheet_set_footer(ws_, footer.c_str()));
  }

  std::string page_text(const std::array<std::uint8_t, sheet::kPageTextSize>& t) {
    std::string bytes;
    for (const std::uint8_t c : t) {
      if (c == 0) break;
      bytes.push_back(static_cast<char>(c));
    }
    if (bytes.empty()) return {};
    const std::string text = text_of(bytes);
    std::string out = "&C";
    for (const char c : text) {
      if (c == '&') out.push_back('&');
      out.push_back(c);
    }
    // The library takes any "&G" or "&[Picture]" for an image's place, even after a doubled
    // ampersand, and refuses a text whose places have no image. Such a text keeps its look with
    // the wide ampersand, which is no code.
    if (out.find("&G") != std::string::npos || out.find("&[Picture]") != std::string::npos) {
      out = "&C";
      for (const char c : text) {
        if (c == '&') {
          out += "\xEF\xBC\x86";
        } else {
          out.push_back(c);
        }
      }
    }
    return out.size() <= kMaxPageText ? out : std::string();
  }

  sheet::Error cells() {
    sheet::CellPosition at;
    sheet::Error error;
    // The texts as the sheet holds them, in ISO 8859-1.
    while (sheet::read_cell_entry(cx_.in, work_, at, error, false)) cell(at.row - 1, at.column - 1);
    return error;
  }

  // The first nonzero byte wins: the cell's, then its column's, then its row's, then the window's.
  // With 0 in the cell, 0x32 in the column and 0x80 in the row, the result is 0x32. The tables
  // count from 1, hence the added 1.
  std::uint8_t effective_format(int row, int column) const {
    if (work_[sheet::kFormatByte] != 0) return work_[sheet::kFormatByte];
    if (const std::uint8_t f = s_.FMTC[static_cast<std::size_t>(column + 1)]; f != 0) return f;
    if (const std::uint8_t f = s_.FMTL[static_cast<std::size_t>(row + 1)]; f != 0) return f;
    return s_.TA().format;
  }

  Value stored_value() {
    const std::uint8_t kind_byte = work_[sheet::kKindByte];
    const std::uint8_t* value = work_.data() + sheet::kValueArea;
    Value v;
    if (kind_byte & sheet::kErrorFlag) {
      v.kind = Value::kError;
      v.text = kErrorText;
      return v;
    }
    if (kind_byte & sheet::kNotAvailableFlag) {
      v.kind = Value::kError;
      v.text = kNotAvailableText;
      return v;
    }
    switch (kind_byte & sheet::kKindMask) {
      case sheet::kNumber:
        v.kind = Value::kNumber;
        v.number = packed_value(value);
        break;
      case sheet::kTextValue:
        v.kind = Value::kText;
        v.text = text_of(c_text(value, sheet::kValueLength));
        break;
      case sheet::kLogical:
        v.kind = Value::kLogical;
        v.number = value[0] != 0 ? 1 : 0;
        break;
      case sheet::kDate:
        if (const long serial = native_date_serial(value); serial != 0) {
          v.kind = Value::kDate;
          v.number = static_cast<double>(serial);
        } else {
          // Six bytes that are no date stay what the exports show of them.
          char text[sheet::kCellTextSize];
          const std::size_t n = sheet::DAT_STR(text, value);
          v.kind = Value::kText;
          v.text = text_of(c_text(reinterpret_cast<const std::uint8_t*>(text) + 1, n - 2));
          ++cx_.counts.dates_as_text;
        }
        break;
      default:
        break;
    }
    return v;
  }

  void cell(int row, int column) {
    const auto r = static_cast<lxw_row_t>(row);
    const auto c = static_cast<lxw_col_t>(column);
    const std::uint8_t kind_byte = work_[sheet::kKindByte];
    const int kind = kind_byte & sheet::kKindMask;
    const bool locked = (kind_byte & sheet::kLockedFlag) != 0;
    int align = LXW_ALIGN_NONE;
    switch (work_[sheet::kSizeByte] & 0x07) {
      case 1: align = LXW_ALIGN_RIGHT; break;
      case 2: align = LXW_ALIGN_LEFT; break;
      case 3: align = LXW_ALIGN_CENTER; break;
      default: break;
    }
    if (kind == sheet::kText) {
      const bool repeated = work_[sheet::kFormatByte] == sheet::kRepeatPrefix;
      const std::string text = text_of(c_text(work_.data() + sheet::kValueArea, sheet::kMaxRecord - sheet::kValueArea));
      if (std::string* wanted = wanted_at(row, column)) *wanted = text;
      // A repeated text fills its cell, as the fill alignment does.
      check(lib_->worksheet_write_string(ws_, r, c, text.c_str(),
                                   format("", repeated ? LXW_ALIGN_FILL : align, locked)));
      ++cx_.counts.cells;
      return;
    }
    if (kind > sheet::kDate) {
      ++cx_.counts.without_value;
      return;
    }
    const Value v = stored_value();
    std::string num_format = number_format(effective_format(row, column), s_);
    if (v.kind == Value::kDate && num_format.find_first_of("dmy") == std::string::npos) {
      num_format = kDateFormat;
    }
    const std::span<const std::uint8_t> code(work_.data() + sheet::kCodeArea,
                                              work_.size() - sheet::kCodeArea);
    const Translation t = translate(code, &cx_.cells, v.kind == Value::kText);
    ++cx_.counts.cells;
    if (std::string* wanted = wanted_at(row, column)) {  // the number's text only where a graph shows it
      if (v.kind == Value::kNumber || v.kind == Value::kDate || v.kind == Value::kLogical) {
        *wanted = number_text(v.number);
      } else if (v.kind == Value::kText) {
        *wanted = v.text;
      }
    }
    if (t.ok && t.is_constant) return plain(r, c, v, num_format, align, locked);
    if (t.ok) {
      const std::string f = "=" + t.text;
      ++cx_.counts.formulas;
      if (t.is_volatile) ++cx_.counts.volatile_formulas;
      switch (v.kind) {
        case Value::kNumber:
        case Value::kDate:
          check(lib_->worksheet_write_formula_num(ws_, r, c, f.c_str(), format(num_format, align, locked), v.number));
          return;
        case Value::kLogical:
          check(lib_->worksheet_write_formula_num(ws_, r, c, f.c_str(), format(kLogicalFormat, align, locked),
                                            v.number));
          return;
        case Value::kText:
        case Value::kError:
          check(lib_->worksheet_write_formula_str(ws_, r, c, f.c_str(), format(num_format, align, locked),
                                            v.text.c_str()));
          return;
        case Value::kNone:
          return;
      }
    }
    // No faithful translation: the value, and the formula as the sheet writes it.
    ++cx_.counts.formulas_as_values;
    plain(r, c, v, num_format, align, locked);
    const formula::Decompiled d = formula::decompile(code);
    const std::string note = d.ok ? "Fórmula: " + text_of(d.text) : "Fórmula ilegível";
    check(lib_->worksheet_write_comment(ws_, r, c, note.c_str()));
  }

  void plain(lxw_row_t r, lxw_col_t c, const Value& v, const std::string& num_format, int align, bool locked) {
    lxw_format* f = format(num_format, align, locked);
    switch (v.kind) {
      case Value::kNumber:
      case Value::kDate:
        check(lib_->worksheet_write_number(ws_, r, c, v.number, f));
        return;
      case Value::kText:
        check(lib_->worksheet_write_string(ws_, r, c, v.text.c_str(), f));
        return;
      case Value::kLogical:
        // Release 1 has no logical value apart from the numbers 1 and 0, and a list function
        // of the workbook would leave a logical cell out.
        check(lib_->worksheet_write_number(ws_, r, c, v.number, format(kLogicalFormat, align, locked)));
        return;
      case Value::kError: {
        // The workbook has no error value outside a formula: the error constant alone.
        const std::string e = "=" + v.text;
        check(lib_->worksheet_write_formula_str(ws_, r, c, e.c_str(), f, v.text.c_str()));
        return;
      }
      case Value::kNone:
        return;
    }
  }

  // Latin-1 to UTF-8. A line ended by CR LF or CR breaks where it did, with the LF the workbook
  // reads as a line break (the library escapes a CR as "_x000D_", which readers show as it
  // stands); any other control character has no place there either and becomes "?".
  std::string text_of(std::string_view bytes) {
    std::string kept;
    kept.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == '\r') {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') kept.push_back('\n');
      } else if (c < 0x20 && c != '\t' && c != '\n') {
        kept.push_back('?');
        ++cx_.counts.replaced;
      } else {
        kept.push_back(static_cast<char>(c));
      }
    }
    return latin1_to_utf8(kept);
  }

  static std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
  }

  // The cells whose text a graph's title or legend stands for.
  void wanted_texts() {
    for (const sheet::GraphRecord& g : cx_.graphs) {
      for (int i = 0; i < kGraphTexts; ++i) {
        int row = 0, column = 0;
        std::string text = graph_text(g, i);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (cell_named(text, row, column)) wanted_[{row, column}];
      }
    }
  }
  // Where a graph's title or legend stands for the cell, the place for its text; else none.
  std::string* wanted_at(int row, int column) {
    if (wanted_.empty()) return nullptr;
    auto found = wanted_.find({row + 1, column + 1});
    return found == wanted_.end() ? nullptr : &found->second;
  }
  // A title's or legend's text, its trailing blanks (which fill a legend's field) left out.
  std::string shown(std::string bytes) {
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    int row = 0, column = 0;
    if (cell_named(bytes, row, column)) return wanted_[{row, column}];
    return text_of(bytes);
  }

  // Each graph a chart, beside the used range in the order of the graphs, 16 rows apart (a
  // chart is 15 rows of the default height).
  void charts() {
    const lxw_row_t rows_apart = 16;
    const auto column = static_cast<lxw_col_t>(cx_.cells.last_column() + 1);
    for (const sheet::GraphRecord& g : cx_.graphs) {
      const GraphPlan plan = plan_graph(g, cx_.cells);
      if (!plan.drawn) {
        ++cx_.counts.graphs_not_drawn;
        continue;
      }
      lxw_chart* chart = lib_->workbook_add_chart(wb_, library_type(plan.type));
      if (chart == nullptr) {
        if (failure_.empty()) failure_ = "a chart could not be added";
        return;
      }
      const bool pie = plan.type == ChartType::kPie;
      bool any_legend = false;
      std::vector<std::int16_t>& unnamed = unnamed_.emplace_back();
      for (const GraphPlan::Series& d : plan.series) {
        lxw_chart_series* series = lib_->chart_add_series(chart, nullptr, nullptr);
        if (series == nullptr) continue;
        if (plan.x) {
          lib_->chart_series_set_categories(series, kSheetName, row0(plan.x->r1), col0(plan.x->c1),
                                            row0(plan.x->r2), col0(plan.x->c2));
        }
        lib_->chart_series_set_values(series, kSheetName, row0(d.range.r1), col0(d.range.c1), row0(d.range.r2),
                                      col0(d.range.c2));
        const std::string name = shown(graph_text(g, kFirstLegend + d.letter));
        if (!name.empty()) {
          lib_->chart_series_set_name(series, name.c_str());
          any_legend = true;
        } else {
          unnamed.push_back(static_cast<std::int16_t>(&d - plan.series.data()));
        }
      }
      std::string title = shown(graph_text(g, 0));
      const std::string second = shown(graph_text(g, 1));
      if (!second.empty()) title += (title.empty() ? "" : "\n") + second;
      if (!title.empty()) {
        lib_->chart_title_set_name(chart, title.c_str());
      } else {
        lib_->chart_title_off(chart);
      }
      if (!pie) {
        const std::string x_title = shown(graph_text(g, 2));
        const std::string y_title = shown(graph_text(g, 3));
        if (!x_title.empty()) lib_->chart_axis_set_name(chart->x_axis, x_title.c_str());
        if (!y_title.empty()) lib_->chart_axis_set_name(chart->y_axis, y_title.c_str());
        // The legend names only the ranges that have a legend, as the graph shows them.
        if (!any_legend) {
          lib_->chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        } else if (!unnamed.empty()) {
          unnamed.push_back(-1);
          check(lib_->chart_legend_delete_series(chart, unnamed.data()));
        }
      }
      check(lib_->worksheet_insert_chart(ws_, static_cast<lxw_row_t>(cx_.counts.charts) * rows_apart, column, chart));
      ++cx_.counts.charts;
    }
  }
  static std::uint8_t library_type(ChartType t) {
    switch (t) {
      case ChartType::kColumn: return LXW_CHART_COLUMN;
      case ChartType::kStackedColumn: return LXW_CHART_COLUMN_STACKED;
      case ChartType::kPie: return LXW_CHART_PIE;
      case ChartType::kScatter: return LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS;  // points joined, as drawn
      case ChartType::kLine: break;
    }
    return LXW_CHART_LINE;
  }
  static lxw_row_t row0(int row) { return static_cast<lxw_row_t>(row - 1); }
  static lxw_col_t col0(int column) { return static_cast<lxw_col_t>(column - 1); }

  XlsxExport& cx_;
  const sheet::Settings& s_;
  const WorkbookLibrary* lib_ = nullptr;
  lxw_workbook* wb_ = nullptr;
  lxw_worksheet* ws_ = nullptr;
  std::map<std::string, lxw_format*> formats_;
  sheet::Work work_{};
  bool protect_ = false;
  std::string failure_;
  std::map<std::pair<int, int>, std::string> wanted_;  // (row, column) of a title's cell: its text
  // The series each chart's legend leaves out: the library reads them when the workbook closes.
  std::list<std::vector<std::int16_t>> unnamed_;
};

// The settings section, from a pass over the cells that checks nothing (the first pass did):
// the trailer after the marker goes to the sheet reader behind a header and an empty marker.
bool read_settings(XlsxExport& cx) {
  cx.header.LER_HDR2(cx.in);
  sheet::Work w{};
  sheet::CellPosition at;
  sheet::Error error;
  while (sheet::read_cell_entry(cx.in, w, at, error)) {
  }
  if (!error.ok()) return false;
  std::vector<std::uint8_t> mini(cx.header.HDRAUX.begin(), cx.header.HDRAUX.end());
  mini.insert(mini.end(), 4, 0);
  for (int b = cx.in.get(); b >= 0 && mini.size() < sheet::kHeaderSize + 4 + kTrailerLimit; b = cx.in.get()) {
    mini.push_back(static_cast<std::uint8_t>(b));
  }
  sheet::MemorySource source(mini);
  const dump::Sheet sheet = dump::read_sheet(source);
  if (!sheet.settings) return false;
  cx.settings = *sheet.settings;
  cx.graphs.clear();
  for (const dump::Graph& g : sheet.graphs) cx.graphs.push_back(g.bytes);
  return true;
}

// What a cell holds as the workbook will hold it.
SheetCells::Holds holds(const sheet::Work& w) {
  const std::uint8_t kind_byte = w[sheet::kKindByte];
  if (kind_byte & (sheet::kErrorFlag | sheet::kNotAvailableFlag)) return SheetCells::kOther;
  switch (kind_byte & sheet::kKindMask) {
    case sheet::kNumber:
    case sheet::kLogical: return SheetCells::kNumber;
    case sheet::kDate:
      return native_date_serial(w.data() + sheet::kValueArea) != 0 ? SheetCells::kNumber : SheetCells::kText;
    case sheet::kTextValue:
    case sheet::kText: return SheetCells::kText;
    default: return SheetCells::kOther;
  }
}

// The checking pass of the other exports, but for the order: cells out of order (as the
// upgrade of an older sheet may write them) are taken, and the workbook is then built in
// memory, where the library takes cells in any order. A position outside the sheet, or one
// that comes twice, refuses the sheet.
sheet::Error check_cells(XlsxExport& cx) {
  sheet::Work w{};
  sheet::CellPosition at, last;
  sheet::Error error;
  for (;;) {
    const std::uint64_t where = cx.in.offset();
    if (!sheet::read_cell_entry(cx.in, w, at, error)) break;
    if (at.row < 1 || at.row > sheet::kMaxRow || at.column < 1 || at.column > sheet::kMaxColumn) {
      return {sheet::Fault::kNotNativeSheet, where};
    }
    if (cx.cells.at(at.row, at.column) != SheetCells::kEmpty) return {sheet::Fault::kNotNativeSheet, where};
    cx.cells.set(at.row, at.column, holds(w));
    if (at.row < last.row || (at.row == last.row && at.column < last.column)) cx.out_of_order = true;
    last = at;
    if (w[sheet::kKindByte] & sheet::kLockedFlag) ++cx.locked_cells;
  }
  if (!error.ok()) return error;
  cx.cells.finish();
  return sheet::check_trailer(cx.in);
}

}  // namespace

// The high half of the byte chooses the display, the low half an entry of the style and decimals
// tables. For 0x32, with thousands and two decimals in entry 2, the result is "#,##0.00".
std::string number_format(std::uint8_t format, const sheet::Settings& s) {
  const int display = format >> 4;
  // The low half can reach 15, but only entries 0 to 7 are used; a higher one, as in 0x3A, falls
  // back to entry 0.
  const std::size_t entry = (format & 0x0F) < 8 ? (format & 0x0F) : 0;
  const std::uint8_t style = s.TABFORM[entry];
  const int decimals = std::min<int>(s.TABDECI[entry], kMaxDecimals);
  std::string fraction;
  if (decimals > 0) fraction.append(1, '.').append(static_cast<std::size_t>(decimals), '0');
  const std::string integer = (style & kThousands) ? "#,##0" : "0";
  std::string core;
  switch (display) {
    case 0x1: return "General";
    case 0x2: core = integer; break;
    case 0x3: core = integer + fraction; break;
    case 0x4: core = "0" + fraction + "E+00"; break;
    // The exponent form always has a single leading digit and takes no thousands separators.
    case 0x5: core = integer + fraction; break;
    case 0x6: core = integer + fraction + "%"; break;
    case 0x7: return "General";  // the bar of plus or minus signs has no number format
    case 0x8: return kDateFormat;
    case 0x9: return "dd/mm";
    case 0xA: return "mm/yyyy";
    default: return {};
  }
  // In a number format an asterisk repeats the character after it across the cell, so two of them
  // fill with asterisks.
  const std::string fill = (style & kStarFill) ? "**" : "";
  const std::string dollar = (style & kDollar) || display == 0x5 ? "\"$\"" : "";
  // A quoted sign is only text: 15 shows as 15%. The bare sign of display 6 multiplies by 100, so
  // there 0.15 shows as 15%. Display 6 has its sign already and gets no second one.
  const std::string percent = (style & kPercentSign) && display != 0x6 ? "\"%\"" : "";
  const std::string body = dollar + core + percent;
  const std::string positive = fill + body + ((style & kCredit) ? "\" CR\"" : "");
  // One section is enough when only the sign differs, as the minus is then added automatically. A
  // second section loses that minus, so the negative form below writes its own or uses
  // parentheses: display 5 with thousands, parentheses and two decimals gives
  // "$"#,##0.00;("$"#,##0.00), and credit alone on an integer gives 0" CR";-0.
  if (!(style & (kParentheses | kDebit | kCredit))) return positive;
  const std::string negative = fill + ((style & kParentheses) ? "(" + body + ")" : "-" + body) +
                               ((style & kDebit) ? "\" DB\"" : "");
  return positive + ";" + negative;
}

sheet::Error native_to_xlsx(XlsxExport& cx) {
  cx.rewind_failed = false;
  cx.counts = {};
  cx.locked_cells = 0;
  cx.out_of_order = false;
  cx.cells = SheetCells();
  cx.graphs.clear();
  sheet::INICIALI(cx.settings);
  if (cx.header.EHDR_QV2(cx.in) == 0) return {sheet::Fault::kNotNativeSheet, 0};
  const sheet::Error checked = check_cells(cx);
  if (!checked.ok()) return checked;
  if (!cx.in.rewind()) {
    cx.rewind_failed = true;
    return {sheet::Fault::kTruncated, 0};
  }
  if (!read_settings(cx) || !cx.in.rewind()) {
    cx.rewind_failed = true;
    return {sheet::Fault::kTruncated, 0};
  }
  cx.header.LER_HDR2(cx.in);
  BuildFile file;
  if (!file.open(cx.work_folder)) {
    cx.library_error = "no temporary file for the workbook in " +
                       (cx.work_folder.empty() ? std::string("the temporary folder") : cx.work_folder);
    return {sheet::Fault::kWriteFailed, 0};
  }
  const sheet::Error written = Writer(cx).run(file.path());
  if (!written.ok()) return written;
  if (!file.copy_to(cx.out)) {
    cx.library_error = "the workbook could not be written to its destination";
    return {sheet::Fault::kWriteFailed, cx.out.offset()};
  }
  return {};
}

sheet::Error native_to_xlsx(sheet::ByteSource& in, sheet::ByteSink& out, XlsxCounts& counts,
                            std::string& library_error) {
  XlsxExport cx(in, out);
  const sheet::Error e = native_to_xlsx(cx);
  // The counts and the library's words are handed over on failure too; the counts then cover only
  // the cells reached.
  counts = cx.counts;
  library_error = cx.library_error;
  return e;
}

}  // namespace conv::xlsx
