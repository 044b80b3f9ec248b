#include "formula/decompiler.h"

#include <algorithm>
#include <vector>

#include "formula/code.h"
#include "formula/function_table.h"
#include "formula/lexer.h"

namespace conv::formula {
namespace {

// The grammar's levels, from the lowest precedence to the highest. A text stands without
// parentheses where the grammar asks for its level or a lower one (a higher number).
enum Level : int {
  kRangeLevel = 0,  // a:b, only as an argument of a call
  kOrLevel = 1,     // EXPRESSA
  kAndLevel = 2,    // EXP_CONJ
  kNotLevel = 3,    // NEGACAO
  kRelationLevel = 4,  // COMPARAC
  kSumLevel = 5,    // SOMAT
  kTermLevel = 6,   // TERMO
  kPowerLevel = 7,  // EXPOE: a signed factor, or powers
  kFactorLevel = 8, // FATOR
};

constexpr std::uint8_t kImportMinus = 0xBF;  // the imports' negative constant
constexpr std::uint8_t kImportCall = 0xC1;   // the DIF import's fixed calls
constexpr std::size_t kMaxTextConstant = 10;
constexpr int kMaxIntegerZeros = 18;         // digits of a number part
constexpr int kMaxExponent = 63;

// One value on the stack: its text and what the grammar needs to know of it.
struct Piece {
  std::string text;
  int level = kFactorLevel;
  bool starts_with_sign = false;  // "+" or "-" first: refused right after + - * /
  bool is_cell = false;           // a bare cell reference, which may close a range
};

bool is_number_byte(std::uint8_t b) {
  return is_digit(b) || b == '.' || b == 'E' || b == 'e' || b == '+' || b == '-';
}

// A character of a text constant: 20..7F or A0..FE, the double quote excepted.
bool ends_text(std::uint8_t b) { return b < 0x20 || (b >= 0x80 && b <= 0x9F) || b == 0xFF; }

// The compiler counts the zeros of a zero integer part, and of a fraction of zeros only, in
// the decimal exponent that it checks, but writes a single "0" for them. A zero with a large
// exponent (00E64, 0.000E66) then needs those zeros back to compile again.
std::string number_text(std::string_view item) {
  const std::size_t letter = item.find_first_of("Ee");
  const std::string_view mantissa = item.substr(0, letter);
  if (letter == std::string_view::npos || mantissa.empty() || mantissa[0] != '0') {
    return std::string(item);
  }
  const std::size_t point = mantissa.find('.');
  const std::string_view integer = mantissa.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
  if (integer != "0" || fraction.find_first_not_of('0') != std::string_view::npos) {
    return std::string(item);
  }
  std::string_view exponent = item.substr(letter + 1);
  bool negative = false;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.remove_prefix(1);
  }
  if (negative || exponent.empty() ||
      exponent.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::string(item);
  }
  while (exponent.size() > 1 && exponent[0] == '0') exponent.remove_prefix(1);
  if (exponent.size() > 3) return std::string(item);  // past any zeros that could help
  int e = 0;
  for (const char c : exponent) e = e * 10 + (c - '0');
  // Zeros the exponent check must see: z of the integer part counts its digits less one,
  // z of a fraction all its zeros.
  const int have = fraction.empty() ? 0 : static_cast<int>(fraction.size());
  const int need = e - kMaxExponent;
  if (need <= have) return std::string(item);
  const int limit = fraction.empty() ? kMaxIntegerZeros - 1 : kMaxIntegerZeros;
  const int zeros = std::min(need, limit);
  std::string out;
  if (fraction.empty()) {
    out.assign(static_cast<std::size_t>(zeros) + 1, '0');
  } else {
    out = "0." + std::string(static_cast<std::size_t>(zeros), '0');
  }
  out.append(item.substr(letter));
  return out;
}

class Decompiler {
 public:
  explicit Decompiler(std::span<const std::uint8_t> code) : code_(code) {}

  Decompiled run() {
    Decompiled d;
    const std::size_t limit = std::min(code_.size(), kCodeAreaSize);
    std::size_t end = limit;
    for (std::size_t i = 0; i + 1 < limit; ++i) {
      if (code_[i] == kEndMark && code_[i + 1] == kEndMark) {
        end = i;
        break;
      }
    }
    if (end == limit) return fail(CodeFault::kNoEndMark, limit);
    end_ = end;
    d.code_length = end + 2;
    while (at_ < end_) {
      if (!item()) {
        Decompiled f = fail(fault_, fault_at_);
        f.code_length = d.code_length;
        return f;
      }
    }
    if (stack_.size() != 1) {
      Decompiled f = fail(CodeFault::kLeftOver, end_);
      f.code_length = d.code_length;
      return f;
    }
    d.ok = true;
    d.text = std::move(stack_.back().text);
    return d;
  }

