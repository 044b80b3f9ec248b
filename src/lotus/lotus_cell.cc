#include "lotus/lotus_cell.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "formula/code.h"
#include "formula/function_table.h"
#include "formula/lexer.h"
#include "sheet/native_date.h"
#include "sheet/quick_paths.h"

namespace conv::lotus {

namespace {

namespace fn = formula::fn;
using formula::TFP;

constexpr std::size_t kCode = sheet::kCodeArea;

// Lotus operator bytes 0x08 to 0x16.
constexpr std::uint8_t OPERADOR[15] = {0x8F, 0x80, 0x81, 0x82, 0x83, 0x8D, 0x87, 0x88,
                                       0x8A, 0x89, 0x85, 0x86, 0x8B, 0x8C, 0x90};
constexpr std::uint8_t kLotusUnaryPlus = 0x17;

// FUNC: entry i holds the Lotus function byte of native function i, 0 where none maps onto it.
constexpr std::uint8_t FUNC[formula::kFunctionCount] = {
    0x21, 0x2D, 0x00, 0x00, 0x2C, 0x2B, 0x52, 0x28, 0x37, 0x00, 0x32, 0x31, 0x20,
    0x2E, 0x33, 0x00, 0x22, 0x25, 0x24, 0x54, 0x51, 0x00, 0x53, 0x2F, 0x1F, 0x38,
    0x26, 0x00, 0x00, 0x00, 0x23, 0x35, 0x3B, 0x30, 0x27, 0x50, 0x29, 0x59, 0x3A,
    0x39, 0x57, 0x56, 0x34, 0x5A, 0x55, 0x2A, 0x36, 0x3F, 0x3C, 0x3D, 0x3E};
// Standard deviation has no entry in FUNC; FUNCAO writes it as the square root (RAIZ) of the
// variance (VAR).
constexpr std::uint8_t kLotusStd = 0x58;

// The native function of each Lotus function byte: the first entry of FUNC that holds it, or
// kFunctionCount for none; made from FUNC when the program is built, so a byte costs one look.
constexpr std::array<std::uint8_t, 256> kNativeOf = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) {
    std::size_t i = 0;
    while (i < formula::kFunctionCount && FUNC[i] != b) ++i;
    t[b] = static_cast<std::uint8_t>(i);
  }
  return t;
}();
static_assert(formula::kFunctionCount < 256);

// One "@" call to rewrite: its name as TFP spells it, cut to five places, the native name to put
// there, and the Lotus byte that selects the case in FAJUSTA.
struct Rewrite {
  std::string_view lotus, native;
  std::uint8_t byte;
};
// The blank for @DATE stands for no function at all, since that call becomes a date constant.
constexpr Rewrite TABFUNC[8] = {
    {"@DATE", " ", 0x36}, {"@DAY", "DIA", 0x3C},    {"@MONT", "MES", 0x3D},   {"@YEAR", "ANO", 0x3E},
    {"@ATN2", "TAN", 0x2A}, {"@HLOO", "INDIC", 0x5A}, {"@VLOO", "INDIC", 0x55}, {"@ROUN", "ARRED", 0x3F},
};

