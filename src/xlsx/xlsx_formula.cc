#include "xlsx/xlsx_formula.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "charset/latin1.h"
#include "formula/code.h"
#include "formula/decompiler.h"
#include "formula/function_table.h"
#include "sheet/native_date.h"
#include "sheet/settings.h"

namespace conv::xlsx {

using charset::latin1_to_utf8;

namespace {

namespace fn = formula::fn;

// The meaning of a native function is the meaning of the release-1 worksheet function that the
// worksheet import turns into it; the old edition's functions that have such a twin carry the
// same name. Functions that neither import produces and whose meaning nothing fixes have no
// translation.
constexpr std::array<FunctionMapping, formula::kFunctionCount> kMappings = {{
    {fn::kAbs, "ABS", Form::kRename, "ABS", "@ABS, the absolute value"},
    {fn::kAcs, "ACS", Form::kRename, "ACOS", "@ACOS, radians"},
    {fn::kAno, "ANO", Form::kYear1900, "YEAR", "@YEAR gives the year less 1900 (85 for 1985, 100 for 2000)"},
    {fn::kArred, "ARRED", Form::kSwap2, "ROUND",
     "@ROUND(x, n) is written ARRED(n, x); both round half away from zero"},
    {fn::kAsn, "ASN", Form::kRename, "ASIN", "@ASIN, radians"},
    {fn::kAtn, "ATN", Form::kRename, "ATAN", "@ATAN, radians"},
    {fn::kCont, "CONT", Form::kRename, "COUNTA",
     "@COUNT counts the cells that are not blank, labels too: COUNTA, not COUNT (numbers only)"},
    {fn::kCos, "COS", Form::kRename, "COS", "@COS, radians"},
    {fn::kData, "DATA", Form::kNoArgs, "TODAY()", "@TODAY, today's date"},
    {fn::kDia, "DIA", Form::kRename, "DAY", "@DAY, the day of the month"},
    {fn::kEerro, "EERRO", Form::kRename, "ISERR",
     "@ISERR is true for ERR alone, not for NA: ISERR, not ISERROR; its argument is read bare"},
    {fn::kEnd, "END", Form::kRename, "ISNA", "@ISNA, true for NA alone"},
    {fn::kErro, "ERRO", Form::kNoArgs, "#VALUE!",
     "@ERR is an error value that is not NA; NA() would make @ISNA true and @ISERR false"},
    {fn::kExp, "EXP", Form::kRename, "EXP", "@EXP, e to the power x"},
    {fn::kFalso, "FALSO", Form::kNoArgs, "FALSE()", "@FALSE, the number 0: --FALSE() where a number is read"},
    {fn::kIndic, "INDIC", Form::kLookup, "LOOKUP",
     "INDIC(4, x, keys, results) is what @VLOOKUP and @HLOOKUP become: the result beside the "
     "largest key not above x in ascending keys, as LOOKUP, and ERR (not NA) for x below the "
     "first key; other first arguments mean nothing known"},
    {fn::kInt, "INT", Form::kRename, "TRUNC", "@INT drops the fraction (towards zero): TRUNC, not INT (down)"},
    {fn::kLn, "LN", Form::kRename, "LN", "@LN, the natural logarithm"},
    {fn::kLog, "LOG", Form::kRename, "LOG10", "@LOG, the logarithm to base 10"},
    {fn::kMax, "MAX", Form::kListA, "MAX",
     "@MAX; a label in the list is 0 there: MAXA where one of its cells holds a text"},
    {fn::kMed, "MED", Form::kListA, "AVERAGE",
     "@AVG, the mean of the list, a label counted as 0: AVERAGEA where one of its cells holds a text"},
    {fn::kMes, "MES", Form::kRename, "MONTH", "@MONTH, 1 to 12"},
    {fn::kMin, "MIN", Form::kListA, "MIN",
     "@MIN; a label in the list is 0 there: MINA where one of its cells holds a text"},
    {fn::kMod, "MOD", Form::kMod, "TRUNC",
     "@MOD takes the sign of its first argument (x - y*TRUNC(x/y)); MOD takes the divisor's"},
    {fn::kNd, "ND", Form::kNoArgs, "NA()", "@NA, not available"},
    {fn::kPhp, "PHP", Form::kAnnuity, "PMT",
     "@PMT(principal, interest, term) is a positive payment for a positive principal; "
     "PMT(rate, periods, value) has the opposite sign"},
    {fn::kPi, "PI", Form::kNoArgs, "PI()", "@PI"},
    {fn::kQano, "QANO", Form::kNone, "", "no release-1 twin; its meaning is not known"},
    {fn::kQdia, "QDIA", Form::kNone, "", "no release-1 twin; its meaning is not known"},
    {fn::kQmes, "QMES", Form::kNone, "", "no release-1 twin; its meaning is not known"},
    {fn::kRaiz, "RAIZ", Form::kRename, "SQRT", "@SQRT"},
    {fn::kRnd, "RND", Form::kNoArgs, "RAND()", "@RAND, from 0 up to 1"},
    {fn::kSe, "SE", Form::kRename, "IF", "@IF, any number but 0 is true; the condition is read bare"},
    {fn::kSel, "SEL", Form::kChoose, "CHOOSE", "@CHOOSE counts its choices from 0, CHOOSE from 1"},
    {fn::kSen, "SEN", Form::kRename, "SIN", "@SIN, radians"},
    {fn::kSom, "SOM", Form::kRename, "SUM", "@SUM; a label adds 0, as SUM leaves a text out"},
    {fn::kTan, "TAN", Form::kRename, "TAN", "@TAN, radians"},
    {fn::kTir, "TIR", Form::kIrr, "IRR",
     "@IRR(guess, range) is IRR(range, guess); none where the range holds a text, which IRR "
     "leaves out and release 1 counts as a flow of 0"},
    {fn::kVaf, "VAF", Form::kAnnuity, "FV",
     "@FV(payment, interest, term) is positive for a positive payment; FV(rate, periods, payment) "
     "has the opposite sign"},
    {fn::kVap, "VAP", Form::kAnnuity, "PV",
     "@PV(payment, interest, term) is positive for a positive payment; PV(rate, periods, payment) "
     "has the opposite sign"},
    {fn::kVar, "VAR", Form::kListA, "VARP",
     "@VAR is the population variance (divides by n): VARP, not VAR; VARPA where a cell of the "
     "list holds a text, a label being 0"},
    {fn::kVat, "VAT", Form::kRename, "NPV",
     "@NPV(interest, range), the first value discounted one period, as NPV; none where the range "
     "holds a text, which NPV leaves out and release 1 counts as a value of 0"},
    {fn::kVerd, "VERD", Form::kNoArgs, "TRUE()", "@TRUE, the number 1: --TRUE() where a number is read"},
    {fn::kAtHloo, "@HLOO", Form::kNone, "", "a name of the worksheet import's own text, never in a cell"},
    {fn::kAtVloo, "@VLOO", Form::kNone, "", "a name of the worksheet import's own text, never in a cell"},
    {fn::kAtAtn2, "@ATN2", Form::kNone, "", "a name of the worksheet import's own text, never in a cell"},
    {fn::kAtDate, "@DATE", Form::kNone, "", "a name of the worksheet import's own text, never in a cell"},
    {fn::kAtRoun, "@ROUN", Form::kNone, "", "a name of the worksheet import's own text, never in a cell"},
    {fn::kAtDay, "@DAY", Form::kNone, "", "a name of the worksheet import's own text, never in a cell"},
    {fn::kAtMont, "@MONT", Form::kNone, "", "a name of the worksheet import's own text, never in a cell"},
    {fn::kAtYear, "@YEAR", Form::kNone, "", "a name of the worksheet import's own text, never in a cell"},
}};

// The function byte of a call indexes kMappings directly, so a row out of place would translate
// one function as another. Row i must carry index i and the name in TFP[i], and this is settled at
// compile time.
constexpr bool mappings_in_table_order() {
  for (std::size_t i = 0; i < kMappings.size(); ++i) {
    if (kMappings[i].native != i) return false;
    const auto& padded = formula::TFP[i].name;
    const std::string_view name = kMappings[i].name;
    // The loop below looks no further than the padded width, so a longer name that agrees so far
    // must be turned away here.
    if (name.size() > padded.size()) return false;
    for (std::size_t k = 0; k < padded.size(); ++k) {
      // Names in the function table are filled up with blanks: "ABS" must match its three letters
      // and then blanks alone, so a mere prefix does not pass.
      if (padded[k] != (k < name.size() ? name[k] : ' ')) return false;
    }
  }
  return true;
}
static_assert(mappings_in_table_order(), "one row per function, in the function table's order");

// Precedence in the workbook's language, lowest first. Functions are atoms.
enum Level : int {
  kCompare = 1,
  kAdd = 2,
  kMultiply = 3,
  kPower = 4,
  // Ranks above "^" because the workbook reads -2^2 as (-2)^2 = 4. A signed value may stand bare
  // beside "*" or "+", but not beside "^".
  kPrefix = 5,  // unary minus
  kAtom = 6,
};

constexpr std::uint8_t kImportMinus = 0xBF;  // the imports' negative constant
constexpr std::uint8_t kImportCall = 0xC1;   // the DIF import's fixed calls

struct Piece {
  std::string text;
  int level = kAtom;
  bool is_cell = false;
  bool is_range = false;
  int row = 0, column = 0;        // a cell, or a range's first corner
  int row2 = 0, column2 = 0;      // a range's second corner
  bool is_constant = false;       // a constant, or a sign before one
  bool is_text = false;           // a text constant
  std::optional<double> number;   // the value of a number constant
  bool is_volatile = false;
  bool is_logical = false;        // a comparison, AND, OR, NOT, TRUE() or FALSE(): TRUE or FALSE
  char logic = 0;                 // 'A' or 'O': an AND or OR call, whose args may take more
  std::vector<std::string> logic_args;
};

// Parentheses are added only when the piece binds more loosely than its place asks: as a factor
// (3), "A1+B1" (2) becomes "(A1+B1)" while "A1^B1" (4) stays bare.
std::string wrap(const Piece& p, int level) {
  if (p.is_range) return p.text;
  if (p.level >= level) return p.text;
  return "(" + p.text + ")";
}

// to_chars without a format gives the shortest text that reads back as the same double, at most 24
// characters, so 32 are enough. It takes the exponent form where that is shorter: 100000 gives
// "1e+05", here "1E+05". The locale plays no part, so the decimal sign is a point.
std::string number_literal(double v) {
  std::array<char, 32> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  std::string s(buf.data(), r.ptr);
  for (char& c : s) {
    if (c == 'e') c = 'E';
  }
  return s;
}

class Translator {
 public:
  Translator(std::span<const std::uint8_t> code, const SheetCells* cells, bool text_result)
      : code_(code), cells_(cells), text_result_(text_result) {}

