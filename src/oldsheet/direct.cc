#include "oldsheet/direct.h"

#include <array>
#include <cstring>

#include "formula/code.h"
#include "formula/function_table.h"
#include "formula/lexer.h"
#include "oldsheet/cell.h"
#include "oldsheet/translate.h"

namespace conv::oldsheet {

namespace {

namespace f = formula;

constexpr std::size_t kLimit = f::kCodeAreaSize - 2;  // code bytes before FF FF
constexpr int kMaxGroups = 10;                        // grouping parentheses open at once
constexpr std::size_t kMaxReferenceName = 6;
constexpr std::size_t kMaxRowDigits = 4;
constexpr int kMinExponent = -64, kMaxExponent = 63;
constexpr int kNotEntry = 25;  // NAO
constexpr std::uint8_t kNoFunction = 0xFF;

constexpr std::uint8_t kDigit = 1, kUpper = 2, kLower = 4;
constexpr auto kClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = kDigit;
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = kUpper;
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = kLower;
  return classes;
}();
bool is(char c, std::uint8_t classes) { return (kClasses[static_cast<std::uint8_t>(c)] & classes) != 0; }
bool is_digit(char c) { return is(c, kDigit); }
bool is_upper(char c) { return is(c, kUpper); }
bool is_letter(char c) { return is(c, kUpper | kLower); }
bool is_letter_or_digit(char c) { return is(c, kDigit | kUpper | kLower); }

// The function that an entry of the name table stands for: its TFP index (kNoFunction for
// @NAO, @E and @OU, which are operators, and for entry 0), its count and whether that is a list.
struct Target {
  std::uint8_t index = kNoFunction;
  std::uint8_t count = 0;
  bool list = false;
};

constexpr bool same_name(const f::FunctionEntry& e, std::string_view name) {
  for (std::size_t i = 0; i < f::kNameLength; ++i) {
    const char c = i < name.size() ? name[i] : ' ';
    if (e.name[i] != c) return false;
  }
  return name.size() <= f::kNameLength;
}

constexpr int entry_of(std::string_view name) {
  for (std::size_t k = 1; k < kOldNames; ++k) {
    if (kNameTable[k].old_name == name) return static_cast<int>(k);
  }
  return 0;
}
static_assert(entry_of("NAO") == kNotEntry);

constexpr auto kTargets = [] {
  std::array<Target, kOldNames> targets{};
  for (std::size_t k = 1; k < kOldNames; ++k) {
    std::string_view current = kNameTable[k].current;
    if (kNameTable[k].shape == Shape::kNoArguments) current.remove_suffix(2);  // "()"
    for (std::size_t i = 0; i < f::kLanguageFunctions; ++i) {
      if (same_name(f::TFP[i], current)) {
        targets[k] = {static_cast<std::uint8_t>(i), f::TFP[i].count, f::TFP[i].has_list()};
      }
    }
  }
  return targets;
}();
constexpr bool every_call_has_its_function() {
  for (std::size_t k = 1; k < kOldNames; ++k) {
    const Shape shape = kNameTable[k].shape;
    const bool call = shape == Shape::kNoArguments || shape == Shape::kLookup ||
                      (shape == Shape::kCall && k != static_cast<std::size_t>(kNotEntry));
    if (call != (kTargets[k].index != kNoFunction)) return false;
    if (shape == Shape::kNoArguments && kTargets[k].count != 0) return false;
  }
  return kTargets[static_cast<std::size_t>(entry_of("LOCAL"))].index == f::fn::kIndic &&
         kTargets[static_cast<std::size_t>(entry_of("LOCAL"))].count == 4;
}
static_assert(every_call_has_its_function(), "each name stands for a function of the language");

// One pass: the grammar of the compiler over the old text, as the translation would have
// rewritten it. Every routine returns false when it refuses; nothing is made then.
class Pass {
 public:
  // The text with NULs behind it, which no rule takes: it ends there for every look ahead.
  explicit Pass(std::string_view text) : n_(text.size()) { std::memcpy(s_.data(), text.data(), n_); }

  // The code into `code` and its length, or 0.
  std::size_t run(std::uint8_t* code) {
    // Every character that a rule takes it names; anything else stops the pass before the end.
    if (!expression() || i_ != n_) return 0;
    code_[len_++] = f::kEndMark;  // the compiler keeps room for it
    code_[len_++] = f::kEndMark;
    std::memcpy(code, code_.data(), len_);
    return len_;
  }