// First index 1 for a leap year, second the month from 1; place 0 is filler.
constexpr int kDays[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                              {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

std::uint8_t* code_of(CellBuilder& c) { return c.WORK.data() + kCode; }

void clear_code(CellBuilder& c) { std::memset(c.WORK.data() + kCode, 0, kCodeLimit); }

// The code of a call without arguments, written over a code area that is clear.
void call_code(CellBuilder& c, std::uint8_t function) {
  std::uint8_t* code = code_of(c);
  code[0] = formula::kCall;
  code[1] = function;
  code[2] = code[3] = formula::kEndMark;
  c.code_length = 4;
}

// For a code area that may already hold part of a translation; call_code alone would leave old
// bytes after the end marks.
void fixed_call(CellBuilder& c, std::uint8_t function) {
  clear_code(c);
  call_code(c, function);
}

// The code that the compiler makes of a number text of number_text or of an integer: 04, the
// characters without the sign, the unary minus after a negative one, FF FF. The compiler drops
// leading zeros of the integer part and trailing zeros of the fraction, and these texts have
// none. Written over a code area that is clear.
void constant_code(CellBuilder& c, std::string_view text) {
  std::uint8_t* code = code_of(c);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::size_t at = 0;
  code[at++] = formula::kNumberOperand;
  sheet::copy_bytes(code + at, text.data(), text.size());
  at += text.size();
  if (negative) code[at++] = formula::kUnaryMinus;
  code[at++] = formula::kEndMark;
  code[at] = formula::kEndMark;
  c.code_length = at + 1;
}

// Compiles `text` into the code area, cleared first; false when the compiler refused it.
bool compile(CellBuilder& c, std::string_view text) {
  clear_code(c);
  c.compiler.EXPRQV(text, std::span<std::uint8_t>(code_of(c), kCodeLimit));
  c.code_length = sheet::QUE_TAM(code_of(c), kCodeLimit);
  return c.compiler.DECT_ERR == 0;
}

// Flags are added to the kind byte without touching its other bits; an ordinary value or a zero
// leaves the record as it is.
void mark(CellBuilder& c, NumberKind kind) {
  if (kind == NumberKind::kNotAvailable) {
    c.WORK[sheet::kKindByte] |= sheet::kNotAvailableFlag;
    c.WORK[2] = kNotAvailableMark;
  } else if (kind == NumberKind::kError || kind == NumberKind::kOutOfRange) {
    c.WORK[sheet::kKindByte] |= sheet::kErrorFlag;
    c.WORK[2] = kErrorMark;
  }
}

std::size_t decimal(long v, char* out) {
  char digits[24];
  std::size_t n = 0;
  const bool negative = v < 0;
  // Negating in unsigned arithmetic keeps the lowest long valid, whose positive counterpart does
  // not fit a long.
  unsigned long u = negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  std::size_t at = 0;
  if (negative) out[at++] = '-';
  while (n > 0) out[at++] = digits[--n];
  out[at] = 0;
  return at;
}

// ---- writing code ------------------------------------------------------------------------

// The code that EXPR_POS writes, and what it has found so far: PEXP, depth and EXPERRO while
// the items are read, kept here (and so in registers) rather than in the builder, whose fields
// every byte written to the code area might overwrite as far as the compiler knows.
struct Code {
  std::uint8_t* code;
  std::size_t at = 0;  // PEXP
  int depth = 0;
  bool error = false;  // EXPERRO

  // Room for n more bytes; the end mark always finds room after them. A code that would not
  // fit the record cannot be translated.
  bool room(std::size_t n) {
    if (error) return false;
    if (at + n + 2 > kCodeLimit) {
      error = true;
      return false;
    }
    return true;
  }
  void emit(const std::uint8_t* bytes, std::size_t n) {
    if (!room(n)) return;
    sheet::copy_bytes(code + at, bytes, n);
    at += n;
  }
  void emit(std::uint8_t b) {
    if (!room(1)) return;
    code[at++] = b;
  }
  // Operands the code leaves: each operator needs its own.
  void take(int operands, int results = 1) {
    if (depth < operands) {
      error = true;
      return;
    }
    depth += results - operands;
  }
};

std::uint16_t word_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void NCELULA(const CellBuilder& c, Code& k, std::uint16_t column_word, std::uint16_t row_word) {
  const int column = END_CEL(c.COLUNA, column_word, sheet::kMaxColumn);
  const int row = END_CEL(c.LINHA, row_word, sheet::kMaxRow);
  // A reference outside the sheet names no cell.
  if (row < 1 || row > sheet::kMaxRow || column < 1 || column > sheet::kMaxColumn) k.error = true;
  if (!k.room(6)) return;
  std::uint8_t* item = k.code + k.at;
  item[0] = formula::kCellOperand;
  item[1] = static_cast<std::uint8_t>(row & 0xFF);
  item[2] = static_cast<std::uint8_t>(row >> 8);
  item[3] = static_cast<std::uint8_t>(column & 0xFF);
  item[4] = static_cast<std::uint8_t>(column >> 8);
  item[5] = formula::kCellValue;
  k.at += 6;
}

// A number text as an operand: its digits, and the unary minus after them when negative.
void number_operand(Code& k, std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  k.emit(formula::kNumberOperand);
  k.emit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (negative) k.emit(formula::kUnaryMinus);
}

// An integer as an operand, as number_operand writes its decimal text.
void integer_operand(Code& k, std::int16_t value) {
  const bool negative = value < 0;
  unsigned v = negative ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  const std::size_t n = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : v < 10000 ? 4 : 5;
  k.emit(formula::kNumberOperand);
  if (k.room(n)) {
    for (std::size_t i = n; i-- > 0;) {
      k.code[k.at + i] = static_cast<std::uint8_t>('0' + v % 10);
      v /= 10;
    }
    k.at += n;
  }
  if (negative) k.emit(formula::kUnaryMinus);
}

NumberKind convert(CellBuilder& c, std::span<const std::uint8_t, 8> bytes, std::string_view& text);

void CONS_REA(CellBuilder& c, Code& k, std::span<const std::uint8_t, 8> bytes) {
  std::string_view text;
  switch (convert(c, bytes, text)) {
    case NumberKind::kNotAvailable:
      k.emit(formula::kCall);
      k.emit(fn::kNd);
      break;
    case NumberKind::kError:
    case NumberKind::kOutOfRange:
      k.emit(formula::kCall);
      k.emit(fn::kErro);
      break;
    default:
      number_operand(k, text);
      break;
  }
}

// Returns the bytes of the source it used after the function byte.
std::size_t FUNCAO(CellBuilder& c, Code& k, std::uint8_t b, std::span<const std::uint8_t> rest) {
  const auto count_byte = [&](int& count) {
    if (rest.empty() || rest[0] > formula::kMaxArguments) {
      k.error = true;
      count = 0;
      return;
    }
    count = rest[0];
  };
  k.emit(formula::kCall);
  if (b == kLotusStd) {
    int count = 0;
    count_byte(count);
    k.emit(fn::kVar);
    k.emit(static_cast<std::uint8_t>(count));
    k.emit(formula::kCall);
    k.emit(fn::kRaiz);
    k.take(count);
    return 1;
  }
  const std::size_t i = kNativeOf[b];
  if (i == formula::kFunctionCount) {
    k.error = true;
    return 0;
  }
  k.emit(static_cast<std::uint8_t>(i));
  switch (b) {
    case 0x30: case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x57: {
      int count = 0;
      count_byte(count);
      k.emit(static_cast<std::uint8_t>(count));
      k.take(count);
      return 1;
    }
    case 0x56: case 0x59:
      k.emit(2);
      k.take(2);
      return 0;
    case 0x36: case 0x3C: case 0x3D: case 0x3E: case 0x2A: case 0x55: case 0x5A: case 0x3F:
      c.ANALISA = true;
      break;
    default:
      break;
  }
  k.take(TFP[i].count);
  return 0;
}

// ---- code back to text ---------------------------------------------------------------------

int level_of(std::uint8_t op) {
  switch (op) {
    case formula::kOr: return 1;
    case formula::kAnd: return 2;
    case formula::kNot: return 3;
    case formula::kAdd: case formula::kSubtract: return 5;
    case formula::kMultiply: case formula::kDivide: return 6;
    case formula::kUnaryPlus: case formula::kUnaryMinus: return 7;
    case formula::kPower: return 8;
    case formula::kRange: return 9;
    default: return 4;  // the comparisons
  }
}

std::string_view CONV_COD(std::uint8_t op) {
  static constexpr std::string_view kTexts[17] = {"+", "-", "*", "/", ":", "<", ">", "=", "!=",
                                                  ">=", "<=", "&", "|", "**", "+", "-", "!"};
  return op >= 0x80 && op <= 0x90 ? kTexts[op - 0x80] : std::string_view();
}

struct Desco {
  CellBuilder& c;
  const std::uint8_t* code;
  long rp;  // the last byte of the operand to write next

  void put(std::string_view s) {
    if (c.EXPERRO) return;
    if (s.size() > c.END_RES) {
      c.EXPERRO = true;
      return;
    }
    c.END_RES -= s.size();
    std::memcpy(c.INFIXA.data() + c.END_RES, s.data(), s.size());
  }

  // The operand, in parentheses when it binds less tightly than `min_level` or, with
  // `no_sign`, when its text starts with a sign.
  void operand(int min_level, bool no_sign) {
    // Whatever write() adds lies between the new END_RES and this old one, which is the stretch to
    // enclose if parentheses turn out to be needed.
    const std::size_t end = c.END_RES;
    const int level = write();
    if (c.EXPERRO) return;
    const bool sign = c.INFIXA[c.END_RES] == '-' || c.INFIXA[c.END_RES] == '+';
    if (level >= min_level && !(no_sign && sign)) return;
    if (c.END_RES < 2) {
      c.EXPERRO = true;
      return;
    }
    const std::size_t start = c.END_RES;
    // The text moves one place left to make room for the closing parenthesis. With end 100 and
    // A1+B1 at 95 to 99, it moves to 94 to 98, ")" goes to 99 and "(" to 93.
    std::memmove(c.INFIXA.data() + start - 1, c.INFIXA.data() + start, end - start);
    c.INFIXA[end - 1] = ')';
    c.INFIXA[start - 2] = '(';
    c.END_RES = start - 2;
  }

  // Writes the operand whose code ends at rp and moves rp before it; returns its level.
  int write() {
    if (c.EXPERRO) return 9;
    if (rp < 0) {
      c.EXPERRO = true;
      return 9;
    }
    const std::uint8_t b = code[rp];
    if (b == formula::kCellValue) {
      if (rp < 5 || code[rp - 5] != formula::kCellOperand) {
        c.EXPERRO = true;
        return 9;
      }
      const int row = code[rp - 4] | code[rp - 3] << 8;
      const int column = code[rp - 2] | code[rp - 1] << 8;
      char name[16];
      put(std::string_view(name, MONTA(row, column, name)));
      rp -= 6;
      return 9;
    }
    if (b >= formula::kAdd && b <= formula::kPower) {
      --rp;
      const OperandLevels levels = operand_levels(b);
      operand(levels.right, levels.no_sign);
      put(CONV_COD(b));
      operand(levels.left, false);
      return level_of(b);
    }
    if (b == formula::kParentheses) {
      --rp;
      put(")");
      operand(0, false);
      put("(");
      return 9;
    }
    if (b == formula::kUnaryPlus || b == formula::kUnaryMinus || b == formula::kNot) {
      --rp;
      operand(b == formula::kNot ? 4 : 9, false);
      put(CONV_COD(b));
      return level_of(b);
    }
    if (b >= 0x80) {
      c.EXPERRO = true;
      return 9;
    }
    std::size_t index = 0;
    int count = 0;
    if (rp >= 1 && code[rp - 1] == formula::kCall) {
      index = b;
      rp -= 2;
    } else if (rp >= 2 && code[rp - 2] == formula::kCall) {
      index = code[rp - 1];
      count = b;
      rp -= 3;
    } else {  // a number item, back to its 0x04
      long at = rp;
      while (at >= 0 && code[at] != formula::kNumberOperand) --at;
      if (at < 0) {
        c.EXPERRO = true;
        return 9;
      }
      put(std::string_view(reinterpret_cast<const char*>(code + at + 1), static_cast<std::size_t>(rp - at)));
      rp = at - 1;
      return 9;
    }
    if (index >= formula::kFunctionCount) {
      c.EXPERRO = true;
      return 9;
    }
    const formula::FunctionEntry& f = TFP[index];
    const int arguments = f.count > 4 ? count : f.count;
    put(")");
    for (int i = 0; i < arguments; ++i) {
      if (i > 0) put(",");
      operand(0, false);
    }
    put("(");
    put(f.text_name());
    return 9;
  }
};

// ---- rewriting ---------------------------------------------------------------------------

void out(CellBuilder& c, std::string_view s) {
  if (c.EXPERRO) return;
  // Rewriting can lengthen the text a good deal, so overflow gives up the formula instead of
  // cutting it short.
  if (c.aux_length + s.size() > kInfixLength) {
    c.EXPERRO = true;
    return;
  }
  std::memcpy(c.INFAUX.data() + c.aux_length, s.data(), s.size());
  c.aux_length += s.size();
}

}  // namespace

// The day of a packed decimal: its integer part; -1 for one past six digits.
long day_of(const std::uint8_t* z) {
  // The low seven bits, less 64, tell how many digits stand before the decimal point. 45 32 87 40
  // has five of them and gives 32874; with none or fewer the day is 0.
  const int n = (z[0] & 0x7F) - 64;
  if (n > 6) return -1;
  long day = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t pair = z[1 + static_cast<std::size_t>(i) / 2];
    day = day * 10 + (i % 2 == 0 ? pair >> 4 : pair & 0x0F);
  }
  return (z[0] & 0x80) != 0 ? -day : day;
}