  Translation run() {
    Translation t;
    const std::size_t limit = std::min(code_.size(), formula::kCodeAreaSize);
    end_ = limit;
    for (std::size_t i = 0; i + 1 < limit; ++i) {
      if (code_[i] == formula::kEndMark && code_[i + 1] == formula::kEndMark) {
        end_ = i;
        break;
      }
    }
    if (end_ == limit) return fail("formula code without its end");
    while (at_ < end_ && why_not_.empty()) item();
    if (!why_not_.empty()) return fail(why_not_);
    if (stack_.size() != 1) return fail("formula code that does not leave one value");
    Piece& p = stack_.back();
    if (p.is_range) return fail("a range where a value is wanted");
    t.ok = true;
    t.is_constant = p.is_constant;
    t.is_volatile = p.is_volatile;
    t.text = result(p);
    return t;
  }

 private:
  static Translation fail(std::string why) {
    Translation t;
    t.why_not = std::move(why);
    return t;
  }
  void refuse(std::string why) {
    // Only the first reason is kept, the one nearest to the cause.
    if (why_not_.empty()) why_not_ = std::move(why);
  }

  // A single reference to a cell that holds a text: release 1 reads it as 0.
  bool holds_text(const Piece& p) const {
    return p.is_cell && cells_ != nullptr && cells_->at(p.row, p.column) == SheetCells::kText;
  }
  bool range_holds_text(const Piece& p) const {
    if (cells_ == nullptr) return false;
    if (p.is_range) return cells_->any_text(p.row, p.column, p.row2, p.column2);
    return holds_text(p);
  }

