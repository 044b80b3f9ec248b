#include "xlsx_import/formula_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "charset/latin1.h"
#include "formula/decompiler.h"
#include "formula/lexer.h"
#include "sheet/native_date.h"
#include "xlsx_import/xlsx_import.h"

namespace conv::xlsx_import {

using charset::utf8_to_latin1;

namespace {

// The meaning of a native function is the meaning that the workbook export gives it; a row
// here is the way back of that one, and a function of the workbook that nothing native
// computes alike has a row of kNone with its reason. Keep the rows in name order.
constexpr std::array<InverseRow, 59> kInverse = {{
    {"ABS", Form::kSame, "ABS", "the absolute value"},
    {"ACOS", Form::kSame, "ACS", "the arc cosine, radians"},
    {"AND", Form::kNone, "", "written with the native operator \"&\" (two arguments or more)"},
    {"ASIN", Form::kSame, "ASN", "the arc sine, radians"},
    {"ATAN", Form::kSame, "ATN", "the arc tangent, radians"},
    {"ATAN2", Form::kNone, "", "no native two-argument arc tangent"},
    {"AVERAGE", Form::kList, "MED",
     "the mean of the list; the export writes MED so, and the two agree on numbers (a label "
     "inside a range counts for MED, as AVERAGEA)"},
    {"AVERAGEA", Form::kList, "MED", "the mean of the list, labels counted as zero, as MED"},
    {"CHOOSE", Form::kChoose, "SEL", "CHOOSE counts its choices from 1, SEL from 0"},
    {"CONCATENATE", Form::kNone, "", "the native formulas join no texts"},
    {"COS", Form::kSame, "COS", "the cosine, radians"},
    {"COUNT", Form::kNone, "", "counts numbers only; CONT counts every cell that is not blank"},
    {"COUNTA", Form::kList, "CONT", "the cells that are not blank, labels too"},
    {"DATE", Form::kNone, "", "only with constant arguments, as a native date constant"},
    {"DAY", Form::kSame, "DIA", "the day of the month"},
    {"EXP", Form::kSame, "EXP", "e to the power x"},
    {"FALSE", Form::kNoArgs, "FALSO", "the logical false"},
    {"FV", Form::kAnnuity, "VAF", "FV(rate, periods, payment) has the sign opposite to VAF(payment, rate, periods)"},
    {"IF", Form::kIf, "SE", "any number but 0 is true; without its third argument the result is FALSE"},
    {"INT", Form::kNone, "", "rounds down; the native INT drops the fraction (towards zero)"},
    {"IRR", Form::kIrr, "TIR", "IRR(values, guess) is TIR(guess, values); the guess is 0.1 when not given"},
    {"ISERR", Form::kSame, "EERRO", "true for an error that is not #N/A"},
    {"ISERROR", Form::kNone, "", "true for #N/A too; EERRO is not"},
    {"ISNA", Form::kSame, "END", "true for #N/A alone"},
    {"LN", Form::kSame, "LN", "the natural logarithm"},
    {"LOG", Form::kLog, "LOG", "the logarithm to base 10, when no other base is given"},
    {"LOG10", Form::kSame, "LOG", "the logarithm to base 10"},
    {"LOOKUP", Form::kLookup, "INDIC",
     "the result beside the largest key not above x in ascending keys: INDIC(4, x, keys, results)"},
    {"MAX", Form::kList, "MAX", "the largest of the list"},
    {"MAXA", Form::kList, "MAX", "the largest of the list, labels counted as zero, as MAX"},
    {"MIN", Form::kList, "MIN", "the smallest of the list"},
    {"MINA", Form::kList, "MIN", "the smallest of the list, labels counted as zero, as MIN"},
    {"MOD", Form::kNone, "", "takes the divisor's sign; the native MOD takes the first argument's"},
    {"MONTH", Form::kSame, "MES", "the month, 1 to 12"},
    {"N", Form::kValue, "", "the number a cell holds, a text being 0: what a native reference reads"},
    {"NA", Form::kNoArgs, "ND", "not available"},
    {"NOT", Form::kNone, "", "written with the native operator \"!\""},
    {"NPV", Form::kVat, "VAT", "the first value discounted one period, as VAT(interest, values)"},
    {"OR", Form::kNone, "", "written with the native operator \"|\" (two arguments or more)"},
    {"PI", Form::kNoArgs, "PI", "the number pi"},
    {"PMT", Form::kAnnuity, "PHP", "PMT(rate, periods, value) has the sign opposite to PHP(principal, rate, periods)"},
    {"PV", Form::kAnnuity, "VAP", "PV(rate, periods, payment) has the sign opposite to VAP(payment, rate, periods)"},
    {"RAND", Form::kNoArgs, "RND", "a random number from 0 up to 1"},
    {"ROUND", Form::kSwap2, "ARRED", "ROUND(x, n) is ARRED(n, x); both round half away from zero"},
    {"SIN", Form::kSame, "SEN", "the sine, radians"},
    {"SQRT", Form::kSame, "RAIZ", "the square root"},
    {"STDEV", Form::kNone, "", "no native standard deviation"},
    {"SUM", Form::kList, "SOM", "the sum of the list"},
    {"TAN", Form::kSame, "TAN", "the tangent, radians"},
    {"TODAY", Form::kNoArgs, "DATA", "today's date"},
    {"TRUE", Form::kNoArgs, "VERD", "the logical true"},
    {"TRUNC", Form::kTrunc, "INT", "drops the fraction (towards zero), as the native INT, with no digits kept"},
    {"VAR", Form::kNone, "", "the sample variance (divides by n-1); the native VAR divides by n"},
    {"VAR.P", Form::kList, "VAR", "the population variance (divides by n)"},
    {"VAR.S", Form::kNone, "", "the sample variance (divides by n-1); the native VAR divides by n"},
    {"VARA", Form::kNone, "", "the sample variance (divides by n-1); the native VAR divides by n"},
    {"VARP", Form::kList, "VAR", "the population variance (divides by n)"},
    {"VARPA", Form::kList, "VAR", "the population variance (divides by n), labels counted as zero"},
    {"YEAR", Form::kYear, "ANO", "ANO gives the year less 1900: YEAR(x)-1900 is ANO(x), YEAR(x) is ANO(x)+1900"},
}};

constexpr bool rows_in_name_order() {
  for (std::size_t i = 1; i < kInverse.size(); ++i) {
    if (!(kInverse[i - 1].name < kInverse[i].name)) return false;
  }
  return true;
}
static_assert(rows_in_name_order(), "the inverse table is searched by halves: keep it in name order");

constexpr int kMaxListArguments = 10;
constexpr std::size_t kMaxTextConstant = 10;
constexpr std::size_t kMaxDepth = 64;  // nesting of the workbook's formula, far beyond any real one

// ---------------------------------------------------------------------------------------------
// The workbook's formula as a tree.

enum class Kind : std::uint8_t {
  kNumber, kString, kBool, kError, kCell, kRange, kCall, kNeg, kPercent, kBinary,
};

struct Node {
  Kind kind = Kind::kNumber;
  std::string text;  // number text, string (UTF-8), error, function name, operator
  int row = 0, column = 0;  // a cell
  std::vector<int> kids;    // indexes into the tree
};

class Parser {
 public:
  Parser(std::string_view s, int row_shift, int column_shift)
      : s_(s), row_shift_(row_shift), column_shift_(column_shift) {}

