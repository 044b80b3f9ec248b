#include "oldsheet/cell.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "formula/code.h"
#include "formula/function_table.h"
#include "number/format.h"
#include "oldsheet/direct.h"

namespace conv::oldsheet {

namespace {

// Native bytes (ISO 8859-1) of the old edition's bytes 0x80 to 0xA1.
constexpr std::uint8_t kFirstSpecial = 0x80, kLastSpecial = 0xA1;
constexpr std::uint8_t kOldLetters[kLastSpecial - kFirstSpecial + 1] = {
    0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xE2, 0xEA, 0xF4, 0xE3, 0xF5, 0xF1, 0xE0, 0x20, 0xA7, 0xA3, 0xBA,
    0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xC2, 0xCA, 0xD4, 0xC3, 0xD5, 0xD1, 0xC0, 0x7E, 0xB4, 0x60, 0x5E,
    0xC7, 0xE7,
};

constexpr int kConstantWidth = 20;  // of FORMAT's text of a constant
constexpr std::size_t kDigits = 18;
constexpr int kExcess = 64;
constexpr int kMinCompiledExponent = -64;  // of 0.d1d2... x 10^e, below it the compiler refuses

// The code of ERRO(): what a cell whose formula cannot be compiled holds.
constexpr std::uint8_t kErroCode[] = {formula::kCall, formula::fn::kErro, formula::kEndMark, formula::kEndMark};

int digit_at(const std::uint8_t* value_area, std::size_t i) {
  const std::uint8_t b = value_area[1 + i / 2];
  return i % 2 == 0 ? b >> 4 : b & 0x0F;
}

// Compiles `text` into the code area; on an error (the code not fitting included) the error
// mark and ERRO() instead, with nothing left of the refused code. Returns the length of the
// code, FF FF included.
std::size_t error_code(CellConversion& cx);
std::size_t compile(CellConversion& cx, std::string_view text) {
  std::uint8_t* const code = cx.WORK.data() + sheet::kCodeArea;
  cx.cc.EXPRQV(text, std::span<std::uint8_t>(code, formula::kCodeAreaSize));
  if (cx.cc.DECT_ERR == 0) return cx.cc.code_length();
  std::memset(code, 0, cx.cc.code_length());
  return error_code(cx);
}

std::size_t error_code(CellConversion& cx) {
  std::memcpy(cx.WORK.data() + sheet::kCodeArea, kErroCode, sizeof kErroCode);
  cx.WORK[sheet::kKindByte] |= sheet::kErrorFlag;
  return sizeof kErroCode;
}

}  // namespace

std::uint8_t TRS_STT(std::uint8_t attributes) {
  std::uint8_t flags = 0;
  if (attributes & 0x01) flags |= sheet::kLockedFlag;
  if (attributes & 0x02) flags |= sheet::kNotAvailableFlag;
  if (attributes & 0x04) flags |= sheet::kErrorFlag;
  return flags;
}

std::uint8_t MUD_FMT(std::uint8_t old_format) {
  if ((old_format & 0x80) == 0) return old_format;
  switch (old_format & 0x3C) {
    case 0x04: return 0x50;
    case 0x08: return 0x10;
    case 0x10: return 0x20;
    case 0x20: return 0x70;
    default: return old_format;
  }
}

std::uint8_t MUD_AJT(int old_kind, std::uint8_t old_format, std::size_t units) {
  int alignment = 0;
  if (old_format & 0x80) {
    const std::uint8_t left_bit = old_kind == kOldNumberKind ? 0x02 : 0x40;
    alignment = (old_format & left_bit) ? 2 : 1;
  }
  return static_cast<std::uint8_t>(units * 8 + static_cast<std::size_t>(alignment));
}

void VAL1VAL2(const std::uint8_t* old_value, std::uint8_t* value_area) {
  value_area[0] = old_value[0];
  for (std::size_t i = 1; i <= 7; ++i) value_area[i] = old_value[8 - i];
  value_area[8] = 0;
  value_area[9] = 0;
}

namespace {

// Blank, tab, line feed, vertical tab, form feed and carriage return: 32 and 9 to 13.
bool blank(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  return b == ' ' || static_cast<std::uint8_t>(b - '\t') <= '\r' - '\t';
}

}  // namespace

bool has_blank(std::string_view text) {
  // 8 characters at a time: a word has a byte of 32 when its bytes xor 32 have a zero, and one
  // of 9 to 13 when a byte lies between 8 and 14 (both tests exact for "any byte"). The last
  // word overlaps the one before it when the length is not a multiple of 8.
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u, kLow7 = kOnes * 127;
  const auto any_blank = [](std::uint64_t x) {
    const std::uint64_t s = x ^ (kOnes * ' ');
    const std::uint64_t space = (s - kOnes) & ~s & kHigh;
    const std::uint64_t control = (kOnes * (127 + 14) - (x & kLow7)) & ~x & ((x & kLow7) + kOnes * (127 - 8)) & kHigh;
    return (space | control) != 0;
  };
  if (text.size() < 8) {
    bool any = false;
    for (const char c : text) any |= blank(c);
    return any;
  }
  for (std::size_t i = 0;; i += 8) {
    const std::size_t at = std::min(i, text.size() - 8);
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if (any_blank(word)) return true;
    if (at + 8 == text.size()) return false;
  }
}

std::size_t TIRA_BRC(std::string_view text, char* out) {
  // Most formulas have none: a copy.
  if (!has_blank(text)) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return text.size();
  }
  std::size_t n = 0;
  for (const char c : text) {
    out[n] = c;
    n += blank(c) ? 0 : 1;
  }
  return n;
}