bool native_day(CellBuilder& c, long serial) {
  if (serial < 1 || serial > kLastDay) return false;
  CONVDATA(c, serial);
  const std::string_view digits(c.NUMASC.data() + 1, 6);
  const long q = (serial - 1) / 1461, r = (serial - 1) % 1461;  // as CONVDATA counts the years
  const long year = 1900 + (r < 366 ? 4 * q : 4 * q + 1 + (r - 366) / 365);
  return year >= sheet::kFirstDateYear && year <= sheet::kLastDateYear && formula::VERIF_DA(digits);
}

long lotus_serial(int year, int month, int day) {
  if (year < 0 || year > 199 || month < 1 || month > 12 || day < 1) return 0;
  const int leap = year % 4 == 0 ? 1 : 0;
  if (day > kDays[leap][month]) return 0;
  long serial = 365L * year + (year + 3) / 4;  // days before 1 January of the year
  for (int m = 1; m < month; ++m) serial += kDays[leap][m];
  return serial + day;
}

namespace {

bool only_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The value of a digit string, at most `cap` (more digits give cap + 1).
long digits_value(std::string_view s, long cap) {
  long v = 0;
  for (char ch : s) {
    v = v * 10 + (ch - '0');
    // Stopping here keeps a long digit string from overflowing; with a cap of 199, "1000" gives
    // 200.
    if (v > cap) return cap + 1;
  }
  return v;
}

// PEGA_PAR: from `from`, the position of the "," or ")" that ends the argument, counting
// nested parentheses; text.size() when there is none.
std::size_t PEGA_PAR(std::string_view text, std::size_t from) {
  int nested = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '(') {
      ++nested;
    } else if (ch == ')') {
      if (nested == 0) return i;
      --nested;
    } else if (ch == ',' && nested == 0) {
      return i;
    }
  }
  return text.size();
}