  // The root's index, or -1 with why_ set.
  int run() {
    const int root = comparison();
    if (root < 0) return -1;
    blanks();
    if (at_ < s_.size()) return refuse("text the formula language does not know");
    return root;
  }
  const std::vector<Node>& nodes() const { return nodes_; }
  const std::string& why() const { return why_; }

 private:
  int refuse(std::string why) {
    if (why_.empty()) why_ = std::move(why);
    return -1;
  }
  int add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size()) - 1;
  }
  void blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) ++at_;
  }
  bool take(std::string_view op) {
    blanks();
    if (s_.substr(at_, op.size()) == op) {
      at_ += op.size();
      return true;
    }
    return false;
  }
  int binary(std::string op, int a, int b) {
    if (a < 0 || b < 0) return -1;
    Node n;
    n.kind = Kind::kBinary;
    n.text = std::move(op);
    n.kids = {a, b};
    return add(std::move(n));
  }

  // Lowest first: comparison, "&", "+" "-", "*" "/", "^", sign, "%", ":".
  int comparison() {
    if (++depth_ > kMaxDepth) return refuse("a formula nested too deep");
    int a = concatenation();
    for (;;) {
      if (a < 0) return -1;
      blanks();
      std::string op;
      for (const std::string_view o : {"<>", "<=", ">=", "=", "<", ">"}) {
        if (take(o)) {
          op = o;
          break;
        }
      }
      if (op.empty()) break;
      a = binary(op, a, concatenation());
    }
    --depth_;
    return a;
  }
  int concatenation() {
    int a = additive();
    while (a >= 0 && take("&")) {
      const int b = additive();
      if (b < 0) return -1;
      return refuse("\"&\" joins texts, which the native formulas do not");
    }
    return a;
  }
  int additive() {
    int a = multiplicative();
    for (;;) {
      if (a < 0) return -1;
      if (take("+")) {
        a = binary("+", a, multiplicative());
      } else if (take("-")) {
        a = binary("-", a, multiplicative());
      } else {
        return a;
      }
    }
  }
  int multiplicative() {
    int a = power();
    for (;;) {
      if (a < 0) return -1;
      if (take("*")) {
        a = binary("*", a, power());
      } else if (take("/")) {
        a = binary("/", a, power());
      } else {
        return a;
      }
    }
  }
  int power() {
    int a = sign();
    while (a >= 0 && take("^")) a = binary("^", a, sign());
    return a;
  }
  int sign() {
    if (take("-")) {
      if (++depth_ > kMaxDepth) return refuse("a formula nested too deep");
      const int x = sign();
      --depth_;
      if (x < 0) return -1;
      Node n;
      n.kind = Kind::kNeg;
      n.kids = {x};
      return add(std::move(n));
    }
    if (take("+")) {
      if (++depth_ > kMaxDepth) return refuse("a formula nested too deep");
      const int x = sign();  // the sign changes nothing of a value
      --depth_;
      return x;
    }
    return percent();
  }
  int percent() {
    int a = range();
    while (a >= 0 && take("%")) {
      Node n;
      n.kind = Kind::kPercent;
      n.kids = {a};
      a = add(std::move(n));
    }
    return a;
  }
  int range() {
    const int a = primary();
    if (a < 0) return -1;
    if (!take(":")) return a;
    const int b = primary();
    if (b < 0) return -1;
    if (nodes_[static_cast<std::size_t>(a)].kind != Kind::kCell || nodes_[static_cast<std::size_t>(b)].kind != Kind::kCell) {
      return refuse("a range whose corners are not two cells");
    }
    Node n;
    n.kind = Kind::kRange;
    n.kids = {a, b};
    if (take(":")) return refuse("a range of more than two corners");
    return add(std::move(n));
  }

  static bool name_char(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '.' || c == '$' || c == '\\' || u >= 0x80;
  }

  int primary() {
    blanks();
    if (at_ >= s_.size()) return refuse("a formula cut short");
    const char c = s_[at_];
    if (c == '(') {
      ++at_;
      const int x = comparison();
      if (x < 0) return -1;
      if (!take(")")) return refuse("a parenthesis not closed");
      return x;  // the native parentheses are made again from the precedence
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && at_ + 1 < s_.size() &&
                                                        std::isdigit(static_cast<unsigned char>(s_[at_ + 1])))) {
      return number();
    }
    if (c == '"') return string();
    if (c == '#') return error();
    if (c == '{') return refuse("an array constant");
    if (c == '[') return refuse("a reference to another workbook or a table");
    if (c == '\'') return refuse("a reference to another sheet");
    if (!name_char(c)) return refuse("text the formula language does not know");
    const std::size_t first = at_;
    while (at_ < s_.size() && name_char(s_[at_])) ++at_;
    const std::string_view word = s_.substr(first, at_ - first);
    if (at_ < s_.size() && s_[at_] == '!') return refuse("a reference to another sheet");
    if (at_ < s_.size() && s_[at_] == '[') return refuse("a reference to a table");
    if (at_ < s_.size() && s_[at_] == '(') return call(word);
    std::string upper(word);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper == "TRUE" || upper == "FALSE") {
      Node n;
      n.kind = Kind::kBool;
      n.text = upper;
      return add(std::move(n));
    }
    return cell(word);
  }

  int number() {
    const std::size_t first = at_;
    while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    if (at_ < s_.size() && (s_[at_] == 'E' || s_[at_] == 'e')) {
      std::size_t k = at_ + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) {
        at_ = k;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
      }
    }
    if (at_ < s_.size() && s_[at_] == ':') return refuse("a range of whole rows");
    Node n;
    n.kind = Kind::kNumber;
    n.text = std::string(s_.substr(first, at_ - first));
    return add(std::move(n));
  }

  int string() {
    ++at_;
    Node n;
    n.kind = Kind::kString;
    for (;;) {
      if (at_ >= s_.size()) return refuse("a text constant not closed");
      const char c = s_[at_++];
      if (c == '"') {
        if (at_ < s_.size() && s_[at_] == '"') {
          n.text.push_back('"');
          ++at_;
          continue;
        }
        break;
      }
      n.text.push_back(c);
    }
    return add(std::move(n));
  }

  int error() {
    static constexpr std::array<std::string_view, 8> kErrors = {
        "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA"};
    for (const std::string_view e : kErrors) {
      if (s_.size() - at_ >= e.size()) {
        bool same = true;
        for (std::size_t k = 0; k < e.size() && same; ++k) {
          same = std::toupper(static_cast<unsigned char>(s_[at_ + k])) == e[k];
        }
        if (same) {
          at_ += e.size();
          Node n;
          n.kind = Kind::kError;
          n.text = std::string(e);
          return add(std::move(n));
        }
      }
    }
    return refuse("an error value the formula language does not know");
  }

  int call(std::string_view name) {
    ++at_;  // "("
    if (++depth_ > kMaxDepth) return refuse("a formula nested too deep");
    Node n;
    n.kind = Kind::kCall;
    n.text = std::string(name);
    if (!take(")")) {
      for (;;) {
        blanks();
        if (at_ < s_.size() && (s_[at_] == ',' || s_[at_] == ')')) return refuse("a function with an argument left out");
        const int a = comparison();
        if (a < 0) return -1;
        n.kids.push_back(a);
        if (take(",")) continue;
        if (take(")")) break;
        return refuse("a call not closed");
      }
    }
    --depth_;
    return add(std::move(n));
  }

  int cell(std::string_view word) {
    std::size_t k = 0;
    bool column_fixed = false, row_fixed = false;
    if (k < word.size() && word[k] == '$') {
      column_fixed = true;
      ++k;
    }
    long column = 0;
    std::size_t letters = 0;
    while (k < word.size() && std::isalpha(static_cast<unsigned char>(word[k]))) {
      column = column * 26 + (std::toupper(static_cast<unsigned char>(word[k])) - 'A' + 1);
      ++k;
      if (++letters > 3) return refuse("a name, which the native sheet does not have");
    }
    if (k < word.size() && word[k] == '$') {
      row_fixed = true;
      ++k;
    }
    long row = 0;
    std::size_t digits = 0;
    while (k < word.size() && std::isdigit(static_cast<unsigned char>(word[k]))) {
      row = row * 10 + (word[k] - '0');
      ++k;
      if (++digits > 7) return refuse("a name, which the native sheet does not have");
    }
    if (letters == 0 || k != word.size()) return refuse("a name, which the native sheet does not have");
    if (digits == 0) {
      if (at_ < s_.size() && s_[at_] == ':') return refuse("a range of whole columns");
      return refuse("a name, which the native sheet does not have");
    }
    if (!column_fixed) column += column_shift_;
    if (!row_fixed) row += row_shift_;
    if (row < 1 || row > sheet::kMaxRow || column < 1 || column > sheet::kMaxColumn) {
      return refuse("a cell outside the native sheet");
    }
    Node n;
    n.kind = Kind::kCell;
    n.row = static_cast<int>(row);
    n.column = static_cast<int>(column);
    return add(std::move(n));
  }

  std::string_view s_;
  std::size_t at_ = 0;
  int row_shift_, column_shift_;
  std::size_t depth_ = 0;
  std::vector<Node> nodes_;
  std::string why_;
};