void STR1STR2(const std::uint8_t* old_text, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t c = old_text[i];
    out[i] = c >= kFirstSpecial && c <= kLastSpecial ? kOldLetters[c - kFirstSpecial] : c;
  }
  out[count] = 0;
}

std::size_t constant_text(const std::uint8_t* value_area, ConstantForm form, std::array<char, 32>& out) {
  std::size_t first = kDigits, last = 0;
  for (std::size_t i = 0; i < kDigits; ++i) {
    const int d = digit_at(value_area, i);
    if (d > 9) return 0;
    if (d != 0) {
      if (first == kDigits) first = i;
      last = i;
    }
  }
  if (first == kDigits) {  // zero, whatever its exponent and sign
    out[0] = '0';
    out[1] = 0;
    return 1;
  }
  const bool negative = (value_area[0] & 0x80) != 0;
  const int n = (value_area[0] & 0x7F) - kExcess;

  if (form == ConstantForm::kFixed) {
    // The fixed text holds every digit when n is 1 to 18 (trailing zeros only are dropped), or
    // when n is 0 or less and the last significant digit is within the 18 after the comma.
    const bool whole = (n >= 1 && n <= static_cast<int>(kDigits)) ||
                       (n <= 0 && static_cast<int>(last) < static_cast<int>(kDigits) + n);
    if (!whole) return 0;
    const std::size_t length = number::FORMAT(
        std::span<const std::uint8_t, number::kPackedSize>(value_area, number::kPackedSize), kConstantWidth, out);
    const auto end = out.begin() + static_cast<std::ptrdiff_t>(length);
    if (std::find_if(out.begin(), end, [](char c) { return c == 'E' || c == '>'; }) != end) return 0;
    std::replace(out.begin(), end, ',', '.');
    return length;
  }

  // 0.d1d2... x 10^n is d_first.d... x 10^e.
  std::size_t k = 0;
  if (negative) out[k++] = '-';
  out[k++] = static_cast<char>('0' + digit_at(value_area, first));
  if (last > first) {
    out[k++] = '.';
    for (std::size_t i = first + 1; i <= last; ++i) out[k++] = static_cast<char>('0' + digit_at(value_area, i));
  }
  const int e = n - 1 - static_cast<int>(first);
  const int magnitude = e < 0 ? -e : e;
  out[k++] = 'E';
  out[k++] = e < 0 ? '-' : '+';
  out[k++] = static_cast<char>('0' + magnitude / 10);
  out[k++] = static_cast<char>('0' + magnitude % 10);
  out[k] = 0;
  return k;
}