 private:
  char at(std::size_t k) const { return s_[k]; }  // k is at most n_ + 1
  char peek() const { return s_[i_]; }

  // The compiler writes nothing past kLimit; an item that does not fit is an error.
  bool emit(std::uint8_t b) {
    if (len_ >= kLimit) return false;
    code_[len_++] = b;
    return true;
  }
  bool emit2(std::uint8_t a, std::uint8_t b) { return emit(a) && emit(b); }
  template <std::size_t M>
  bool emit(const std::uint8_t (&bytes)[M]) {
    if (M > kLimit - len_) return false;
    std::memcpy(code_.data() + len_, bytes, M);
    len_ += M;
    return true;
  }

  // A point after a digit and before an upper-case letter: the translation's ":" of a range.
  bool range_point(std::size_t k) const {
    return at(k) == '.' && k > 0 && is_digit(s_[k - 1]) && is_upper(at(k + 1));
  }
  bool range_colon(std::size_t k) const { return at(k) == ':' || range_point(k); }

  // EXPRESSA: with "|", "&" and "!" not taken, a comparison.
  bool expression() { return comparison(); }

  // COMPARAC: one relation at most.
  bool comparison() {
    if (!sum()) return false;
    std::uint8_t op = 0;
    std::size_t width = 1;
    switch (peek()) {
      case '<': op = at(i_ + 1) == '=' ? (width = 2, f::kLessEqual) : f::kLess; break;
      case '>': op = at(i_ + 1) == '=' ? (width = 2, f::kGreaterEqual) : f::kGreater; break;
      case '=': op = f::kEqual; break;
      default: return true;
    }
    i_ += width;
    return sum() && emit(op);
  }

  // SOMAT and TERMO: no sign right after their operators.
  bool sum() {
    if (!term()) return false;
    while (peek() == '+' || peek() == '-') {
      const std::uint8_t op = peek() == '+' ? f::kAdd : f::kSubtract;
      ++i_;
      if (peek() == '+' || peek() == '-') return false;
      if (!term() || !emit(op)) return false;
    }
    return true;
  }

  bool term() {
    if (!power()) return false;
    while ((peek() == '*' && at(i_ + 1) != '*') || peek() == '/') {
      const std::uint8_t op = peek() == '*' ? f::kMultiply : f::kDivide;
      ++i_;
      if (peek() == '+' || peek() == '-') return false;
      if (!power() || !emit(op)) return false;
    }
    return true;
  }

  // EXPOE: the sign binds tighter than the power; "^" is the translation's "**".
  bool power() {
    std::uint8_t sign = 0;
    if (peek() == '+' || peek() == '-') {
      sign = peek() == '+' ? f::kUnaryPlus : f::kUnaryMinus;
      ++i_;
    }
    if (!factor() || (sign != 0 && !emit(sign))) return false;
    for (;;) {
      if (peek() == '^') {
        ++i_;
      } else if (peek() == '*' && at(i_ + 1) == '*') {
        i_ += 2;
      } else {
        return true;
      }
      if (!factor() || !emit(f::kPower)) return false;
    }
  }

  bool factor() {
    const char c = peek();
    if (c == '(') {
      ++i_;
      if (!open_group() || !expression() || peek() != ')') return false;
      ++i_;
      return close_group();
    }
    if (is_digit(c)) return number(false);
    if (c == '.') return is_digit(at(i_ + 1)) && number(true);  // the translation writes "0."
    if (is_letter(c)) return cell(false);
    if (c == '@') return function();
    return false;
  }

  bool open_group() {
    if (groups_ >= kMaxGroups) return false;
    ++groups_;
    return true;
  }
  bool close_group() {
    --groups_;
    return emit(f::kParentheses);
  }