// ---------------------------------------------------------------------------------------------
// The tree as native text. Levels of the native grammar, lowest first.
enum Level : int {
  kOr = 1, kAnd = 2, kNot = 3, kCompare = 4, kAdd = 5, kMultiply = 6, kSign = 7, kPower = 8, kAtom = 9,
};

struct Text {
  std::string text;
  int level = kAtom;
  bool sign_first = false;  // begins with "-": no operand right after "+", "-", "*", "/" or "**"
  bool is_range = false;
};


class Writer {
 public:
  explicit Writer(const std::vector<Node>& nodes) : n_(nodes) {}

  std::optional<Text> run(int root) {
    std::optional<Text> t = emit(root);
    if (t && t->is_range) return refuse("a range where a value is wanted");
    return t;
  }
  const std::string& why() const { return why_; }

 private:
  std::nullopt_t refuse(std::string why) {
    if (why_.empty()) why_ = std::move(why);
    return std::nullopt;
  }
  const Node& node(int i) const { return n_[static_cast<std::size_t>(i)]; }

  // `t` at `level` or above; in parentheses otherwise, or when it begins with a sign where none
  // may stand.
  static std::string at(const Text& t, int level, bool no_sign = false) {
    if (t.level >= level && !(no_sign && t.sign_first)) return t.text;
    return "(" + t.text + ")";
  }