// A whole cell name, letters then digits.
bool cell_name(std::string_view s, int& row, int& column) {
  // Two letters and four digits are the longest name. CVCEL ignores what follows the digits, so
  // the whole text is tested here first.
  if (s.empty() || s.size() > 6) return false;
  std::size_t letters = 0;
  while (letters < s.size() && formula::is_letter(static_cast<std::uint8_t>(s[letters]))) ++letters;
  if (letters == 0 || !only_digits(s.substr(letters))) return false;
  return formula::CVCEL(s, row, column) == 0;
}

void name_out(CellBuilder& c, int row, int column) {
  char name[16];
  out(c, std::string_view(name, MONTA(row, column, name)));
}

// An argument as an operand of a larger expression: in parentheses unless it is a name or
// a number without sign.
void operand_out(CellBuilder& c, std::string_view arg) {
  const bool plain = std::all_of(arg.begin(), arg.end(), [](char ch) {
    return formula::is_letter(static_cast<std::uint8_t>(ch)) || formula::is_digit(static_cast<std::uint8_t>(ch)) || ch == '.';
  });
  if (!plain) out(c, "(");
  // The argument may itself contain "@" calls, so it goes through FAJUSTA and not straight to out.
  FAJUSTA(c, arg);
  if (!plain) out(c, ")");
}

// Writes the arguments of INDIC for a table lookup: the range searched is the table's first row or
// column, and the result range lies `offset` rows or columns further on. @HLOO(A1,B2:D5,2) becomes
// INDIC(4,A1,B2:D2,B4:D4), and the same arguments with @VLOO give INDIC(4,A1,B2:B5,D2:D5).
void lookup(CellBuilder& c, bool horizontal, std::string_view x, std::string_view table, std::string_view offset) {
  out(c, "(4,");
  FAJUSTA(c, x);
  out(c, ",");
  const std::size_t colon = table.find(':');
  int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  // The new ranges are worked out here as text, so the table must be two plain cell names and the
  // offset a plain digit string; computed ones cannot be translated.
  if (colon == std::string_view::npos || !cell_name(table.substr(0, colon), r1, c1) ||
      !cell_name(table.substr(colon + 1), r2, c2) || !only_digits(offset)) {
    c.EXPERRO = true;
    return;
  }
  // The cap keeps the sum with a row or column small enough for an int; a result range past the
  // sheet is then held at its last row or column.
  const long n = digits_value(offset, 4096);
  out(c, table.substr(0, colon));
  out(c, ":");
  if (horizontal) {
    const int r = static_cast<int>(std::min<long>(r1 + n, sheet::kMaxRow));
    name_out(c, r1, c2);
    out(c, ",");
    name_out(c, r, c1);
    out(c, ":");
    name_out(c, r, c2);
  } else {
    const int k = static_cast<int>(std::min<long>(c1 + n, sheet::kMaxColumn));
    name_out(c, r2, c1);
    out(c, ",");
    name_out(c, r1, k);
    out(c, ":");
    name_out(c, r2, k);
  }
  out(c, ")");
}

// The angle of the point (x, y) in its quadrant; ERRO() at the origin.
void angle(CellBuilder& c, std::string_view x, std::string_view y) {
  // Both arguments are copied out again at each use, so long or nested ones can fill INFAUX, which
  // ends in EXPERRO.
  const auto X = [&] { operand_out(c, x); };
  const auto Y = [&] { operand_out(c, y); };
  const auto arctangent = [&] {
    out(c, "ATN(");
    Y();
    out(c, "/");
    X();
    out(c, ")");
  };
  // The nested conditions test x first, so that the quotient y/x is evaluated just where x is not
  // zero.
  out(c, "SE(");
  X();
  out(c, ">0,");
  arctangent();
  out(c, ",SE(");
  X();
  out(c, "<0,");
  arctangent();
  // Left of the origin the arctangent is half a turn off. For x = -1 and y = 1 it gives -PI/4, and
  // adding PI gives 3PI/4; a negative y subtracts PI instead.
  out(c, "+SE(");
  Y();
  out(c, "<0,-PI(),PI()),SE(");
  Y();
  out(c, ">0,PI()/2,SE(");
  Y();
  out(c, "<0,-PI()/2,ERRO()))))");
}

}  // namespace

// ---- numbers -------------------------------------------------------------------------------