  // An operand of arithmetic: every reader takes TRUE and FALSE there as 1 and 0.
  std::string arith(const Piece& p, int level) const {
    if (holds_text(p)) return "N(" + p.text + ")";
    return wrap(p, level);
  }
  // Where a number is read without arithmetic: a comparison's operand, a function's argument.
  std::string numeric(const Piece& p, int level) const {
    if (p.is_logical) return level <= kPrefix ? "--" + wrap(p, kAtom) : "(--" + wrap(p, kAtom) + ")";
    return arith(p, level);
  }
  // Where only a condition is read (IF's first argument).
  std::string condition(const Piece& p) const {
    if (holds_text(p)) return "N(" + p.text + ")";
    return p.text;
  }
  // An argument of AND, OR and NOT, which leave out an empty or text cell that they are given
  // by reference where release 1 reads 0.
  std::string logic_arg(const Piece& p) const {
    if (p.is_cell && cells_ != nullptr && cells_->at(p.row, p.column) != SheetCells::kNumber &&
        cells_->at(p.row, p.column) != SheetCells::kOther) {
      return (holds_text(p) ? "N(" + p.text + ")" : p.text) + "<>0";
    }
    return p.text;
  }
  // What becomes the cell's value: a number, unless the cell holds a text.
  std::string result(const Piece& p) const {
    if (p.is_text) return p.text;
    if (text_result_) return p.text;
    return numeric(p, kCompare);
  }

