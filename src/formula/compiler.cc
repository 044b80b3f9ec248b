#include <algorithm>
#include <cstring>

#include "formula/compiler.h"
#include "formula/function_table.h"

namespace conv::formula {
namespace {

constexpr int kMaxParens = 10;            // grouping parentheses open at once
constexpr std::size_t kMaxReferenceName = 6;
constexpr std::size_t kMaxText = 10;      // characters of a text constant
constexpr int kMinExponent = -64;         // decimal exponent of 0.d1d2... x 10^e
constexpr int kMaxExponent = 63;
constexpr std::size_t kEndMarkSize = 2;
constexpr std::size_t kCallItemSize = 2;  // 0x91 and the index, at the least

// A number item is built whole and written at once: 04, 18 integer digits, ".", 18 fraction
// digits, the exponent letter, its sign and 18 exponent digits.
struct Item {
  std::array<std::uint8_t, 64> bytes;  // the first `size` are set
  std::size_t size = 0;
  void add(std::uint8_t b) { bytes[size++] = b; }
  void add(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) add(static_cast<std::uint8_t>(p[i]));
  }
};

}  // namespace

bool is_error_kind(std::uint8_t kind) {
  switch (kind) {
    case kNoError: case kBadReference: case kBadNumber: case kBadText: case kNotOperand:
    case kBadCall: case kUnclosedGroup: case kUnknownFunction: case kBadDate: case kNoDigits:
    case kLeftOver: case kTooDeep: case kSignAfterOperator: case kCodeTooLong:
      return true;
    default:
      return false;
  }
}

void Compiler::begin(std::string_view text, std::span<std::uint8_t> code) {
  text_ = text;
  code_ = code;
  limit_ = std::min(code.size(), kCodeAreaSize);
  EFONTE = 0;
  CAR = 0;
  PLIN = 0;
  T_SIMB = sym::kEnd;
  SIMBOLO.fill(' ');
  TAM_SIM = 0;
  END_BCOD = 0;
  NUMPAR = 0;
  DECT_ERR = 0;
  TIP_ERRO = kNoError;
  STRING.fill(0);
  FVT = false;
  FLAG = false;
  code_length_ = 0;
  error_at_ = 0;
  calls_open_ = 0;
  full_ = false;
  PEGA_CH();
}

void Compiler::EXPRQV(std::string_view text, std::span<std::uint8_t> code) {
  begin(text, code);
  if (limit_ < kEndMarkSize) {
    full_ = true;
    ERRO(kCodeTooLong);
    return;
  }
  ANALEX();
  EXPRESSA();
  code_[END_BCOD] = kEndMark;  // GERA_COD always leaves room for it
  code_[END_BCOD + 1] = kEndMark;
  code_length_ = END_BCOD + kEndMarkSize;
  if (T_SIMB != sym::kEnd) ERRO(kLeftOver);
  if (DECT_ERR != 0) PLIN = error_at_;
}

// Nothing is written past the area less its FF FF. The item that does not fit is left out
// whole, and so is everything after it: what stays is a prefix of the code.
void Compiler::GERA_COD(const std::uint8_t* bytes, std::size_t n) {
  if (full_) return;
  if (n > limit_ - kEndMarkSize - END_BCOD) {
    full_ = true;
    ERRO(kCodeTooLong);
    return;
  }
  // Items are a few bytes long: a loop costs less than a call.
  std::uint8_t* const to = code_.data() + END_BCOD;
  for (std::size_t i = 0; i < n; ++i) to[i] = bytes[i];
  END_BCOD += n;
}

// The first error is kept: its kind, and PLIN as it stood when it was found. The rest of the
// text is read to its end, so every routine on the way back stops at once.
void Compiler::ERRO(std::uint8_t kind) {
  if (DECT_ERR != 0) return;
  DECT_ERR = 0xFF;
  const std::size_t at = PLIN;
  while (T_SIMB != sym::kEnd) ANALEX();
  PLIN = at;
  error_at_ = at;
  TIP_ERRO = kind;
}

