/*
 * Splits formula text into symbols and recognises dates, cell names and function names. A Compiler
 * keeps one character of lookahead in CAR: PEGA_CH refills it from the text at EFONTE, and ANALEX
 * starts from it, so CAR must be loaded before the first symbol is asked for. ANALEX leaves the
 * kind in T_SIMB and the characters in SIMBOLO, where the member PESFRES picks them up for the
 * table search. The free functions keep no state and report failure through their result.
 */
#include <algorithm>

#include "formula/compiler.h"
#include "formula/function_table.h"
#include "formula/lexer.h"

namespace conv::formula {
namespace {

// Reading past the accepted length makes an overlong name fail as a whole: ABC1 counts three
// letters, and A12345 is refused instead of being read as A1234.
constexpr std::size_t kMaxLettersRead = 4;  // CVCEL reads this many, accepts two
constexpr std::size_t kMaxDigitsRead = 6;   // and this many, accepts four
constexpr std::size_t kMaxRowDigits = 4;

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }
std::uint8_t lower(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; }

}  // namespace

bool EASCII(std::uint8_t c) { return (c >= 0x20 && c <= 0x7F) || (c >= 0xA0 && c <= 0xFE); }

int NDIA(int month, int year) {
  switch (month) {
    case 4: case 6: case 9: case 11:
      return 30;
    case 2:
      return year > 0 && year % 4 == 0 ? 29 : 28;
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    default:
      return 0;
  }
}

bool VERIF_DA(std::string_view d) {
  if (d.size() != 6) return false;
  for (char c : d) {
    if (!is_digit(static_cast<std::uint8_t>(c))) return false;
  }
  const int day = (d[0] - '0') * 10 + (d[1] - '0');
  const int month = (d[2] - '0') * 10 + (d[3] - '0');
  const int year = (d[4] - '0') * 10 + (d[5] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= NDIA(month, year);
}

int CVNUM(std::string_view letters) {
  if (letters.empty() || letters.size() > 2) return 0;
  int column = 0;
  for (char c : letters) {
    const std::uint8_t u = upper(static_cast<std::uint8_t>(c));
    if (u < 'A' || u > 'Z') return 0;
    // Base 26 without a zero digit: IV gives 9 * 26 + 22 = 256.
    column = column * 26 + (u - 64);
  }
  return column;
}

int CVCEL(std::string_view text, int& row, int& column) {
  std::size_t i = 0;
  while (i < text.size() && i < kMaxLettersRead && is_letter(static_cast<std::uint8_t>(text[i]))) ++i;
  const std::size_t letters = i;
  if (letters == 0 || letters > 2) return 1;
  column = CVNUM(text.substr(0, letters));
  // Two letters reach as far as ZZ, 702, so the sheet's width needs its own test.
  if (column > kMaxColumn) return 1;
  std::size_t digits = 0;
  int value = 0;
  while (i < text.size() && digits < kMaxDigitsRead && is_digit(static_cast<std::uint8_t>(text[i]))) {
    value = value * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0 || digits > kMaxRowDigits) return 1;
  if (value == 0 || value > kMaxRow) return 1;
  row = value;
  return 0;
}

Order COMPARA_(std::string_view symbol, std::string_view table_name) {
  for (std::size_t i = 0; i < table_name.size(); ++i) {
    const std::uint8_t s = i < symbol.size() ? static_cast<std::uint8_t>(symbol[i]) : ' ';
    const std::uint8_t t = static_cast<std::uint8_t>(table_name[i]);
    if (s == t || s == lower(t)) continue;
    // A blank sorts below the letters, which puts SE before SEL, as the table has them.
    return upper(s) > t ? Order::kSymbolGreater : Order::kSymbolSmaller;
  }
  return Order::kEqual;
}

bool PESFRES(std::string_view symbol, int& index) {
  int low = 0;
  int high = static_cast<int>(kLanguageFunctions) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    switch (COMPARA_(symbol, TFP[static_cast<std::size_t>(mid)].padded_name())) {
      case Order::kEqual:
        index = mid;
        return true;
      case Order::kSymbolGreater:
        low = mid + 1;
        break;
      case Order::kSymbolSmaller:
        high = mid - 1;
        break;
    }
  }
  return false;
}

// The text ends at its end or at a NUL, whichever comes first; from there on CAR stays NUL and
// EFONTE stays put, while PLIN goes on counting fetches.
void Compiler::PEGA_CH() {
  CAR = EFONTE < text_.size() ? static_cast<std::uint8_t>(text_[EFONTE]) : 0;
  if (CAR != 0) ++EFONTE;
  ++PLIN;
}

void Compiler::PESQ_SEP() {
  T_SIMB = sym::kOther;
  for (const auto& [c, code] : TAB_SEP) {
    if (c == CAR) {
      T_SIMB = code;
      return;
    }
  }
}

void Compiler::ANALEX() {
  TAM_SIM = 0;
  SIMBOLO.fill(' ');
  while (CAR == ' ') PEGA_CH();
  if (COMP_LET()) {
    T_SIMB = sym::kName;
    while (COMP_LEN()) {
      // A long name is read to its end, but TAM_SIM stops at 10 and the rest is dropped.
      if (TAM_SIM < kMaxNameKept) SIMBOLO[TAM_SIM++] = static_cast<char>(CAR);
      PEGA_CH();
    }
    if (CAR == '(') T_SIMB = sym::kFunctionName;
    return;
  }
  if (COM_NUM()) {
    T_SIMB = sym::kDigits;
    while (COM_NUM()) {
      if (TAM_SIM < kSymbolLength) SIMBOLO[TAM_SIM] = static_cast<char>(CAR);
      // Digits that no longer fit are counted too, so a TAM_SIM above 18 shows a number part that
      // is too long; symbol_text cuts the count back before using it.
      ++TAM_SIM;
      PEGA_CH();
    }
    return;
  }
  // The lookup has to come before CAR moves on; afterwards CAR shows whether a second character
  // belongs to the symbol.
  PESQ_SEP();
  PEGA_CH();
  if (T_SIMB == sym::kOther) return;
  if (T_SIMB == sym::kTimes && CAR == '*') {
    T_SIMB = sym::kPower;
  } else if (T_SIMB == sym::kBang && CAR == '=') {
    T_SIMB = sym::kNotEqual;
  } else if (T_SIMB == sym::kGreater && CAR == '=') {
    T_SIMB = sym::kGreaterEqual;
  } else if (T_SIMB == sym::kLess && CAR == '=') {
    T_SIMB = sym::kLessEqual;
  } else {
    return;
  }
  PEGA_CH();
}

int Compiler::PESFRES() {
  int index = -1;
  FLAG = formula::PESFRES(std::string_view(SIMBOLO.data(), kNameLength), index);
  return FLAG ? index : -1;
}

std::string_view Compiler::symbol_text() const {
  return {SIMBOLO.data(), std::min(TAM_SIM, kSymbolLength)};
}

}  // namespace conv::formula
