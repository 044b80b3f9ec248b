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

namespace {

// COMPARA_ matches a symbol character to a table character when the character folded to upper
// case equals it, and orders by the folded character; the names of entries 0 to 42 are upper
// case letters and blanks, so their search by halves finds exactly the entry whose name is
// the first 5 places of the symbol folded. Those places as one number, the first the highest.
constexpr std::uint64_t name_key(std::string_view symbol) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < kNameLength; ++i) {
    const std::uint8_t c = i < symbol.size() ? static_cast<std::uint8_t>(symbol[i]) : ' ';
    key = key << 8 | static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return key;
}

constexpr auto kNameKeys = [] {
  std::array<std::uint64_t, kLanguageFunctions> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = name_key(std::string_view(TFP[i].name.data(), kNameLength));
  return keys;
}();

constexpr bool keys_ascending() {
  for (std::size_t i = 1; i < kNameKeys.size(); ++i) {
    if (kNameKeys[i - 1] >= kNameKeys[i]) return false;
  }
  for (std::size_t i = 0; i < kLanguageFunctions; ++i) {
    for (const char c : TFP[i].name) {
      if (c != ' ' && (c < 'A' || c > 'Z')) return false;
    }
  }
  return true;
}
static_assert(keys_ascending(), "the language's names are upper case letters and blanks, in order");

}  // namespace

bool PESFRES(std::string_view symbol, int& index) {
  const std::uint64_t key = name_key(symbol);
  const auto* it = std::lower_bound(kNameKeys.begin(), kNameKeys.end(), key);
  if (it == kNameKeys.end() || *it != key) return false;
  index = static_cast<int>(it - kNameKeys.begin());
  return true;
}

void Compiler::PESQ_SEP() { T_SIMB = kSeparatorOf[CAR]; }

// The runs of letters and digits of a name or a number are read with the lexer's position in
// locals: a store into SIMBOLO, a char, could alias any field and make every fetch reload them.
void Compiler::ANALEX() {
  TAM_SIM = 0;
  SIMBOLO.fill(' ');
  while (CAR == ' ') PEGA_CH();
  const char* const text = text_.data();
  const std::size_t size = text_.size();
  std::size_t at = EFONTE, fetched = PLIN, kept = 0;
  std::uint8_t c = CAR;
  const auto fetch = [&] {  // PEGA_CH on the locals
    c = at < size ? static_cast<std::uint8_t>(text[at]) : 0;
    if (c != 0) ++at;
    ++fetched;
  };
  if (is_letter(c)) {
    do {
      if (kept < kMaxNameKept) SIMBOLO[kept++] = static_cast<char>(c);
      fetch();
    } while (is_letter(c) || is_digit(c));
    T_SIMB = c == '(' ? sym::kFunctionName : sym::kName;
  } else if (is_digit(c)) {
    do {
      if (kept < kSymbolLength) SIMBOLO[kept] = static_cast<char>(c);
      ++kept;
      fetch();
    } while (is_digit(c));
    T_SIMB = sym::kDigits;
  } else {
    T_SIMB = kSeparatorOf[c];
    fetch();
    if (T_SIMB != sym::kOther) {
      std::uint8_t two = sym::kOther;  // the symbol of two characters that this one begins
      if (T_SIMB == sym::kTimes && c == '*') {
        two = sym::kPower;
      } else if (c == '=') {
        if (T_SIMB == sym::kBang) two = sym::kNotEqual;
        else if (T_SIMB == sym::kGreater) two = sym::kGreaterEqual;
        else if (T_SIMB == sym::kLess) two = sym::kLessEqual;
      }
      if (two != sym::kOther) {
        T_SIMB = two;
        fetch();
      }
    }
  }
  TAM_SIM = kept;
  CAR = c;
  EFONTE = at;
  PLIN = fetched;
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