[[gnu::always_inline]] inline void Compiler::EXP_CONJ() {
  NEGACAO();
  while (T_SIMB == sym::kAmpersand) {
    ANALEX();
    NEGACAO();
    GERA_COD(kAnd);
  }
}

[[gnu::always_inline]] inline void Compiler::NEGACAO() {
  const bool negate = T_SIMB == sym::kBang;
  if (negate) ANALEX();
  COMPARAC();
  if (negate) GERA_COD(kNot);
}

[[gnu::always_inline]] inline void Compiler::COMPARAC() {
  SOMAT();
  std::uint8_t op = 0;
  switch (T_SIMB) {
    case sym::kLess: op = kLess; break;
    case sym::kGreater: op = kGreater; break;
    case sym::kEqual: op = kEqual; break;
    case sym::kNotEqual: op = kNotEqual; break;
    case sym::kGreaterEqual: op = kGreaterEqual; break;
    case sym::kLessEqual: op = kLessEqual; break;
    default: return;
  }
  ANALEX();
  SOMAT();
  GERA_COD(op);
}

// After a binary "+", "-", "*" or "/" a sign is refused (2*-3), but 2*(-3) is not. The right
// operand is still compiled and the operator written; after an error that code is not used.
[[gnu::always_inline]] inline void Compiler::SOMAT() {
  TERMO();
  while (T_SIMB == sym::kPlus || T_SIMB == sym::kMinus) {
    const std::uint8_t op = T_SIMB == sym::kPlus ? kAdd : kSubtract;
    ANALEX();
    if (T_SIMB == sym::kPlus || T_SIMB == sym::kMinus) ERRO(kSignAfterOperator);
    TERMO();
    GERA_COD(op);
  }
}

[[gnu::always_inline]] inline void Compiler::TERMO() {
  EXPOE();
  while (T_SIMB == sym::kTimes || T_SIMB == sym::kSlash) {
    const std::uint8_t op = T_SIMB == sym::kTimes ? kMultiply : kDivide;
    ANALEX();
    if (T_SIMB == sym::kPlus || T_SIMB == sym::kMinus) ERRO(kSignAfterOperator);
    EXPOE();
    GERA_COD(op);
  }
}

// The sign binds tighter than "**": -2**2 is the square of -2. No sign after "**".
[[gnu::always_inline]] inline void Compiler::EXPOE() {
  std::uint8_t sign = 0;
  if (T_SIMB == sym::kPlus || T_SIMB == sym::kMinus) {
    sign = T_SIMB == sym::kPlus ? kUnaryPlus : kUnaryMinus;
    ANALEX();
  }
  FATOR();
  if (sign != 0) GERA_COD(sign);
  while (T_SIMB == sym::kPower) {
    ANALEX();
    FATOR();
    GERA_COD(kPower);
  }
}

void Compiler::EXPRESSA() {
  EXP_CONJ();
  while (T_SIMB == sym::kBar) {
    ANALEX();
    EXP_CONJ();
    GERA_COD(kOr);
  }
}

void Compiler::FATOR() {
  switch (T_SIMB) {
    case sym::kOpen: group(); break;
    case sym::kQuote: text_constant(); break;
    case sym::kBackslash: date_constant(); break;
    case sym::kDigits: number(); break;
    case sym::kName: cell_reference(); break;
    case sym::kFunctionName: call(); break;
    default: ERRO(kNotOperand); break;
  }
}

void Compiler::group() {
  if (NUMPAR >= kMaxParens) {
    ERRO(kTooDeep);
    return;
  }
  ANALEX();
  ++NUMPAR;
  EXPRESSA();
  if (DECT_ERR != 0) return;
  if (T_SIMB != sym::kClose) {
    ERRO(kUnclosedGroup);
    return;
  }
  --NUMPAR;
  GERA_COD(kParentheses);
  ANALEX();
}