  std::optional<Text> value(int i) {
    std::optional<Text> t = emit(i);
    if (t && t->is_range) return refuse("a range where a value is wanted");
    return t;
  }

  std::optional<Text> emit(int i) {
    const Node& x = node(i);
    switch (x.kind) {
      case Kind::kNumber: return number(x.text);
      case Kind::kString: return string(x.text);
      case Kind::kBool: return Text{x.text == "TRUE" ? "VERD()" : "FALSO()"};
      case Kind::kError: return Text{x.text == "#N/A" ? "ND()" : "ERRO()"};
      case Kind::kCell: return Text{formula::cell_name(x.row, x.column)};
      case Kind::kRange: {
        Text t{formula::cell_name(node(x.kids[0]).row, node(x.kids[0]).column) + ":" +
               formula::cell_name(node(x.kids[1]).row, node(x.kids[1]).column)};
        t.is_range = true;
        return t;
      }
      case Kind::kNeg: {
        // --x, the export's number of a logical value, is x: the native one is a number.
        if (node(x.kids[0]).kind == Kind::kNeg) return value(node(x.kids[0]).kids[0]);
        const std::optional<Text> a = value(x.kids[0]);
        if (!a) return std::nullopt;
        return Text{"-" + at(*a, kAtom, true), kSign, true};
      }
      case Kind::kPercent: {
        const std::optional<Text> a = value(x.kids[0]);
        if (!a) return std::nullopt;
        return Text{"(" + at(*a, kMultiply) + "/100)"};
      }
      case Kind::kBinary: return binary(x);
      case Kind::kCall: return call(x);
    }
    return std::nullopt;
  }