namespace {

// The two digit characters of a byte of digits, the high half first.
constexpr auto kDigitPairs = [] {
  std::array<std::array<std::uint8_t, 2>, 256> pairs{};
  for (std::size_t b = 0; b < pairs.size(); ++b) {
    pairs[b] = {static_cast<std::uint8_t>('0' + (b >> 4)), static_cast<std::uint8_t>('0' + (b & 0x0F))};
  }
  return pairs;
}();

// The code of a constant whose digits 1 to 16 are `head` (digit 1 in the top half of its top
// byte) and 17 and 18 `tail`, passed in registers: a value area just stored byte by byte and
// read back as a word would wait for the stores. The item is built with copies of fixed sizes
// (no branch on the number of digits) in a local array, and only the code is copied out.
std::size_t constant_code_of(std::uint8_t exponent_byte, std::uint64_t head, std::uint8_t tail, std::uint8_t* code) {
  // A half above 9: adding 6 to it carries into the next half.
  constexpr std::uint64_t kLow = 0x0F0F0F0F0F0F0F0Fu, kSix = 0x0606060606060606u, kCarry = 0xF0F0F0F0F0F0F0F0u;
  if ((((head & kLow) + kSix) & kCarry) != 0 || ((((head >> 4) & kLow) + kSix) & kCarry) != 0 ||
      (tail >> 4) > 9 || (tail & 0x0F) > 9) {
    return 0;
  }
  std::size_t first = kDigits, last = 0;
  if (head != 0) {
    first = static_cast<std::size_t>(std::countl_zero(head)) / 4;
  } else if (tail != 0) {
    first = (tail >> 4) != 0 ? 16 : 17;
  }
  if (tail != 0) {
    last = (tail & 0x0F) != 0 ? 17 : 16;
  } else if (head != 0) {
    last = 15 - static_cast<std::size_t>(std::countr_zero(head)) / 4;
  }
  // The digits as characters, with room behind them for copies of a fixed 18 bytes.
  std::array<std::uint8_t, 2 * kDigits + 2> d{};
  for (std::size_t i = 0; i < 8; ++i) std::memcpy(d.data() + 2 * i, kDigitPairs[(head >> (56 - 8 * i)) & 0xFF].data(), 2);
  std::memcpy(d.data() + 16, kDigitPairs[tail].data(), 2);
  std::array<std::uint8_t, kConstantCodeSize> item;
  std::uint8_t* p = item.data();
  *p++ = formula::kNumberOperand;
  const auto done = [&](bool negative) {
    if (negative) *p++ = formula::kUnaryMinus;  // "-" before the number: a sign
    *p++ = formula::kEndMark;
    *p++ = formula::kEndMark;
    const auto length = static_cast<std::size_t>(p - item.data());
    std::memcpy(code, item.data(), length);
    return length;
  };
  // d[from] and the digits after it, `count` of them: a copy of 18, of which `count` count.
  const auto put_digits = [&](std::size_t from, std::size_t count) {
    std::memcpy(p, d.data() + from, kDigits);
    p += count;
  };
  if (first == kDigits) {  // "0", whatever the sign and exponent
    *p++ = '0';
    return done(false);
  }
  const bool negative = (exponent_byte & 0x80) != 0;
  const int n = (exponent_byte & 0x7F) - kExcess;
  const int first_i = static_cast<int>(first), last_i = static_cast<int>(last);
  constexpr int kAll = static_cast<int>(kDigits);

  // The fixed text: n integer digits and the fraction up to the last significant digit, or for
  // n of 0 or less "0", "." and -n zeros before the digits. The compiler keeps the integer
  // digits from the first that is not zero ("0" when all are) and refuses more than 18 digits
  // in the item; FORMAT turns a text longer than its width into the scientific one (with at
  // most 18 digits kept, the text never is).
  if ((n >= 1 && n <= kAll) || (n <= 0 && last_i < kAll + n)) {
    const int fraction = n >= 1 ? std::max(0, last_i + 1 - n) : -n + last_i + 1;
    const int integer_text = n >= 1 ? n : 1;
    const int text = (negative ? 1 : 0) + integer_text + (fraction > 0 ? 1 + fraction : 0);
    const bool zero_integer = n < 1 || first_i >= n;
    const int integer_kept = zero_integer ? 1 : n - first_i;
    if (text <= kConstantWidth && integer_kept + fraction <= kAll) {
      if (zero_integer) {
        *p++ = '0';
      } else {
        put_digits(first, static_cast<std::size_t>(integer_kept));
      }
      if (fraction > 0) {
        *p++ = '.';
        if (n >= 1) {
          put_digits(static_cast<std::size_t>(n), static_cast<std::size_t>(fraction));
        } else {
          std::memset(p, '0', kDigits);  // -n zeros, at most 17
          p += -n;
          put_digits(0, last + 1);
        }
      }
      return done(negative);
    }
  }

  // d_first.d...E+xx: the compiler's exponent of it is n - first.
  if (n - first_i < kMinCompiledExponent) return 0;
  const int e = n - 1 - first_i;
  const int magnitude = e < 0 ? -e : e;
  *p++ = d[first];
  if (last > first) {
    *p++ = '.';
    put_digits(first + 1, last - first);
  }
  *p++ = 'E';
  *p++ = e < 0 ? '-' : '+';
  *p++ = static_cast<std::uint8_t>('0' + magnitude / 10);
  *p++ = static_cast<std::uint8_t>('0' + magnitude % 10);
  return done(negative);
}

}  // namespace