// The characters are taken from CAR as they stand, blanks included.
void Compiler::text_constant() {
  if (!FVT) {
    ERRO(kBadCall);
    return;
  }
  FVT = false;
  std::size_t n = 0;
  while (CAR != '"' && n < kMaxText && EASCII(CAR)) {
    STRING[n++] = static_cast<char>(CAR);
    PEGA_CH();
  }
  if (CAR != '"') {
    ERRO(kBadText);
    return;
  }
  Item item;
  item.add(kTextOperand);
  item.add(STRING.data(), n);
  GERA_COD(item.bytes.data(), item.size);
  PEGA_CH();
  ANALEX();
}

// "\" then a text constant, or a date: dd/mm/yy (each group two digits, "/" right after the
// first two) or ddmmyy.
void Compiler::date_constant() {
  ANALEX();
  if (T_SIMB == sym::kQuote) {
    FVT = true;
    FATOR();
    return;
  }
  const auto two_digits = [this] { return T_SIMB == sym::kDigits && TAM_SIM == 2; };
  if (two_digits() && CAR == '/') {
    std::copy_n(SIMBOLO.begin(), 2, STRING.begin());
    PEGA_CH();
    ANALEX();
    if (two_digits() && CAR == '/') {
      std::copy_n(SIMBOLO.begin(), 2, STRING.begin() + 2);
      PEGA_CH();
      ANALEX();
      if (two_digits()) {
        std::copy_n(SIMBOLO.begin(), 2, STRING.begin() + 4);
      } else {
        ERRO(kBadDate);
      }
    } else {
      ERRO(kBadDate);
    }
  } else if (T_SIMB == sym::kDigits && TAM_SIM == 6) {
    std::copy_n(SIMBOLO.begin(), 6, STRING.begin());
  } else {
    ERRO(kBadDate);
  }
  if (DECT_ERR != 0) return;
  if (!VERIF_DA(std::string_view(STRING.data(), 6))) {
    ERRO(kBadDate);
    return;
  }
  Item item;
  item.add(kDateOperand);
  item.add(STRING.data(), 6);
  GERA_COD(item.bytes.data(), item.size);
  ANALEX();
}

void Compiler::write_cell(int row, int column) {
  const std::uint8_t item[] = {kCellOperand,
                               static_cast<std::uint8_t>(row & 0xFF),
                               static_cast<std::uint8_t>(row >> 8),
                               static_cast<std::uint8_t>(column & 0xFF),
                               static_cast<std::uint8_t>(column >> 8),
                               kCellValue};
  GERA_COD(item, sizeof item);
}

void Compiler::cell_reference() {
  int row = 0;
  int column = 0;
  if (TAM_SIM > kMaxReferenceName || CVCEL(symbol_text(), row, column) != 0) {
    ERRO(kBadReference);
    return;
  }
  write_cell(row, column);
  ANALEX();
}

// A range stands only as an argument: the expression before ":" is its first corner, a cell
// reference after it the second. A list takes 0 to 10 arguments, a fixed count exactly its
// count.
void Compiler::call() {
  if (TAM_SIM > kNameLength) {
    ERRO(kUnknownFunction);
    return;
  }
  const int index = PESFRES();
  if (!FLAG) {
    ERRO(kUnknownFunction);
    return;
  }
  // Each call open still owes its items; when they cannot fit behind the code written, the
  // nesting is refused here, before it can go deeper.
  ++calls_open_;
  if (END_BCOD + kCallItemSize * static_cast<std::size_t>(calls_open_) > limit_ - kEndMarkSize) {
    --calls_open_;
    full_ = true;
    ERRO(kCodeTooLong);
    return;
  }
  const FunctionEntry& f = TFP[static_cast<std::size_t>(index)];
  PEGA_CH();  // past "("
  int remaining = f.count;
  int given = 0;
  if (CAR == ')') ANALEX();
  if (T_SIMB != sym::kClose && remaining > 0) {
    do {
      ANALEX();
      EXPRESSA();
      if (T_SIMB == sym::kColon) {
        ANALEX();
        // The second corner must be as good a reference as a cell operand.
        int row = 0;
        int column = 0;
        if (T_SIMB != sym::kName || TAM_SIM > kMaxReferenceName ||
            CVCEL(symbol_text(), row, column) != 0) {
          ERRO(kBadReference);
        } else {
          write_cell(row, column);
          GERA_COD(kRange);
          ANALEX();
        }
      }
      --remaining;
      ++given;
    } while (T_SIMB == sym::kComma && remaining > 0);
  }
  --calls_open_;
  if (DECT_ERR != 0) return;
  if (T_SIMB != sym::kClose || (remaining != 0 && !f.has_list())) {
    ERRO(kBadCall);
    return;
  }
  Item item;
  item.add(kCall);
  item.add(static_cast<std::uint8_t>(index));
  if (f.has_list()) item.add(static_cast<std::uint8_t>(given));
  GERA_COD(item.bytes.data(), item.size);
  ANALEX();
}