 private:
  static Decompiled fail(CodeFault fault, std::size_t at) {
    Decompiled d;
    d.fault = fault;
    d.error_at = at;
    return d;
  }

  bool refuse(CodeFault fault, std::size_t at) {
    fault_ = fault;
    fault_at_ = at;
    return false;
  }

  // The piece as it may stand where the grammar asks for `level`; parentheses when it may not.
  static std::string operand(const Piece& p, int level, bool no_sign = false) {
    if (p.level >= level && !(no_sign && p.starts_with_sign)) return p.text;
    return "(" + p.text + ")";
  }

  bool pop(std::size_t n, std::size_t at, std::vector<Piece>& out) {
    if (stack_.size() < n) return refuse(CodeFault::kMissingOperand, at);
    out.assign(std::make_move_iterator(stack_.end() - static_cast<std::ptrdiff_t>(n)),
               std::make_move_iterator(stack_.end()));
    stack_.resize(stack_.size() - n);
    return true;
  }

  bool item() {
    const std::size_t start = at_;
    const std::uint8_t b = code_[at_++];
    switch (b) {
      case kCellOperand: return cell(start);
      case kNumberOperand: return number(start);
      case kTextOperand: return text(start);
      case kDateOperand: return date(start);
      case kAdd: return binary(start, "+", kSumLevel, kSumLevel, kTermLevel, true);
      case kSubtract: return binary(start, "-", kSumLevel, kSumLevel, kTermLevel, true);
      case kMultiply: return binary(start, "*", kTermLevel, kTermLevel, kPowerLevel, true);
      case kDivide: return binary(start, "/", kTermLevel, kTermLevel, kPowerLevel, true);
      case kLess: return binary(start, "<", kRelationLevel, kSumLevel, kSumLevel, false);
      case kGreater: return binary(start, ">", kRelationLevel, kSumLevel, kSumLevel, false);
      case kEqual: return binary(start, "=", kRelationLevel, kSumLevel, kSumLevel, false);
      case kNotEqual: return binary(start, "!=", kRelationLevel, kSumLevel, kSumLevel, false);
      case kGreaterEqual: return binary(start, ">=", kRelationLevel, kSumLevel, kSumLevel, false);
      case kLessEqual: return binary(start, "<=", kRelationLevel, kSumLevel, kSumLevel, false);
      case kAnd: return binary(start, "&", kAndLevel, kAndLevel, kNotLevel, false);
      case kOr: return binary(start, "|", kOrLevel, kOrLevel, kAndLevel, false);
      // The left operand of "**" is a factor, a signed factor or powers: -2**2 is (-2)**2.
      case kPower: return binary(start, "**", kPowerLevel, kPowerLevel, kFactorLevel, false);
      case kRange: return range(start);
      case kUnaryPlus: return sign(start, "+");
      case kUnaryMinus:
      case kImportMinus: return sign(start, "-");
      case kNot: return negation(start);
      case kCall:
      case kImportCall: return call(start);
      case kParentheses: return group(start);
      default: return refuse(CodeFault::kUnknownByte, start);
    }
  }

  bool cell(std::size_t start) {
    if (end_ - at_ < 5) return refuse(CodeFault::kTruncatedItem, start);
    const int row = code_[at_] | code_[at_ + 1] << 8;
    const int column = code_[at_ + 2] | code_[at_ + 3] << 8;
    if (code_[at_ + 4] != kCellValue) return refuse(CodeFault::kBadReference, at_ + 4);
    std::string name = cell_name(row, column);
    if (name.empty()) return refuse(CodeFault::kBadReference, start);
    at_ += 5;
    Piece p;
    p.text = std::move(name);
    p.is_cell = true;
    stack_.push_back(std::move(p));
    return true;
  }

  bool number(std::size_t start) {
    const std::size_t first = at_;
    while (at_ < end_ && is_number_byte(code_[at_])) ++at_;
    if (at_ == first || !is_digit(code_[first])) return refuse(CodeFault::kBadConstant, start);
    Piece p;
    p.text = number_text(std::string_view(reinterpret_cast<const char*>(code_.data()) + first,
                                          at_ - first));
    stack_.push_back(std::move(p));
    return true;
  }

  bool text(std::size_t start) {
    Piece p;
    p.text = "\\\"";
    while (at_ < end_ && !ends_text(code_[at_])) {
      if (code_[at_] == '"' || at_ - start > kMaxTextConstant) {
        return refuse(CodeFault::kBadConstant, start);
      }
      p.text.push_back(static_cast<char>(code_[at_++]));
    }
    p.text.push_back('"');
    stack_.push_back(std::move(p));
    return true;
  }