  // A cell operand, or the second corner of a range: a name (not one before "(") that CVCEL
  // takes, of at most 6 characters.
  bool cell(bool corner) {
    const std::size_t start = i_;
    if (!is_letter(peek())) return false;
    while (is_letter_or_digit(peek())) ++i_;
    const std::size_t length = i_ - start;
    if (peek() == '(' || length > kMaxReferenceName) return false;
    // CVCEL on a name of letters and digits: one or two letters, a column up to IV, then one
    // to four digits, a row of 1 to 2048; what follows them is not looked at.
    const char* name = s_.data() + start;
    const auto upper = [](char c) { return c >= 'a' ? c - 32 : c; };
    std::size_t letters = 1;
    int column = upper(name[0]) - 64;
    if (letters < length && is_letter(name[letters])) column = column * 26 + upper(name[letters++]) - 64;
    if ((letters < length && is_letter(name[letters])) || column > f::kMaxColumn) return false;
    std::size_t digits = 0;
    int row = 0;
    while (letters + digits < length && is_digit(name[letters + digits]) && digits <= kMaxRowDigits) {
      row = row * 10 + (name[letters + digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > kMaxRowDigits || row == 0 || row > f::kMaxRow) return false;
    const std::uint8_t item[] = {f::kCellOperand,
                                 static_cast<std::uint8_t>(row & 0xFF),
                                 static_cast<std::uint8_t>(row >> 8),
                                 static_cast<std::uint8_t>(column & 0xFF),
                                 static_cast<std::uint8_t>(column >> 8),
                                 f::kCellValue};
    return emit(item) && (!corner || emit(f::kRange));
  }

  // The compiler's number item: the integer digits but their leading zeros ("0" when all are
  // zero), the fraction but its trailing zeros, the exponent as written; at most 18 digits in
  // a part and in all, the decimal exponent within -64 to 63. A point that begins the number
  // (`zero`) stands after the "0" that the translation puts before it.
  bool number(bool zero) {
    std::uint8_t* const item = code_.data() + len_;  // built in place, room behind kLimit
    std::size_t k = 0;
    item[k++] = f::kNumberOperand;
    std::size_t digits = 1;
    const char* integer = "0";
    if (!zero) {
      integer = s_.data() + i_;
      while (is_digit(peek())) ++i_;
      digits = static_cast<std::size_t>(s_.data() + i_ - integer);
    }
    if (digits > f::kMaxDigits) return false;
    std::size_t first = 0;
    while (first < digits && integer[first] == '0') ++first;
    const bool zero_integer = first == digits;
    std::size_t integer_digits = 0, fraction_digits = 0;
    long long z = 0;  // zeros between the point and the first significant digit
    if (zero_integer) {
      item[k++] = '0';
      integer_digits = 1;
      z = static_cast<long long>(digits) - 1;
    } else {
      for (std::size_t d = first; d < digits; ++d) item[k++] = static_cast<std::uint8_t>(integer[d]);
      integer_digits = digits - first;
    }
    // A point before an upper-case letter is the ":" of a range, not a fraction.
    if (peek() == '.' && !range_point(i_)) {
      ++i_;
      const char* fraction = s_.data() + i_;
      while (is_digit(peek())) ++i_;
      const auto count = static_cast<std::size_t>(s_.data() + i_ - fraction);
      if (count == 0 || count > f::kMaxDigits) return false;
      std::size_t end = count;
      while (end > 1 && fraction[end - 1] == '0') --end;
      item[k++] = '.';
      for (std::size_t d = 0; d < end; ++d) item[k++] = static_cast<std::uint8_t>(fraction[d]);
      fraction_digits = end;
      std::size_t lead = 0;
      while (lead < count && fraction[lead] == '0') ++lead;
      z = static_cast<long long>(lead);
    }
    long long e = 0;
    if (peek() == 'E' || peek() == 'e') {
      item[k++] = static_cast<std::uint8_t>(peek());
      ++i_;
      bool negative = false;
      if (peek() == '+' || peek() == '-') {
        negative = peek() == '-';
        item[k++] = static_cast<std::uint8_t>(peek());
        ++i_;
      }
      const char* exponent = s_.data() + i_;
      while (is_digit(peek())) ++i_;
      const auto count = static_cast<std::size_t>(s_.data() + i_ - exponent);
      if (count == 0 || count > f::kMaxDigits) return false;
      for (std::size_t d = 0; d < count; ++d) {
        item[k++] = static_cast<std::uint8_t>(exponent[d]);
        e = e * 10 + (exponent[d] - '0');
      }
      if (negative) e = -e;
    }
    if (integer_digits + fraction_digits > f::kMaxDigits) return false;
    const long long exponent = zero_integer ? e - z : static_cast<long long>(integer_digits) + e;
    if (exponent < kMinExponent || exponent > kMaxExponent || k > kLimit - len_) return false;
    len_ += k;
    return true;
  }

  // A call opened: the compiler refuses one whose items, with those of the calls still open,
  // could not fit behind the code written.
  bool open_call() {
    ++calls_;
    return len_ + 2 * static_cast<std::size_t>(calls_) <= kLimit;
  }

  bool call_item(const Target& t, int given) {
    --calls_;
    if (!emit2(f::kCall, t.index)) return false;
    return !t.list || emit(static_cast<std::uint8_t>(given));
  }

  // The arguments of a call, "(" read: expressions, each perhaps the first corner of a range,
  // separated by commas. The translation may write `before` arguments ahead of them and
  // `after` behind (the caller writes their code), and drops the closing parenthesis of no
  // arguments, which the compiler then refuses. The compiler reads an argument while the count
  // allows one and refuses a list longer than its count, or a count not met.
  bool call_arguments(const Target& t, int before, int after, int& given) {
    int remaining = t.count;
    given = 0;
    const auto one = [&] {
      if (remaining <= 0) return false;
      --remaining;
      ++given;
      return true;
    };
    for (int k = 0; k < before; ++k) {
      if (!one()) return false;
    }
    if (peek() == ')') return false;
    for (;;) {
      if (!one() || !expression()) return false;
      if (range_colon(i_)) {
        ++i_;
        if (!cell(true)) return false;
      }
      if (peek() != ',') break;
      ++i_;
    }
    if (peek() != ')') return false;
    for (int k = 0; k < after; ++k) {
      if (!one()) return false;
    }
    return remaining == 0 || t.list;
  }

  bool function() {
    const std::size_t start = ++i_;
    while (is_letter_or_digit(peek())) ++i_;
    const int entry = PSQ_TAB(std::string_view(s_.data() + start, i_ - start));
    if (entry == 0) return false;
    const OldName& name = kNameTable[static_cast<std::size_t>(entry)];
    const Target& t = kTargets[static_cast<std::size_t>(entry)];
    if (name.shape == Shape::kNoArguments) return open_call() && call_item(t, 0);
    // The translation takes the character after the name for "(" whatever it is.
    if (peek() != '(') return false;
    ++i_;
    if (peek() == ')') return false;  // no closing text for no arguments
    switch (name.shape) {
      case Shape::kCall: {
        if (entry == kNotEntry) {  // "(!(" argument "))"
          if (!open_group() || !open_group() || !expression() || peek() != ')') return false;
          ++i_;
          return close_group() && emit(f::kNot) && close_group();
        }
        int given = 0;
        if (!open_call() || !call_arguments(t, 0, 0, given)) return false;
        ++i_;
        return call_item(t, given);
      }
      case Shape::kAnd:
      case Shape::kOr: {  // "(  " arguments joined by " & " or " | " " )"; ":" separates too
        const std::uint8_t op = name.shape == Shape::kAnd ? f::kAnd : f::kOr;
        if (!open_group()) return false;
        for (int k = 0;; ++k) {
          if (!comparison() || (k > 0 && !emit(op))) return false;
          if (peek() != ',' && !range_colon(i_)) break;
          ++i_;
        }
        if (peek() != ')') return false;
        ++i_;
        return close_group();
      }
      case Shape::kLookup: {  // "INDIC(3," table "," value ",1)"
        int given = 0;
        static constexpr std::uint8_t kThree[] = {f::kNumberOperand, '3'};
        static constexpr std::uint8_t kOne[] = {f::kNumberOperand, '1'};
        if (!open_call() || !emit(kThree) || !call_arguments(t, 1, 1, given)) return false;
        ++i_;
        return emit(kOne) && call_item(t, given);
      }
      default:
        return false;
    }
  }

  // The text and the code are the pass's own: a store of code into the caller's bytes could
  // alias the fields and make every step reload them.
  std::array<char, kOldFormulaSize + 8> s_{};
  std::size_t n_;
  std::size_t i_ = 0;
  static constexpr std::size_t kLongestNumber = 1 + 18 + 1 + 18 + 2 + 18;  // 04, digits, ".", "E-"
  std::array<std::uint8_t, kLimit + kLongestNumber + 2> code_;
  std::size_t len_ = 0;
  int groups_ = 0;
  int calls_ = 0;
};

}  // namespace

std::size_t one_pass_code(std::string_view formula, std::uint8_t* code) {
  if (formula.size() > kOldFormulaSize) return 0;
  return Pass(formula).run(code);
}

}  // namespace conv::oldsheet