namespace {

// The number text of 16 digit characters (d1 to d16) of 0.d1...d16 x 10^n, the first `k` of
// them the significant ones (1 to 16, the rest zeros). See number_text. The digits come as two
// words of 8 characters, the first one lowest, and go to the text in blocks of 16 and 24 bytes
// made in registers, parts of them over again; `text` holds kNumAscSize. `sign`: 1 for a
// negative number, otherwise 0. Kept in registers, the digits never make the processor wait for
// a word to be read back from the stores that wrote it piecemeal.
std::size_t digits_text(std::uint64_t first, std::uint64_t last, int k, int n, int sign, char* text) {
  char* t = text;
  *t = '-';
  t += sign;
  const auto at = [](char* p, int i) { return p + static_cast<std::ptrdiff_t>(i); };
  const auto put16 = [](char* p, std::uint64_t a, std::uint64_t b) {
    std::memcpy(p, &a, 8);
    std::memcpy(p + 8, &b, 8);
  };
  // The 16 characters from digit i on (1 to 15), with zero bytes past the 16th digit.
  const auto put_from = [&](char* p, int i) {
    const unsigned shift = 8U * static_cast<unsigned>(i & 7);
    if (i < 8) {
      put16(p, first >> shift | last << (64U - shift), last >> shift);
    } else {
      put16(p, last >> shift, 0);
    }
  };
  if (n >= k && n <= 18 && n + sign <= 19) {  // digits and at most 17 zeros
    put16(t, first, last);
    std::memset(at(t, k), '0', 24);
    t = at(t, n);
  } else if (n > 0 && n < k) {
    put16(t, first, last);
    *at(t, n) = '.';
    put_from(at(t, n + 1), n);
    t = at(t, k + 1);
  } else if (n <= 0 && 1 - n + k <= 18 && 2 - n + k + sign <= 19) {  // at most 16 zeros
    t[0] = '0';
    t[1] = '.';
    std::memset(t + 2, '0', 16);
    put16(at(t, 2 - n), first, last);
    t = at(t, 2 - n + k);
  } else {
    t[0] = static_cast<char>(first & 0xFF);
    ++t;
    if (k > 1) {
      t[0] = '.';
      put_from(t + 1, 1);
      t = at(t, k);
    }
    const int e = n - 1;
    const int m = e < 0 ? -e : e;
    t[0] = 'E';
    t[1] = e < 0 ? '-' : '+';
    t[2] = static_cast<char>('0' + m / 10);
    t[3] = static_cast<char>('0' + m % 10);
    t += 4;
  }
  *t = 0;
  return static_cast<std::size_t>(t - text);
}

// The eight digits of a value below 10^8, one a byte, the first in the lowest byte: the value
// split in two halves of four digits, each into two of two and those into single digits, the
// lanes of one 64-bit word divided at once (by 100 as x 10486 / 2^20 below 10^4, by 10 as
// x 103 / 2^10 below 100).
static_assert(std::endian::native == std::endian::little);
std::uint64_t digit_bytes(std::uint32_t x) {
  const std::uint32_t upper = x / 10000;
  std::uint64_t v = upper | static_cast<std::uint64_t>(x - upper * 10000) << 32;
  std::uint64_t hundreds = (v * 10486 >> 20) & 0x0000007F0000007FULL;
  v = hundreds | (v - hundreds * 100) << 16;
  const std::uint64_t tens = (v * 103 >> 10) & 0x000F000F000F000FULL;
  return tens | (v - tens * 10) << 8;
}
constexpr std::uint64_t kZeros = 0x3030303030303030ULL;  // '0' in every byte

// Eight digits of digit_bytes packed two a byte, the first in the high half: four bytes in
// their order in memory.
std::uint32_t packed_pairs(std::uint64_t digits) {
  std::uint64_t t = (digits & 0x000F000F000F000FULL) << 4 | (digits >> 8 & 0x000F000F000F000FULL);
  t = (t | t >> 8) & 0x0000FFFF0000FFFFULL;
  return static_cast<std::uint32_t>(t | t >> 16);
}

// A packed decimal of an exponent byte and two halves of packed_pairs (the byte after them 0),
// stored as 8 bytes and 2: whoever reads the value area as a word of 8 bytes then finds it in
// one store, which the processor hands on at once, rather than in several it must wait for.
void store_packed(std::array<std::uint8_t, 10>& z, std::uint8_t exponent_byte, std::uint32_t first,
                  std::uint32_t last) {
  const std::uint64_t low = exponent_byte | std::uint64_t{first} << 8 | std::uint64_t{last & 0xFFFFFF} << 40;
  const auto high = static_cast<std::uint16_t>(last >> 24);
  std::memcpy(z.data(), &low, 8);
  std::memcpy(z.data() + 8, &high, 2);
}

// The significant digits of 16 digit characters: without the trailing zeros.
int significant(const char* d) {
  int k = 16;
  while (k > 0 && d[k - 1] == '0') --k;
  return k;
}

}  // namespace

std::size_t number_text(std::span<const std::uint8_t, 10> packed, char* text) {
  char d[32] = {};
  for (std::size_t i = 0; i < 8; ++i) {
    d[2 * i] = static_cast<char>('0' + (packed[1 + i] >> 4));
    d[2 * i + 1] = static_cast<char>('0' + (packed[1 + i] & 0x0F));
  }
  const int k = significant(d);
  if (k == 0) {
    text[0] = '0';
    text[1] = 0;
    return 1;
  }
  std::uint64_t first, last;
  std::memcpy(&first, d, 8);
  std::memcpy(&last, d + 8, 8);
  return digits_text(first, last, k, (packed[0] & 0x7F) - 64, packed[0] >> 7, text);
}

namespace {

template <bool kText = true>
NumberKind convert_number(CellBuilder& c, std::span<const std::uint8_t, 8> bytes);

// CONV_FMT, and where the text lies: for a number met before, in `known`, whose bytes were
// written long before and so are read at once (those of NUMASC's fresh copy would wait for
// its writes to land), otherwise in NUMASC.
NumberKind convert(CellBuilder& c, std::span<const std::uint8_t, 8> bytes, std::string_view& text) {
  std::uint64_t bits;
  std::memcpy(&bits, bytes.data(), 8);
  // The set: the top bits of the bytes times 2^64 / the golden ratio, which spreads values
  // that differ in any of their bytes.
  static_assert(std::has_single_bit(kKnownSets));
  constexpr int kSetShift = 64 - std::countr_zero(kKnownSets);
  KnownNumber* set = c.known.data() + 2 * ((bits * 0x9E3779B97F4A7C15ULL) >> kSetShift);
  for (int way = 0; way < 2; ++way) {
    const KnownNumber& k = set[way];
    if (k.bits == bits && k.length != 0) {
      std::memcpy(c.real.ZRESUL.data(), k.packed.data(), k.packed.size());
      std::memcpy(c.NUMASC.data(), k.text.data(), k.text.size());
      c.numasc_length = k.length;
      text = std::string_view(k.text.data(), k.length);
      return NumberKind::kValue;
    }
  }
  const NumberKind kind = convert_number(c, bytes);
  if (kind == NumberKind::kValue && c.numasc_length < sizeof KnownNumber::text) {
    set[1] = set[0];
    KnownNumber& k = set[0];
    k.bits = bits;
    std::memcpy(k.packed.data(), c.real.ZRESUL.data(), k.packed.size());
    k.length = static_cast<std::uint8_t>(c.numasc_length);
    std::memcpy(k.text.data(), c.NUMASC.data(), k.text.size());
  }
  text = std::string_view(c.NUMASC.data(), c.numasc_length);
  return kind;
}

}  // namespace