  // Written as \dd/mm/yy; the compiler reads it as it reads \ddmmyy.
  bool date(std::size_t start) {
    if (end_ - at_ < 6) return refuse(CodeFault::kTruncatedItem, start);
    Piece p;
    p.text = "\\";
    for (int i = 0; i < 6; ++i) {
      const std::uint8_t c = code_[at_++];
      if (!is_digit(c)) return refuse(CodeFault::kBadConstant, start);
      if (i == 2 || i == 4) p.text.push_back('/');
      p.text.push_back(static_cast<char>(c));
    }
    stack_.push_back(std::move(p));
    return true;
  }

  // `left` and `right` are the levels the grammar asks of the operands; after + - * / the
  // right operand may not begin with a sign.
  bool binary(std::size_t start, const char* op, int level, int left, int right, bool no_sign) {
    std::vector<Piece> args;
    if (!pop(2, start, args)) return false;
    Piece p;
    p.text = operand(args[0], left) + op + operand(args[1], right, no_sign);
    p.level = level;
    p.starts_with_sign = args[0].level >= left && args[0].starts_with_sign;
    stack_.push_back(std::move(p));
    return true;
  }

  // The first corner is whatever expression stands before ":", the second a cell.
  bool range(std::size_t start) {
    std::vector<Piece> args;
    if (!pop(2, start, args)) return false;
    if (!args[1].is_cell) return refuse(CodeFault::kBadRange, start);
    Piece p;
    p.text = operand(args[0], kOrLevel) + ":" + args[1].text;
    p.level = kRangeLevel;
    stack_.push_back(std::move(p));
    return true;
  }

  bool sign(std::size_t start, const char* op) {
    std::vector<Piece> args;
    if (!pop(1, start, args)) return false;
    Piece p;
    p.text = op + operand(args[0], kFactorLevel);
    p.level = kPowerLevel;
    p.starts_with_sign = true;
    stack_.push_back(std::move(p));
    return true;
  }

  bool negation(std::size_t start) {
    std::vector<Piece> args;
    if (!pop(1, start, args)) return false;
    Piece p;
    p.text = "!" + operand(args[0], kRelationLevel);
    p.level = kNotLevel;
    stack_.push_back(std::move(p));
    return true;
  }

  bool group(std::size_t start) {
    std::vector<Piece> args;
    if (!pop(1, start, args)) return false;
    Piece p;
    p.text = "(" + args[0].text + ")";
    stack_.push_back(std::move(p));
    return true;
  }

  bool call(std::size_t start) {
    if (at_ >= end_) return refuse(CodeFault::kTruncatedItem, start);
    const std::uint8_t index = code_[at_++];
    const std::optional<FunctionEntry> f = function_at(index);
    if (!f) return refuse(CodeFault::kBadFunction, start + 1);
    std::size_t count = f->count;
    if (f->has_list()) {
      if (at_ >= end_) return refuse(CodeFault::kTruncatedItem, start);
      count = code_[at_++];
    }
    std::vector<Piece> args;
    if (!pop(count, start, args)) return false;
    Piece p;
    p.text.assign(f->text_name());
    p.text.push_back('(');
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) p.text.push_back(',');
      p.text.append(operand(args[i], kRangeLevel));
    }
    p.text.push_back(')');
    stack_.push_back(std::move(p));
    return true;
  }

  std::span<const std::uint8_t> code_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::vector<Piece> stack_;
  CodeFault fault_ = CodeFault::kNone;
  std::size_t fault_at_ = 0;
};

}  // namespace

Decompiled decompile(std::span<const std::uint8_t> code) { return Decompiler(code).run(); }

std::string column_letters(int column) {
  if (column < 1 || column > kMaxColumn) return {};
  std::string out;
  if (column > 26) out.push_back(static_cast<char>('A' + (column - 1) / 26 - 1));
  out.push_back(static_cast<char>('A' + (column - 1) % 26));
  return out;
}

std::string cell_name(int row, int column) {
  if (row < 1 || row > kMaxRow) return {};
  std::string out = column_letters(column);
  if (out.empty()) return {};
  return out + std::to_string(row);
}

const char* code_fault_text(CodeFault fault) {
  switch (fault) {
    case CodeFault::kNone: return "no fault";
    case CodeFault::kNoEndMark: return "no end mark FF FF";
    case CodeFault::kTruncatedItem: return "item cut short";
    case CodeFault::kUnknownByte: return "byte that begins no item";
    case CodeFault::kMissingOperand: return "operator without its operands";
    case CodeFault::kLeftOver: return "not one value at the end mark";
    case CodeFault::kBadReference: return "cell reference outside the sheet or not used by value";
    case CodeFault::kBadRange: return "second corner of a range is not a cell";
    case CodeFault::kBadFunction: return "function index past the table";
    case CodeFault::kBadConstant: return "constant that formula text cannot hold";
  }
  return "unknown fault";
}

}  // namespace conv::formula