  std::optional<Text> number(const std::string& s) {
    // More digits than the native number holds (Gnumeric writes 0.01 as 0.0099999999999999999998):
    // the nearest 16-digit decimal, as a number cell's value.
    int significant = 0;
    bool leading = true;
    for (const char c : s) {
      if (c == 'e' || c == 'E') break;
      if (c < '0' || c > '9') continue;
      leading = leading && c == '0';
      if (!leading) ++significant;
    }
    if (significant > 16) {
      double v = 0;
      const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      std::string text;
      if (ec != std::errc() || end != s.data() + s.size() || !sixteen_digit_text(v, text)) {
        return refuse("a number beyond the native range");
      }
      return Text{text};
    }
    std::string t = s;
    if (!t.empty() && t[0] == '.') t.insert(t.begin(), '0');
    for (char& c : t) {
      if (c == 'e') c = 'E';
    }
    // "5." and "5.E3": the native number has digits after its point or no point.
    if (const std::size_t dot = t.find('.'); dot != std::string::npos &&
                                             (dot + 1 == t.size() || t[dot + 1] == 'E')) {
      t.erase(dot, 1);
    }
    return Text{t};
  }

  std::optional<Text> string(const std::string& utf8) {
    std::uint64_t replaced = 0;
    const std::string s = utf8_to_latin1(utf8, replaced);
    if (replaced != 0) return refuse("a text constant with a character the native set lacks");
    if (s.size() > kMaxTextConstant) return refuse("a text constant of more than 10 characters");
    for (const char ch : s) {
      const unsigned char u = static_cast<unsigned char>(ch);
      // What a native text constant may hold; the quote would end it.
      if (u == '"' || !formula::EASCII(u)) {
        return refuse("a text constant with a character a native one cannot hold");
      }
    }
    return Text{"\\\"" + s + "\""};
  }

  std::optional<Text> binary(const Node& x) {
    const std::string& op = x.text;
    // The export's own forms of ANO and MOD come back as those.
    if (op == "-") {
      if (std::optional<Text> t = year_less_1900(x)) return t;
      if (!why_.empty()) return std::nullopt;
      if (std::optional<Text> t = mod(x)) return t;
      if (!why_.empty()) return std::nullopt;
    }
    const std::optional<Text> a = value(x.kids[0]);
    if (!a) return std::nullopt;
    const std::optional<Text> b = value(x.kids[1]);
    if (!b) return std::nullopt;
    if (op == "+" || op == "-") return Text{at(*a, kAdd) + op + at(*b, kMultiply, true), kAdd, a->sign_first};
    if (op == "*" || op == "/") return Text{at(*a, kMultiply) + op + at(*b, kPower, true), kMultiply, a->sign_first};
    if (op == "^") return Text{at(*a, kSign) + "**" + at(*b, kAtom, true), kPower, a->sign_first};
    const std::string native = op == "<>" ? "!=" : op;
    return Text{at(*a, kAdd) + native + at(*b, kAdd), kCompare, a->sign_first};
  }