NumberKind CONV_VAL(CellBuilder& c, std::span<const std::uint8_t, 8> bytes) {
  std::uint64_t bits;
  std::memcpy(&bits, bytes.data(), 8);
  constexpr int kSetShift = 64 - std::countr_zero(kKnownSets);
  const KnownNumber* set = c.known.data() + 2 * ((bits * 0x9E3779B97F4A7C15ULL) >> kSetShift);
  for (int way = 0; way < 2; ++way) {
    const KnownNumber& k = set[way];
    if (k.bits == bits && k.length != 0) {
      std::memcpy(c.real.ZRESUL.data(), k.packed.data(), k.packed.size());
      return NumberKind::kValue;
    }
  }
  return convert_number<false>(c, bytes);
}

NumberKind CONV_FMT(CellBuilder& c, std::span<const std::uint8_t, 8> bytes) {
  std::string_view text;
  return convert(c, bytes, text);
}

namespace {

// CONV_FMT without the numbers met before; without `kText`, ZRESUL and the marks alone.
template <bool kText>
NumberKind convert_number(CellBuilder& c, std::span<const std::uint8_t, 8> bytes) {
  ++c.numbers_converted;
  auto& z = c.real.ZRESUL;
  store_packed(z, 0x40, 0, 0);
  // B0 is the most significant byte, the last one stored.
  const auto B = [&](int k) { return bytes[static_cast<std::size_t>(7 - k)]; };
  if (B(0) == 0xFF && B(1) == 0xF0) {
    mark(c, NumberKind::kNotAvailable);
    return NumberKind::kNotAvailable;
  }
  if (B(0) == 0x7F && B(1) == 0xF0) {
    mark(c, NumberKind::kError);
    return NumberKind::kError;
  }
  NumberKind kind = NumberKind::kValue;
  // The sign as a whole word: a flag of one byte that the compiler keeps on the stack is read
  // back as a word, which the processor cannot take from the byte just stored.
  const int sign = B(0) >> 7;
  const bool negative = sign != 0;
  const int biased = (B(0) & 0x7F) * 16 + (B(1) >> 4);
  if ((B(0) & 0x7F) == 0 && B(1) == 0) {  // zero, either sign
    kind = NumberKind::kZero;
  } else if (biased == 0 || biased == 0x7FF) {  // far below the native range; infinities, NaNs
    kind = NumberKind::kOutOfRange;
  } else {
    const int e = biased - 1022;  // the value is 0.1fff... x 2^e
    std::uint64_t m = std::uint64_t{1} << 55 | static_cast<std::uint64_t>(B(1) & 0x0F) << 51;
    for (int k = 2; k < 8; ++k) m |= static_cast<std::uint64_t>(B(k)) << (3 + 8 * (7 - k));
    number::Rounded16 q;
    if (number::round16(e, m, q)) {
      // What DESCVR gives, normalised: 16 digits, the first not zero, and inside the native
      // range. The digits as text and packed two a byte.
      const std::uint64_t high = q.digits / 100000000U;
      const std::uint64_t first = digit_bytes(static_cast<std::uint32_t>(high));
      const std::uint64_t last = digit_bytes(static_cast<std::uint32_t>(q.digits - high * 100000000U));
      const auto exponent_byte = static_cast<std::uint8_t>((q.exponent + 80) | sign << 7);
      store_packed(z, exponent_byte, packed_pairs(first), packed_pairs(last));
      if constexpr (!kText) return kind;
      // The first digit is not zero: the significant ones end at the last byte not zero.
      const int k = last != 0 ? 16 - std::countl_zero(last) / 8 : 8 - std::countl_zero(first) / 8;
      c.numasc_length = digits_text(first + kZeros, last + kZeros, k, q.exponent + 16, sign, c.NUMASC.data());
      return kind;
    }
    // Tiny and huge values: the expansion with the places it needs, then normalised.
    number::Decimal16 r;
    if (e >= -number::kMaxBinaryExponent && e <= number::kMaxBinaryExponent) {
      r = number::expand_binary(negative, e, m, number::places_for(e));
    } else {
      kind = NumberKind::kOutOfRange;
    }
    if (kind == NumberKind::kValue) {
      // Normalised: the first digit not zero, the exponent byte lowered for each one dropped.
      std::size_t lead = 0;
      while (lead < 16 && r.digits[lead] == 0) ++lead;
      const int exponent_byte = r.exponent + 80 - static_cast<int>(lead);
      if (lead == 16 || exponent_byte < 0 || exponent_byte > 127) {
        kind = NumberKind::kOutOfRange;
      } else {
        z.fill(0);
        z[0] = static_cast<std::uint8_t>(exponent_byte | (negative ? 0x80 : 0));
        for (std::size_t i = lead; i < 16; ++i) {
          const std::size_t at = i - lead;
          z[1 + at / 2] |= static_cast<std::uint8_t>(at % 2 == 0 ? r.digits[i] << 4 : r.digits[i]);
        }
      }
    }
  }
  if (kind == NumberKind::kOutOfRange) {
    mark(c, kind);
    z.fill(0);
    z[0] = 0x40;
  }
  if constexpr (kText) c.numasc_length = number_text(std::span<const std::uint8_t, 10>(z), c.NUMASC.data());
  return kind;
}

}  // namespace

void INTEIRO(CellBuilder& c, std::int16_t value) {
  char text[24];  // more than the text needs: the compiler checks every branch of the copy
  const std::size_t n = decimal(value, text);
  sheet::ASCBCD(std::string_view(text, n), c.WORK.data() + sheet::kValueArea);
  constant_code(c, std::string_view(text, n));
}