  // Moves the top n pieces to out in the order they were pushed, so out[0] is the leftmost
  // operand; n is 0 for a call without arguments. After false the caller returns without a push.
  bool pop(std::size_t n, std::vector<Piece>& out) {
    if (stack_.size() < n) {
      refuse("an operator without its operands");
      return false;
    }
    out.assign(std::make_move_iterator(stack_.end() - static_cast<std::ptrdiff_t>(n)),
               std::make_move_iterator(stack_.end()));
    stack_.resize(stack_.size() - n);
    for (const Piece& p : out) {
      if (p.is_range && !ranges_allowed_) {
        refuse("a range where a value is wanted");
        return false;
      }
    }
    // The permission covers one pop. Left on after a call, it would let the next operator take a
    // range as a value.
    ranges_allowed_ = false;
    return true;
  }

  static bool any_volatile(const std::vector<Piece>& args) {
    for (const Piece& p : args) {
      if (p.is_volatile) return true;
    }
    return false;
  }

  void push(Piece p) { stack_.push_back(std::move(p)); }

  void item() {
    const std::uint8_t b = code_[at_++];
    switch (b) {
      case formula::kCellOperand: return cell();
      case formula::kNumberOperand: return number();
      case formula::kTextOperand: return text();
      case formula::kDateOperand: return date();
      case formula::kAdd: return binary("+", kAdd, kAdd, kMultiply);
      case formula::kSubtract: return binary("-", kAdd, kAdd, kMultiply);
      case formula::kMultiply: return binary("*", kMultiply, kMultiply, kPower);
      case formula::kDivide: return binary("/", kMultiply, kMultiply, kPower);
      case formula::kLess: return compare("<");
      case formula::kGreater: return compare(">");
      case formula::kEqual: return compare("=");
      case formula::kNotEqual: return compare("<>");
      case formula::kGreaterEqual: return compare(">=");
      case formula::kLessEqual: return compare("<=");
      case formula::kAnd: return logic('A');
      case formula::kOr: return logic('O');
      // Readers disagree on a^b^c and on -a^b: both operands of "^" are atoms, so that each
      // power of a chain and each signed base stands in its own parentheses.
      case formula::kPower: return binary("^", kPower, kAtom, kAtom);
      case formula::kRange: return range();
      case formula::kUnaryPlus: return unary_plus();
      case formula::kUnaryMinus:
      case kImportMinus: return minus();
      case formula::kNot: return negation();
      case formula::kCall:
      case kImportCall: return call();
      case formula::kParentheses: return group();
      default: return refuse("a byte that begins no item");
    }
  }

  void cell() {
    if (end_ - at_ < 5 || code_[at_ + 4] != formula::kCellValue) {
      return refuse("a cell reference cut short");
    }
    const int row = code_[at_] | code_[at_ + 1] << 8;
    const int column = code_[at_ + 2] | code_[at_ + 3] << 8;
    at_ += 5;
    Piece p;
    p.text = formula::cell_name(row, column);
    if (p.text.empty()) return refuse("a cell outside the sheet");
    p.is_cell = true;
    p.row = row;
    p.column = column;
    push(std::move(p));
  }

