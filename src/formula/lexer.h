// The lexer's tables and the checks that need no compiler state: the characters of a text
// constant, dates, cell references and the function-name search. The lexer proper (PEGA_CH,
// ANALEX, PESQ_SEP) works on a Compiler's fields; see compiler.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace conv::formula {

// Symbol kinds, the values of T_SIMB. Codes 12, 14, 16, 17, 18 and kOther have no place in the
// grammar; the parser refuses them where they stand.
namespace sym {
enum : std::uint8_t {
  kPlus = 0,
  kMinus = 1,
  kTimes = 2,
  kSlash = 3,
  kGreater = 4,
  kLess = 5,
  kEqual = 6,
  kColon = 7,
  kComma = 8,
  kOpen = 9,
  kClose = 10,
  kQuote = 11,
  kSemicolon = 12,
  kControl = 14,  // the byte 0x0E
  kBackslash = 15,
  kLeftBracket = 16,
  kRightBracket = 17,
  kPoint = 18,
  kGreaterEqual = 19,
  kLessEqual = 21,
  kNotEqual = 22,
  kBar = 23,  // logical or
  kAmpersand = 24,
  kBang = 25,
  kName = 28,          // a letter, then letters and digits, not directly before "("
  kDigits = 29,        // a digit string
  kFunctionName = 31,  // a name directly before "("; the "(" is left in CAR
  kEnd = 33,           // the NUL that ends the formula, and every symbol after it
  kPower = 34,         // "**"
  kOther = 255,
};
}  // namespace sym

// TAB_SEP: the one-character symbols, searched in this order.
inline constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 22> TAB_SEP = {{
    {'+', sym::kPlus},       {'-', sym::kMinus},        {'*', sym::kTimes},
    {'/', sym::kSlash},      {'>', sym::kGreater},      {'<', sym::kLess},
    {'=', sym::kEqual},      {':', sym::kColon},        {',', sym::kComma},
    {'(', sym::kOpen},       {')', sym::kClose},        {'"', sym::kQuote},
    {';', sym::kSemicolon},  {'&', sym::kAmpersand},    {'|', sym::kBar},
    {'!', sym::kBang},       {0x0E, sym::kControl},     {'\\', sym::kBackslash},
    {'[', sym::kLeftBracket}, {']', sym::kRightBracket}, {'.', sym::kPoint},
    {0, sym::kEnd},
}};

// TAB_SEP as a table of all 256 bytes: the symbol of each, the first in TAB_SEP's order, and
// kOther for the bytes it does not hold.
inline constexpr std::array<std::uint8_t, 256> kSeparatorOf = [] {
  std::array<std::uint8_t, 256> of{};
  of.fill(sym::kOther);
  for (std::size_t i = TAB_SEP.size(); i-- > 0;) of[TAB_SEP[i].first] = TAB_SEP[i].second;
  return of;
}();

constexpr std::size_t kSymbolLength = 18;  // places of SIMBOLO
constexpr std::size_t kMaxNameKept = 10;   // characters of a name kept in SIMBOLO
constexpr std::size_t kMaxDigits = 18;     // digits of a number part; more is error 2
constexpr int kMaxRow = 2048;
constexpr int kMaxColumn = 256;

inline bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// A character that may stand in a text constant: 20..7F or A0..FE.
bool EASCII(std::uint8_t c);

// Days of month 1 to 12 in a two-digit year; February has 29 when the year is above 0 and
// divisible by 4 (year 00 is not leap). 0 for a month outside 1 to 12.
int NDIA(int month, int year);

// Six ASCII digits, day, month and year, two each, that form a valid date. Anything else,
// a text of another length included, is not one.
bool VERIF_DA(std::string_view six_digits);

// One or two column letters, either case, to the column number: A 1, Z 26, AA 27, IV 256.
// 0 when the text is not one or two letters.
int CVNUM(std::string_view letters);

// A cell reference at the start of `text`: one or two letters, then one to four digits; what
// follows the digits is not looked at. 0 with the row and column set, or 1 (failure; row and
// column then mean nothing).
int CVCEL(std::string_view text, int& row, int& column);

enum class Order : std::uint8_t { kEqual, kSymbolGreater, kSymbolSmaller };

// The first n characters of `symbol` against a table name of n characters. A symbol character
// matches its table character or that character's lower-case form; at the first mismatch the
// symbol's character, folded to upper case, is compared by byte value.
Order COMPARA_(std::string_view symbol, std::string_view table_name);

// Binary search of entries 0 to 42 of TFP for the first 5 places of a blank-filled symbol
// (shorter texts count as filled with blanks). true with the index when found.
bool PESFRES(std::string_view symbol, int& index);

}  // namespace conv::formula