  static std::string upper_name(const std::string& name) {
    std::string u = name;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string_view prefix : {"_XLFN.", "_XLWS."}) {
      if (u.compare(0, prefix.size(), prefix) == 0) u.erase(0, prefix.size());
    }
    return u;
  }
  bool is_call(int i, std::string_view name, std::size_t args) const {
    const Node& x = node(i);
    return x.kind == Kind::kCall && upper_name(x.text) == name && x.kids.size() == args;
  }
  static bool is_number(const Node& x, double v) {
    if (x.kind != Kind::kNumber) return false;
    try {
      return std::stod(x.text) == v;
    } catch (...) {
      return false;
    }
  }

  // YEAR(x)-1900
  std::optional<Text> year_less_1900(const Node& x) {
    if (!is_call(x.kids[0], "YEAR", 1) || !is_number(node(x.kids[1]), 1900)) return std::nullopt;
    const std::optional<Text> a = value(node(x.kids[0]).kids[0]);
    if (!a) return std::nullopt;
    return Text{"ANO(" + a->text + ")"};
  }

  // x-y*TRUNC(x/y), the export's form of MOD.
  std::optional<Text> mod(const Node& x) {
    const Node& product = node(x.kids[1]);
    if (product.kind != Kind::kBinary || product.text != "*" || !is_call(product.kids[1], "TRUNC", 1)) {
      return std::nullopt;
    }
    const Node& quotient = node(node(product.kids[1]).kids[0]);
    if (quotient.kind != Kind::kBinary || quotient.text != "/") return std::nullopt;
    Writer probe(n_);
    const std::optional<Text> x1 = probe.value(x.kids[0]), y1 = probe.value(product.kids[0]);
    const std::optional<Text> x2 = probe.value(quotient.kids[0]), y2 = probe.value(quotient.kids[1]);
    if (!x1 || !y1 || !x2 || !y2 || x1->text != x2->text || y1->text != y2->text) return std::nullopt;
    return Text{"MOD(" + x1->text + "," + y1->text + ")"};
  }

  std::optional<Text> call(const Node& x) {
    const std::string name = upper_name(x.text);
    if (name == "AND" || name == "OR") return logic(x, name == "AND");
    if (name == "NOT") {
      if (x.kids.size() != 1) return refuse("NOT of other than one argument");
      const std::optional<Text> a = logic_operand(x.kids[0]);
      if (!a) return std::nullopt;
      return Text{"!" + at(*a, kCompare), kNot};
    }
    if (name == "DATE") return date(x);
    const InverseRow* row = inverse_row(name);
    if (row == nullptr) return refuse(name + ": no native function of that meaning");
    const std::string native(row->native);
    const std::size_t count = x.kids.size();
    std::vector<Text> args;
    const bool ranges = row->form == Form::kList || row->form == Form::kVat || row->form == Form::kIrr ||
                        row->form == Form::kLookup;
    for (const int k : x.kids) {
      std::optional<Text> a = ranges ? emit(k) : value(k);
      if (!a) return std::nullopt;
      args.push_back(std::move(*a));
    }
    const auto joined = [&args](std::size_t first) {
      std::string s;
      for (std::size_t i = first; i < args.size(); ++i) {
        if (i > first) s.push_back(',');
        s += args[i].text;
      }
      return s;
    };
    const auto wrong = [&] { return refuse(name + " with " + std::to_string(count) + " arguments"); };
    switch (row->form) {
      case Form::kSame:
        if (count != 1) return wrong();
        return Text{native + "(" + args[0].text + ")"};
      case Form::kList:
        if (count < 1 || count > kMaxListArguments) return wrong();
        return Text{native + "(" + joined(0) + ")"};
      case Form::kNoArgs:
        if (count != 0) return wrong();
        return Text{native + "()"};
      case Form::kIf:
        if (std::optional<Text> t = lookup_with_error(x)) return t;
        if (count == 2) return Text{native + "(" + joined(0) + ",FALSO())"};
        if (count != 3) return wrong();
        return Text{native + "(" + joined(0) + ")"};
      case Form::kSwap2:
        if (count != 2) return wrong();
        return Text{native + "(" + args[1].text + "," + args[0].text + ")"};
      case Form::kTrunc:
        if (count == 2 && !is_number(node(x.kids[1]), 0)) return refuse("TRUNC keeping digits after the point");
        if (count != 1 && count != 2) return wrong();
        return Text{native + "(" + args[0].text + ")"};
      case Form::kChoose: {
        if (count < 2 || count > kMaxListArguments) return wrong();
        for (const Text& a : args) {
          if (a.is_range) return refuse("CHOOSE of a range");
        }
        return Text{native + "(" + choice_less_one(x.kids[0], args[0]) + "," + joined(1) + ")"};
      }
      case Form::kIrr:
        if (count < 1 || count > 2 || !args[0].is_range || (count == 2 && args[1].is_range)) {
          return refuse("IRR other than of one range and a guess");
        }
        return Text{native + "(" + (count == 2 ? args[1].text : std::string("0.1")) + "," + args[0].text + ")"};
      case Form::kAnnuity: {
        if (count != 3) return wrong();
        const Node& v = node(x.kids[2]);
        std::string amount;
        if (v.kind == Kind::kNeg) {
          const std::optional<Text> inner = value(v.kids[0]);
          if (!inner) return std::nullopt;
          amount = inner->text;
        } else {
          amount = "-" + at(args[2], kAtom, true);
        }
        return Text{native + "(" + amount + "," + args[0].text + "," + args[1].text + ")"};
      }
      case Form::kLookup:
        if (count != 3 || args[0].is_range || !args[1].is_range || !args[2].is_range) {
          return refuse("LOOKUP other than of a value, a range of keys and a range of results");
        }
        return Text{native + "(4," + joined(0) + ")"};
      case Form::kYear:
        if (count != 1) return wrong();
        return Text{"(" + native + "(" + args[0].text + ")+1900)"};
      case Form::kLog:
        if (count == 2 && !is_number(node(x.kids[1]), 10)) return refuse("LOG to a base other than 10");
        if (count != 1 && count != 2) return wrong();
        return Text{native + "(" + args[0].text + ")"};
      case Form::kVat:
        if (count < 2 || count > kMaxListArguments || args[0].is_range) return wrong();
        return Text{native + "(" + joined(0) + ")"};
      case Form::kValue:
        if (count != 1) return wrong();
        return args[0];
      case Form::kNone:
        return refuse(name + ": " + std::string(row->why));
    }
    return std::nullopt;
  }

  // IF(x<first key,#VALUE!,LOOKUP(x,keys,results)), the export's form of INDIC(4,x,keys,results):
  // below its first key the lookup is an error that EERRO sees.
  std::optional<Text> lookup_with_error(const Node& x) {
    if (x.kids.size() != 3 || node(x.kids[1]).kind != Kind::kError || node(x.kids[1]).text != "#VALUE!" ||
        !is_call(x.kids[2], "LOOKUP", 3)) {
      return std::nullopt;
    }
    const Node& test = node(x.kids[0]);
    const Node& lookup = node(x.kids[2]);
    const Node& keys = node(lookup.kids[1]);
    const Node& first = node(test.kids.size() == 2 ? test.kids[1] : x.kids[0]);
    if (test.kind != Kind::kBinary || test.text != "<" || keys.kind != Kind::kRange || first.kind != Kind::kCell) {
      return std::nullopt;
    }
    const Node& k1 = node(keys.kids[0]);
    const Node& k2 = node(keys.kids[1]);
    if (first.row != std::min(k1.row, k2.row) || first.column != std::min(k1.column, k2.column)) return std::nullopt;
    Writer probe(n_);
    const std::optional<Text> x1 = probe.value(test.kids[0]), x2 = probe.value(lookup.kids[0]);
    if (!x1 || !x2 || x1->text != x2->text) return std::nullopt;
    Writer inner(n_);
    return inner.call(lookup);
  }

  // The first argument of CHOOSE less one: n+1 gives n, a whole constant its predecessor.
  std::string choice_less_one(int i, const Text& t) {
    const Node& x = node(i);
    if (x.kind == Kind::kBinary && x.text == "+" && is_number(node(x.kids[1]), 1)) {
      Writer inner(n_);
      if (const std::optional<Text> a = inner.value(x.kids[0])) return a->text;
    }
    if (x.kind == Kind::kNumber && x.text.find_first_not_of("0123456789") == std::string::npos &&
        x.text.size() < 9) {
      const long v = std::stol(x.text);
      if (v >= 1) return std::to_string(v - 1);
    }
    return at(t, kAdd) + "-1";
  }

  // An operand of AND, OR or NOT: `A6<>0` and `N(A4)<>0`, how the export writes a reference
  // there (the workbook's AND leaves an empty or text cell out, the native "&" reads it as 0),
  // are the reference itself, as a native logical operator takes any number but 0 as true.
  std::optional<Text> logic_operand(int i) {
    const Node& x = node(i);
    if (x.kind == Kind::kBinary && x.text == "<>" && node(x.kids[1]).kind == Kind::kNumber &&
        node(x.kids[1]).text == "0") {
      int cell = x.kids[0];
      const Node& left = node(cell);
      if (left.kind == Kind::kCall && upper_name(left.text) == "N" && left.kids.size() == 1) cell = left.kids[0];
      if (node(cell).kind == Kind::kCell) return value(cell);
    }
    return value(i);
  }

  std::optional<Text> logic(const Node& x, bool is_and) {
    if (x.kids.size() < 2) return refuse(std::string(is_and ? "AND" : "OR") + " of one argument");
    std::string s;
    for (std::size_t k = 0; k < x.kids.size(); ++k) {
      const std::optional<Text> a = logic_operand(x.kids[k]);
      if (!a) return std::nullopt;
      if (k > 0) s += is_and ? "&" : "|";
      s += at(*a, is_and ? kNot : kAnd);
    }
    return Text{s, is_and ? kAnd : kOr};
  }

  // DATE of three whole constants within the native date's years is a native date constant.
  std::optional<Text> date(const Node& x) {
    if (x.kids.size() != 3) return refuse("DATE with other than three arguments");
    int v[3];
    for (int k = 0; k < 3; ++k) {
      const Node& a = node(x.kids[static_cast<std::size_t>(k)]);
      if (a.kind != Kind::kNumber || a.text.find_first_not_of("0123456789") != std::string::npos || a.text.size() > 4) {
        return refuse("DATE of other than constant numbers");
      }
      v[k] = std::stoi(a.text);
    }
    const int year = v[0], month = v[1], day = v[2];
    if (year < sheet::kFirstDateYear || year > sheet::kLastDateYear) return refuse("DATE of a year the native two digits do not reach");
    static constexpr std::array<int, 13> kDays = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && year % 100 != 0;  // 1930 to 2029: 2000 is leap, as here
    if (month < 1 || month > 12 || day < 1 || day > kDays[static_cast<std::size_t>(month)] ||
        (month == 2 && day == 29 && !(leap || year == 2000))) {
      return refuse("DATE of a day that does not exist");
    }
    char text[8];
    const int yy = year % 100;
    text[0] = '\\';
    text[1] = static_cast<char>('0' + day / 10);
    text[2] = static_cast<char>('0' + day % 10);
    text[3] = static_cast<char>('0' + month / 10);
    text[4] = static_cast<char>('0' + month % 10);
    text[5] = static_cast<char>('0' + yy / 10);
    text[6] = static_cast<char>('0' + yy % 10);
    text[7] = 0;
    // The native year 00 counts as no leap year: 29 February 2000 has no native constant.
    if (month == 2 && day == 29 && yy == 0) return refuse("DATE of 29 February 2000, which the native date lacks");
    return Text{std::string(text, 7)};
  }

  const std::vector<Node>& n_;
  std::string why_;
};

}  // namespace

std::span<const InverseRow> inverse_table() { return kInverse; }

const InverseRow* inverse_row(std::string_view name) {
  std::string u(name);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string_view prefix : {"_XLFN.", "_XLWS."}) {
    if (u.compare(0, prefix.size(), prefix) == 0) u.erase(0, prefix.size());
  }
  const auto it = std::lower_bound(kInverse.begin(), kInverse.end(), u,
                                   [](const InverseRow& r, const std::string& n) { return r.name < n; });
  return it != kInverse.end() && it->name == u ? &*it : nullptr;
}

NativeFormula translate_formula(std::string_view formula, int row_shift, int column_shift) {
  NativeFormula out;
  Parser parser(formula, row_shift, column_shift);
  const int root = parser.run();
  if (root < 0) {
    out.why_not = parser.why();
    return out;
  }
  Writer writer(parser.nodes());
  const std::optional<Text> t = writer.run(root);
  if (!t) {
    out.why_not = writer.why();
    return out;
  }
  out.ok = true;
  out.text = t->text;
  return out;
}

}  // namespace conv::xlsx_import