  void number() {
    const std::size_t first = at_;
    // The signs are there for exponents such as "1E+5". The run may therefore take too much, as in
    // "1+2", which the check of r.ptr below refuses.
    const auto number_byte = [](std::uint8_t c) {
      return (c >= '0' && c <= '9') || c == '.' || c == 'E' || c == 'e' || c == '+' || c == '-';
    };
    while (at_ < end_ && number_byte(code_[at_])) ++at_;
    std::string s(reinterpret_cast<const char*>(code_.data()) + first, at_ - first);
    for (char& c : s) {
      if (c == 'e') c = 'E';
    }
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars would also take a leading minus or ".5", so the first byte must be a digit. It
    // must use up the whole run, and a value too large for a double, such as 1E999, comes back
    // with an error code.
    if (s.empty() || s[0] < '0' || s[0] > '9' || r.ec != std::errc() || r.ptr != s.data() + s.size()) {
      return refuse("a number constant that is no number");
    }
    Piece p;
    p.text = number_literal(v);
    p.number = v;
    p.is_constant = true;
    push(std::move(p));
  }

  // The sheet writes a text constant between a backslash and a double quote on each side, and
  // the compiler keeps the backslash before the closing quote as the constant's last character:
  // it is the sheet's escape, not a character of the text.
  void text() {
    Piece p;
    std::string bytes;
    while (at_ < end_) {
      const std::uint8_t c = code_[at_];
      if (c < 0x20 || (c >= 0x80 && c <= 0x9F) || c == 0xFF) break;
      bytes.push_back(static_cast<char>(c));
      ++at_;
    }
    if (!bytes.empty() && bytes.back() == '\\') bytes.pop_back();
    p.text.assign(1, '"');
    for (const char c : latin1_to_utf8(bytes)) {
      if (c == '"') p.text.push_back('"');
      p.text.push_back(c);
    }
    p.text.push_back('"');
    p.is_constant = true;
    p.is_text = true;
    push(std::move(p));
  }

  void date() {
    if (end_ - at_ < 6) return refuse("a date constant cut short");
    const std::uint8_t* d = code_.data() + at_;
    at_ += 6;
    if (native_date_serial(d) == 0) return refuse("a date constant that is no date");
    const auto two = [d](int i) { return (d[i] - '0') * 10 + (d[i + 1] - '0'); };
    Piece p;
    // The stored order is day, month, year: "310185" has 85 at index 4, 01 at 2 and 31 at 0, and
    // gives DATE(1985,1,31).
    p.text = "DATE(" + std::to_string(century_year(two(4))) + "," + std::to_string(two(2)) + "," +
             std::to_string(two(0)) + ")";
    p.is_constant = true;
    push(std::move(p));
  }

  void binary(const char* op, int level, int left, int right) {
    std::vector<Piece> a;
    if (!pop(2, a)) return;
    Piece p;
    p.text = arith(a[0], left) + op + arith(a[1], right);
    p.level = level;
    p.is_volatile = any_volatile(a);
    push(std::move(p));
  }

  // Release 1 compares numbers, a label being 0; a text constant on either side makes it a
  // comparison of texts, as the sheet's own texts are compared.
  void compare(const char* op) {
    std::vector<Piece> a;
    if (!pop(2, a)) return;
    Piece p;
    if (a[0].is_text || a[1].is_text) {
      p.text = wrap(a[0], kAdd) + op + wrap(a[1], kAdd);
    } else if (a[0].is_logical && a[1].is_logical) {
      p.text = wrap(a[0], kAdd) + op + wrap(a[1], kAdd);  // TRUE and FALSE compare as 1 and 0 do
    } else {
      p.text = numeric(a[0], kAdd) + op + numeric(a[1], kAdd);
    }
    p.level = kCompare;
    p.is_logical = true;
    p.is_volatile = any_volatile(a);
    push(std::move(p));
  }

  // "&" and "|" as AND and OR calls; a chain of one of them is one call.
  void logic(char which) {
    std::vector<Piece> a;
    if (!pop(2, a)) return;
    Piece p;
    p.logic = which;
    if (a[0].logic == which) {
      p.logic_args = std::move(a[0].logic_args);
    } else {
      p.logic_args.push_back(logic_arg(a[0]));
    }
    p.logic_args.push_back(logic_arg(a[1]));
    p.text = which == 'A' ? "AND(" : "OR(";
    for (std::size_t i = 0; i < p.logic_args.size(); ++i) {
      if (i > 0) p.text.push_back(',');
      p.text += p.logic_args[i];
    }
    p.text.push_back(')');
    p.is_logical = true;
    p.is_volatile = any_volatile(a);
    push(std::move(p));
  }