std::size_t constant_code(const std::uint8_t* value_area, std::uint8_t* code) {
  const std::uint64_t head = std::uint64_t{value_area[1]} << 56 | std::uint64_t{value_area[2]} << 48 |
                             std::uint64_t{value_area[3]} << 40 | std::uint64_t{value_area[4]} << 32 |
                             std::uint64_t{value_area[5]} << 24 | std::uint64_t{value_area[6]} << 16 |
                             std::uint64_t{value_area[7]} << 8 | std::uint64_t{value_area[8]};
  return constant_code_of(value_area[0], head, value_area[9], code);
}

std::size_t old_constant_code(const std::uint8_t* old_value, std::uint8_t* code) {
  // VAL1VAL2's value area: the pairs reversed, digits 15 to 18 zero.
  const std::uint64_t head = std::uint64_t{old_value[7]} << 56 | std::uint64_t{old_value[6]} << 48 |
                             std::uint64_t{old_value[5]} << 40 | std::uint64_t{old_value[4]} << 32 |
                             std::uint64_t{old_value[3]} << 24 | std::uint64_t{old_value[2]} << 16 |
                             std::uint64_t{old_value[1]} << 8;
  return constant_code_of(old_value[0], head, 0, code);
}

CellResult CEL1CEL2(CellConversion& cx) {
  const WorkQv1& old = cx.WRKQV1;
  sheet::Work& w = cx.WORK;
  // All of WORK is zero when a record is begun; past the last record's length it still is.
  std::memset(w.data(), 0, cx.WORK_used);
  w[sheet::kKindByte] = TRS_STT(old[kOldAttributes]);
  const int old_kind = old[kOldKind] >> 4;
  const std::uint8_t old_format = old[kOldFormat];
  std::size_t used = 0;
  if (old_kind == kOldNumberKind) {
    w[sheet::kFormatByte] = MUD_FMT(old_format);
    VAL1VAL2(old.data() + kOldValue, w.data() + sheet::kValueArea);
    const std::size_t length = std::min<std::size_t>(old[kOldFormulaLength], kOldFormulaSize);
    // The formula without whitespace; most have none and are taken where they stand.
    std::string_view formula(reinterpret_cast<const char*>(old.data() + kOldFormula), length);
    if (has_blank(formula)) formula = std::string_view(cx.stripped.data(), TIRA_BRC(formula, cx.stripped.data()));
    std::size_t code = 0;
    if (formula.empty()) {
      code = old_constant_code(old.data() + kOldValue, w.data() + sheet::kCodeArea);
      if (code == 0) code = error_code(cx);
    } else if (code = direct_code(formula, w.data() + sheet::kCodeArea); code == 0) {
      // Not one that the single pass makes: translated and compiled.
      switch (EXP1EXP2(formula, cx.translated)) {
        case Translation::kDone: code = compile(cx, cx.translated.text()); break;
        case Translation::kTooLong: code = error_code(cx); break;
        case Translation::kUnknownFunction: return CellResult::kUnknownFunction;
      }
    }
    used = sheet::kCodeArea + code;
  } else {
    w[sheet::kKindByte] |= sheet::kText;
    const std::size_t count = std::min<std::size_t>(old[kOldTextCount], kOldTextSize);
    STR1STR2(old.data() + kOldText, w.data() + sheet::kFormatByte, count);
    used = sheet::kFormatByte + count + 1;
  }
  w[sheet::kSizeByte] = MUD_AJT(old_kind, old_format, (used + 15) / 16);
  cx.WORK_used = used;
  return CellResult::kDone;
}

}  // namespace conv::oldsheet