void DOUPREC(CellBuilder& c, std::span<const std::uint8_t, 8> value) {
  std::string_view text;
  const NumberKind kind = convert(c, value, text);
  std::memcpy(c.WORK.data() + sheet::kValueArea, c.real.ZRESUL.data(), sheet::kValueLength);
  switch (kind) {
    case NumberKind::kNotAvailable: call_code(c, fn::kNd); break;
    case NumberKind::kError: case NumberKind::kOutOfRange: call_code(c, fn::kErro); break;
    default: constant_code(c, text); break;
  }
}

// Replaces the code but keeps the value area, so the result stored with the formula survives
// beside the error flag.
void error_formula(CellBuilder& c) {
  c.WORK[sheet::kKindByte] |= sheet::kErrorFlag;
  fixed_call(c, fn::kErro);
}

void FORMULA(CellBuilder& c, std::span<const std::uint8_t, 8> value, std::span<const std::uint8_t> items) {
  const NumberKind kind = sheet::kQuickPaths ? CONV_VAL(c, value) : CONV_FMT(c, value);
  const std::uint8_t format = c.WORK[sheet::kFormatByte];
  const bool date_format = format == 0x80 || format == 0x90 || format == 0xA0;
  long day = -1;
  if (date_format && (kind == NumberKind::kValue || kind == NumberKind::kZero)) day = day_of(c.real.ZRESUL.data());
  // A day that the two-digit form would misread keeps its number, with its date format.
  if (native_day(c, day)) {
    c.WORK[sheet::kKindByte] = static_cast<std::uint8_t>((c.WORK[sheet::kKindByte] & 0xF0) | sheet::kDate);
    std::memcpy(c.WORK.data() + sheet::kValueArea, c.NUMASC.data() + 1, 6);
  } else {
    std::memcpy(c.WORK.data() + sheet::kValueArea, c.real.ZRESUL.data(), sheet::kValueLength);
  }
  EXPR_POS(c, items);
  if (c.EXPERRO) {
    error_formula(c);
    return;
  }
  if (!c.ANALISA) return;
  if (sheet::kQuickPaths && round_quick(c)) return;
  rewrite(c);
}

void rewrite(CellBuilder& c) {
  c.INFIXA.fill(0);
  DESCO(c);
  c.aux_length = 0;
  if (!c.EXPERRO) FAJUSTA(c, std::string_view(c.INFIXA.data() + c.END_RES, kInfixLength - c.END_RES));
  if (c.EXPERRO) {
    error_formula(c);
    return;
  }
  c.INFAUX[c.aux_length] = 0;
  if (!compile(c, std::string_view(c.INFAUX.data(), c.aux_length))) error_formula(c);
}

void EXPR_POS(CellBuilder& c, std::span<const std::uint8_t> items) {
  c.ANALISA = false;
  Code k{code_of(c)};
  bool ended = false;
  std::size_t i = 0;
  while (i < items.size() && !k.error) {
    const std::uint8_t b = items[i++];
    const std::span<const std::uint8_t> rest = items.subspan(i);
    if (b == 0x03) {
      ended = true;
      break;
    }
    if (b >= 0x08 && b <= 0x16) {
      k.emit(OPERADOR[b - 8]);
      k.take(b == 0x08 || b == 0x16 ? 1 : 2);
    } else if (b == kLotusUnaryPlus) {
      k.emit(formula::kUnaryPlus);
      k.take(1);
    } else if ((b >= 0x1F && b <= 0x3F) || (b >= 0x50 && b <= 0x5A)) {
      i += FUNCAO(c, k, b, rest);
    } else if (b == 0x00) {
      if (rest.size() < 8) break;
      CONS_REA(c, k, rest.first<8>());
      k.take(0);
      i += 8;
    } else if (b == 0x01) {
      if (rest.size() < 4) break;
      NCELULA(c, k, word_at(rest, 0), word_at(rest, 2));
      k.take(0);
      i += 4;
    } else if (b == 0x02) {
      if (rest.size() < 8) break;
      NCELULA(c, k, word_at(rest, 0), word_at(rest, 2));
      NCELULA(c, k, word_at(rest, 4), word_at(rest, 6));
      k.emit(formula::kRange);
      k.take(0);
      i += 8;
    } else if (b == 0x04) {
      k.emit(formula::kParentheses);
      k.take(1);
    } else if (b == 0x05) {
      if (rest.size() < 2) break;
      integer_operand(k, static_cast<std::int16_t>(word_at(rest, 0)));
      k.take(0);
      i += 2;
    } else {
      k.error = true;
    }
  }
  // A formula must end with its end item and leave one value.
  if (!ended || k.depth != 1) k.error = true;
  c.PEXP = k.at;
  c.depth = k.depth;
  c.EXPERRO = k.error;
  if (c.EXPERRO) return;
  code_of(c)[c.PEXP++] = formula::kEndMark;
  code_of(c)[c.PEXP++] = formula::kEndMark;
  c.code_length = c.PEXP;
}

// Writes the code back as infix text, ending at the end of INFIXA and beginning at END_RES.
void DESCO(CellBuilder& c) {
  c.END_RES = kInfixLength;
  c.INFIXA[kInfixLength] = 0;
  // PEXP lies just past the two end marks, so the last code byte is three before it.
  Desco d{c, code_of(c), static_cast<long>(c.PEXP) - 3};
  d.operand(0, false);
  if (d.rp != -1) c.EXPERRO = true;  // code before the formula's last operand
}