  void range() {
    std::vector<Piece> a;
    ranges_allowed_ = false;
    if (!pop(2, a)) return;
    if (!a[0].is_cell || !a[1].is_cell) return refuse("a range whose corner is not a cell");
    Piece p;
    p.text = a[0].text + ":" + a[1].text;
    p.is_range = true;
    p.row = a[0].row;
    p.column = a[0].column;
    p.row2 = a[1].row;
    p.column2 = a[1].column;
    push(std::move(p));
  }

  // The sign changes nothing of a value.
  void unary_plus() {
    std::vector<Piece> a;
    if (!pop(1, a)) return;
    push(std::move(a[0]));
  }

  void minus() {
    std::vector<Piece> a;
    if (!pop(1, a)) return;
    Piece p;
    p.text = std::string(1, '-').append(arith(a[0], kAtom));
    p.level = kPrefix;
    p.is_constant = a[0].is_constant && a[0].number.has_value();
    if (a[0].number) p.number = -*a[0].number;
    p.is_volatile = a[0].is_volatile;
    push(std::move(p));
  }

  void negation() {
    std::vector<Piece> a;
    if (!pop(1, a)) return;
    Piece p;
    p.text = "NOT(" + logic_arg(a[0]) + ")";
    p.is_logical = true;
    p.is_volatile = a[0].is_volatile;
    push(std::move(p));
  }

  // The parentheses of the text are made again from the precedence.
  void group() {
    std::vector<Piece> a;
    if (!pop(1, a)) return;
    // Parentheses end a chain: (A1&B1)&C1 gives AND(AND(A1,B1),C1).
    a[0].logic = 0;
    push(std::move(a[0]));
  }

  void call() {
    if (at_ >= end_) return refuse("a call cut short");
    const std::uint8_t index = code_[at_++];
    const std::optional<formula::FunctionEntry> f = formula::function_at(index);
    if (!f) return refuse("a function past the table");
    std::size_t count = f->count;
    if (f->has_list()) {
      if (at_ >= end_) return refuse("a call cut short");
      count = code_[at_++];
    }
    const FunctionMapping& m = kMappings[index];
    // Ranges stand only as the arguments of lists, and as the keys and results of a lookup.
    ranges_allowed_ = f->has_list() || m.form == Form::kLookup;
    std::vector<Piece> a;
    if (!pop(count, a)) return;
    Piece p;
    p.is_volatile = any_volatile(a) || index == fn::kData || index == fn::kRnd;
    // A list's ranges and cells as they stand (each list function reads texts in them as
    // release 1 does, or has its *A form); any other argument as a number.
    const auto list_from = [&](std::size_t first) {
      std::string s;
      for (std::size_t i = first; i < a.size(); ++i) {
        if (i > first) s.push_back(',');
        s += a[i].is_range || a[i].is_cell ? a[i].text : numeric(a[i], kCompare);
      }
      return s;
    };
    const auto numbers = [&]() {
      std::string s;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i > 0) s.push_back(',');
        s += numeric(a[i], kCompare);
      }
      return s;
    };
    const auto any_text_in = [&](std::size_t first) {
      for (std::size_t i = first; i < a.size(); ++i) {
        if (range_holds_text(a[i])) return true;
      }
      return false;
    };
    const std::string name(m.target);
    switch (m.form) {
      case Form::kRename:
        if (f->has_list() && a.empty()) return refuse(std::string(m.name) + " without arguments");
        if (!f->has_list()) {
          for (const Piece& x : a) {
            if (x.is_range) return refuse(std::string(m.name) + " of a range");
          }
        }
        if (index == fn::kVat) {
          if (a.size() < 2 || a[0].is_range) return refuse("VAT without its interest and values");
          if (any_text_in(1)) return refuse("VAT over a range that holds a text");
          p.text = name + "(" + numeric(a[0], kCompare) + "," + list_from(1) + ")";
        } else if (index == fn::kSe) {
          p.text = name + "(" + condition(a[0]) + "," + result(a[1]) + "," + result(a[2]) + ")";
        } else if (index == fn::kEerro || index == fn::kEnd) {
          p.text = name + "(" + a[0].text + ")";
          p.is_logical = true;
        } else if (f->has_list()) {
          p.text = name + "(" + list_from(0) + ")";
        } else {
          p.text = name + "(" + numbers() + ")";
        }
        break;
      case Form::kListA:
        if (a.empty()) return refuse(std::string(m.name) + " without arguments");
        p.text = name + (any_text_in(0) ? "A(" : "(") + list_from(0) + ")";
        break;
      case Form::kNoArgs:
        p.text = name;
        p.is_logical = index == fn::kVerd || index == fn::kFalso;
        break;
      case Form::kYear1900:
        p.text = name + "(" + numeric(a[0], kCompare) + ")-1900";
        p.level = kAdd;
        break;
      case Form::kSwap2:
        p.text = name + "(" + numeric(a[1], kCompare) + "," + numeric(a[0], kCompare) + ")";
        break;
      case Form::kMod:
        // Both operands are written twice: a random one would be drawn twice.
        if (any_volatile(a)) return refuse("MOD of a value drawn at random");
        p.text = arith(a[0], kAdd) + "-" + arith(a[1], kMultiply) + "*TRUNC(" + arith(a[0], kMultiply) +
                 "/" + arith(a[1], kPower) + ")";
        p.level = kAdd;
        break;
      case Form::kAnnuity:
        p.text = name + "(" + numeric(a[1], kCompare) + "," + numeric(a[2], kCompare) + ",-" +
                 arith(a[0], kAtom) + ")";
        break;
      case Form::kChoose: {
        if (a.size() < 2) return refuse("SEL without choices");
        for (const Piece& x : a) {
          if (x.is_range) return refuse("SEL of a range");
        }
        std::string choices;
        for (std::size_t i = 1; i < a.size(); ++i) choices += "," + result(a[i]);
        p.text = name + "(" + arith(a[0], kAdd) + "+1" + choices + ")";
        break;
      }
      case Form::kIrr:
        if (a.size() != 2 || a[0].is_range || !a[1].is_range) {
          return refuse("TIR other than of a guess and one range");
        }
        if (range_holds_text(a[1])) return refuse("TIR over a range that holds a text");
        p.text = name + "(" + a[1].text + "," + numeric(a[0], kCompare) + ")";
        break;
      case Form::kLookup: {
        if (!a[0].number || *a[0].number != 4 || a[1].is_range || !a[2].is_range || !a[3].is_range) {
          return refuse("INDIC other than the lookup INDIC(4, value, keys, results)");
        }
        // The value is written twice: below the first key release 1 gives ERR, LOOKUP #N/A.
        if (a[1].is_volatile) return refuse("INDIC of a value drawn at random");
        const std::string x = numeric(a[1], kAdd);
        const std::string first_key = formula::cell_name(std::min(a[2].row, a[2].row2),
                                                         std::min(a[2].column, a[2].column2));
        p.text = "IF(" + x + "<" + first_key + ",#VALUE!," + name + "(" + x + "," + a[2].text + "," +
                 a[3].text + "))";
        break;
      }
      case Form::kNone:
        return refuse(std::string(m.name) + ": " + std::string(m.why));
    }
    push(std::move(p));
  }