// The digit string just read is the integer part; a fraction and an exponent may follow in
// the text. The item keeps the digits as written but for the leading zeros of the integer part
// and the trailing zeros of the fraction; the exponent keeps its letter, sign and zeros.
void Compiler::number() {
  if (TAM_SIM > kMaxDigits) ERRO(kBadNumber);
  Item item;
  item.add(kNumberOperand);
  const std::size_t kept = std::min(TAM_SIM, kMaxDigits);
  std::size_t first = 0;
  while (first < kept && SIMBOLO[first] == '0') ++first;
  const bool zero_integer = first == kept;
  std::size_t integer_digits = 0;
  std::size_t fraction_digits = 0;
  long long z = 0;  // zeros between the point and the first significant digit
  if (zero_integer) {
    item.add('0');
    integer_digits = 1;
    z = static_cast<long long>(TAM_SIM) - 1;
  } else {
    item.add(SIMBOLO.data() + first, kept - first);
    integer_digits = kept - first;
  }
  if (CAR == '.') {
    PEGA_CH();
    const std::size_t at = PLIN;
    ANALEX();
    item.add('.');
    if (T_SIMB != sym::kDigits) {
      PLIN = at;
      ERRO(kNoDigits);
    } else if (TAM_SIM > kMaxDigits) {
      ERRO(kBadNumber);
    } else {
      std::size_t end = TAM_SIM;
      while (end > 1 && SIMBOLO[end - 1] == '0') --end;
      item.add(SIMBOLO.data(), end);
      fraction_digits = end;
      std::size_t lead = 0;
      while (lead < TAM_SIM && SIMBOLO[lead] == '0') ++lead;
      z = static_cast<long long>(lead);
    }
  }
  while (CAR == ' ') PEGA_CH();
  long long e = 0;
  if (CAR == 'E' || CAR == 'e') {
    item.add(CAR);
    PEGA_CH();
    bool negative = false;
    if (CAR == '+' || CAR == '-') {
      negative = CAR == '-';
      item.add(CAR);
      PEGA_CH();
    }
    const std::size_t at = PLIN;
    ANALEX();
    if (T_SIMB != sym::kDigits) {
      PLIN = at;
      ERRO(kNoDigits);
    } else if (TAM_SIM > kMaxDigits) {
      ERRO(kBadNumber);
    } else {
      item.add(SIMBOLO.data(), TAM_SIM);
      for (std::size_t i = 0; i < TAM_SIM; ++i) e = e * 10 + (SIMBOLO[i] - '0');
      if (negative) e = -e;
    }
  }
  if (DECT_ERR == 0 && integer_digits + fraction_digits > kMaxDigits) ERRO(kBadNumber);
  if (DECT_ERR == 0) {
    const long long exponent =
        zero_integer ? e - z : static_cast<long long>(integer_digits) + e;
    if (exponent < kMinExponent || exponent > kMaxExponent) ERRO(kBadNumber);
  }
  GERA_COD(item.bytes.data(), item.size);
  if (DECT_ERR == 0) ANALEX();
}

}  // namespace conv::formula