void FAJUSTA(CellBuilder& c, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !c.EXPERRO) {
    if (text[i] != '@') {
      const std::size_t next = std::min(text.find('@', i), text.size());
      out(c, text.substr(i, next - i));
      i = next;
      continue;
    }
    const std::size_t open = text.find('(', i);
    if (open == std::string_view::npos) {
      c.EXPERRO = true;
      return;
    }
    const std::string_view name = text.substr(i, open - i);
    const Rewrite* f = nullptr;
    for (const Rewrite& r : TABFUNC) {
      if (r.lotus == name) f = &r;
    }
    if (f == nullptr) {
      c.EXPERRO = true;
      return;
    }
    if (f->byte != 0x2A) out(c, f->native);
    std::string_view args[3];
    int n = 0;
    std::size_t at = open + 1;
    for (;;) {
      const std::size_t end = PEGA_PAR(text, at);
      if (end == text.size()) {
        c.EXPERRO = true;
        return;
      }
      if (n < 3) args[n] = text.substr(at, end - at);
      ++n;
      at = end + 1;
      if (text[end] == ')') break;
    }
    const std::string_view x = args[0], y = args[1], z = args[2];
    switch (f->byte) {
      case 0x3F:  // round: the arguments change places
        out(c, "(");
        FAJUSTA(c, y);
        out(c, ",");
        FAJUSTA(c, x);
        out(c, ")");
        break;
      case 0x3C: case 0x3D: case 0x3E:
        out(c, "(");
        if (only_digits(x)) {
          const long serial = digits_value(x, kLastDay);
          if (serial < 1 || serial > kLastDay) {
            c.EXPERRO = true;
            return;
          }
          // A day that the two-digit form would misread stays its number.
          if (native_day(c, serial)) {
            out(c, std::string_view(c.NUMASC.data()));
          } else {
            out(c, x);
          }
        } else {
          // Another number is a day all the same: its integer part.
          if (sheet::is_number_text(x)) {
            std::uint8_t packed[sheet::kValueLength];
            sheet::ASCBCD(x, packed);
            const long serial = day_of(packed);
            if (serial < 1 || serial > kLastDay) {
              c.EXPERRO = true;
              return;
            }
          }
          FAJUSTA(c, x);
        }
        out(c, ")");
        break;
      case 0x36: {  // date (year, month, day) as a date constant
        if (!only_digits(x) || !only_digits(y) || !only_digits(z)) {
          c.EXPERRO = true;
          return;
        }
        const long year = digits_value(x, 199), month = digits_value(y, 99), day = digits_value(z, 99);
        if (year > 199 || month > 99 || day > 99) {
          c.EXPERRO = true;
          return;
        }
        // A day that the two-digit form would misread is written as its serial number.
        const long serial = lotus_serial(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
        if (serial != 0 && !native_day(c, serial)) {
          char text[8];
          out(c, std::string_view(text, decimal(serial, text)));
          break;
        }
        MONTADAT(c, static_cast<int>(day), static_cast<int>(month), static_cast<int>(year));
        out(c, std::string_view(c.NUMASC.data()));
        break;
      }
      case 0x55: case 0x5A:
        lookup(c, f->byte == 0x5A, x, y, z);
        break;
      default:  // 0x2A, the angle of a point, not the tangent its table name suggests
        angle(c, x, y);
        break;
    }
    i = at;
  }
}

// Turns a Lotus reference word into a row or column counted from 1. Without the top bit the word
// is absolute and counts from 0, so 0 gives 1.
int END_CEL(int current, int word, int limit) {
  if ((word & 0x8000) == 0) return word + 1;
  // A relative word holds a 12-bit offset that wraps, which is how negative ones work: from 5,
  // 0x8FFE gives (0xFFE + 5) & 0xFFF = 3, two back. A sum past the limit re-enters at the other
  // side, so column 257 of 256 becomes 1.
  const int t = ((word & 0x0FFF) + current) & 0x0FFF;
  return t > limit ? t - limit : t;
}

// Writes a cell name with its closing NUL and returns the length without it; column 0 is written
// as "*".
std::size_t MONTA(int row, int column, char* name) {
  std::size_t at = 0;
  if (column == 0) {
    name[at++] = '*';
  } else {
    const int k = column - 1;
    // Column 28 gives k = 27: 27 / 26 = 1 is the first letter A, and 27 % 26 = 1 the second letter
    // B, hence AB.
    if (k / 26 != 0) name[at++] = static_cast<char>('A' + k / 26 - 1);
    name[at++] = static_cast<char>('A' + k % 26);
  }
  return at + decimal(row, name + at);
}

// Leaves a backslash, two digits each of day, month and year, and a NUL in NUMASC. The text has
// this fixed length, so callers read it up to the NUL and do not use numasc_length.
void MONTADAT(CellBuilder& c, int day, int month, int year) {
  if (year > 99) year -= 100;
  char* t = c.NUMASC.data();
  t[0] = '\\';
  const int parts[3] = {day, month, year};
  for (int i = 0; i < 3; ++i) {
    t[1 + 2 * i] = static_cast<char>('0' + parts[i] / 10 % 10);
    t[2 + 2 * i] = static_cast<char>('0' + parts[i] % 10);
  }
  t[7] = 0;
}

// Serial 1 is the first of January of year 0. The count goes by blocks of 1461 days, four years of
// which the first is the leap year.
void CONVDATA(CellBuilder& c, long serial) {
  const long b = serial - 1;
  const long q = b / 1461, r = b % 1461;
  long year = 0, day_of_year = 0;
  int leap = 0;
  if (r < 366) {
    year = 4 * q;
    day_of_year = r + 1;
    leap = 1;
  } else {
    // For 32874, b is 32873, q is 22 and r is 731; (731 - 366) / 365 = 1, so the year is 88 + 1 +
    // 1 = 90 and the day of the year is 1.
    year = 4 * q + 1 + (r - 366) / 365;
    day_of_year = (r - 366) % 365 + 1;
  }
  int month = 1;
  while (month < 12 && day_of_year > kDays[leap][month]) day_of_year -= kDays[leap][month++];
  MONTADAT(c, static_cast<int>(day_of_year), month, static_cast<int>(year));
}

int operator_level(std::uint8_t op) { return level_of(op); }

OperandLevels operand_levels(std::uint8_t op) {
  const int level = level_of(op);
  switch (op) {
    case formula::kOr: case formula::kAnd: return {level, level + 1, false};
    case formula::kAdd: case formula::kMultiply: return {level, level, true};
    case formula::kSubtract: case formula::kDivide: return {level, level + 1, true};
    case formula::kPower: return {7, 9, false};
    case formula::kRange: return {9, 9, false};
    default: return {5, 5, false};  // a comparison does not chain
  }
}

}  // namespace conv::lotus