  std::span<const std::uint8_t> code_;
  const SheetCells* cells_;
  bool text_result_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::vector<Piece> stack_;
  std::string why_not_;
  bool ranges_allowed_ = false;  // the operands about to be taken are a call's arguments
};

}  // namespace

std::span<const FunctionMapping> function_mappings() { return kMappings; }

Translation translate(std::span<const std::uint8_t> code, const SheetCells* cells, bool text_result) {
  return Translator(code, cells, text_result).run();
}

int century_year(int two_digits) { return sheet::century_year(two_digits); }

SheetCells::SheetCells()
    : holds_(std::make_unique<Holds[]>(static_cast<std::size_t>(sheet::kMaxRow) * sheet::kMaxColumn)) {}

void SheetCells::set(int row, int column, Holds what) {
  if (row < 1 || row > sheet::kMaxRow || column < 1 || column > sheet::kMaxColumn) return;
  holds_[static_cast<std::size_t>(row - 1) * sheet::kMaxColumn + static_cast<std::size_t>(column - 1)] = what;
  if (what != kEmpty) {
    last_row_ = std::max(last_row_, row);
    last_column_ = std::max(last_column_, column);
  }
}

SheetCells::Holds SheetCells::at(int row, int column) const {
  if (row < 1 || row > sheet::kMaxRow || column < 1 || column > sheet::kMaxColumn) return kEmpty;
  return holds_[static_cast<std::size_t>(row - 1) * sheet::kMaxColumn + static_cast<std::size_t>(column - 1)];
}

// Counted up to the last row and column that hold anything: nothing lies beyond them.
void SheetCells::finish() {
  constexpr std::size_t kWidth = sheet::kMaxColumn + 1;
  texts_ = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(last_row_ + 1) * kWidth);
  for (int r = 1; r <= last_row_; ++r) {
    std::uint32_t in_row = 0;
    for (int c = 1; c <= last_column_; ++c) {
      in_row += at(r, c) == kText ? 1 : 0;
      texts_[static_cast<std::size_t>(r) * kWidth + static_cast<std::size_t>(c)] =
          texts_[static_cast<std::size_t>(r - 1) * kWidth + static_cast<std::size_t>(c)] + in_row;
    }
  }
}

namespace {

struct Block {
  int r1, c1, r2, c2;
};

// The block inside the sheet, its corners in order; empty when nothing of it is inside.
std::optional<Block> inside(int row1, int column1, int row2, int column2) {
  Block b{std::max(1, std::min(row1, row2)), std::max(1, std::min(column1, column2)),
          std::min<int>(sheet::kMaxRow, std::max(row1, row2)),
          std::min<int>(sheet::kMaxColumn, std::max(column1, column2))};
  if (b.r1 > b.r2 || b.c1 > b.c2) return std::nullopt;
  return b;
}

}  // namespace

bool SheetCells::any_text(int row1, int column1, int row2, int column2) const {
  const std::optional<Block> b = inside(row1, column1, row2, column2);
  if (!b) return false;
  if (!texts_) {
    for (int r = b->r1; r <= b->r2; ++r) {
      for (int c = b->c1; c <= b->c2; ++c) {
        if (at(r, c) == kText) return true;
      }
    }
    return false;
  }
  const int r2 = std::min(b->r2, last_row_), c2 = std::min(b->c2, last_column_);
  if (b->r1 > r2 || b->c1 > c2) return false;
  constexpr std::size_t kWidth = sheet::kMaxColumn + 1;
  const auto sum = [this](int r, int c) {
    return static_cast<long>(texts_[static_cast<std::size_t>(r) * kWidth + static_cast<std::size_t>(c)]);
  };
  return sum(r2, c2) - sum(b->r1 - 1, c2) - sum(r2, b->c1 - 1) + sum(b->r1 - 1, b->c1 - 1) > 0;
}

bool SheetCells::any_number(int row1, int column1, int row2, int column2) const {
  const std::optional<Block> b = inside(row1, column1, row2, column2);
  if (!b) return false;
  for (int r = b->r1; r <= b->r2; ++r) {
    for (int c = b->c1; c <= b->c2; ++c) {
      if (at(r, c) == kNumber) return true;
    }
  }
  return false;
}

long date_serial(int year, int month, int day) {
  // Index 0 is a filler, so that the month is the index.
  static constexpr std::array<int, 13> kDays = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int length = month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month)];
  if (day > length) return 0;
  // Days from 1 January of year 0 of the proleptic calendar, by the usual shifted year.
  const auto days_from_civil = [](long y, long m, long d) {
    // January and February count with the year before, which puts the leap day at the end of the
    // shifted year.
    y -= m <= 2;
    // Division rounds towards zero, so a negative year is first lowered by 399 to get the era
    // below it.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Gives the day within a year that begins in March: 1 March is 0, 1 April is (153 + 2) / 5 =
    // 31.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Each era of 400 years has 146097 days. 719468 puts day 0 on 1 January 1970 and cancels out
    // in the difference below.
    return era * 146097 + doe - 719468;
  };
  // The workbook counts 29 February 1900, which never was: from March 1900 on, its serial is
  // the count of days from 30 December 1899.
  const long serial = days_from_civil(year, month, day) - days_from_civil(1899, 12, 30);
  // 1 January 2000 gives 10957 + 25569 = 36526. 28 February 1900 gives 60 and is turned into 0, as
  // before March the workbook's count differs by one.
  return serial >= 61 ? serial : 0;
}

// The pointer has no length: six bytes must be readable. Digits are checked before any arithmetic.
// "290200" passes, as 2000 is a leap year, and "290201" gives 0.
long native_date_serial(const std::uint8_t* d) {
  for (int i = 0; i < 6; ++i) {
    if (d[i] < '0' || d[i] > '9') return 0;
  }
  const auto two = [d](int i) { return (d[i] - '0') * 10 + (d[i + 1] - '0'); };
  return date_serial(century_year(two(4)), two(2), two(0));
}

}  // namespace conv::xlsx
