// Formula code of a native cell as a formula of the workbook's language: the same cells, the
// same operators and precedence, each function through its counterpart of the same meaning.
// Where no counterpart computes the same thing, there is no translation: the cell then keeps
// its value and the native formula text goes into a comment.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace conv::xlsx {

// How a native function is written in the workbook's language.
enum class Form : std::uint8_t {
  kRename,     // the counterpart's name, the arguments as they stand
  kNoArgs,     // a call without arguments, or the text alone (an error value)
  kYear1900,   // YEAR(x)-1900
  kSwap2,      // the two arguments exchange places
  kMod,        // x-y*TRUNC(x/y)
  kAnnuity,    // (p, i, n) -> NAME(i, n, -p)
  kChoose,     // CHOOSE(n+1, ...)
  kIrr,        // (guess, values) -> IRR(values, guess)
  kLookup,     // INDIC(4, x, keys, results) -> LOOKUP(x, keys, results)
  kNone,       // no function of the same meaning
};

struct FunctionMapping {
  std::uint8_t native;     // index in the function table
  std::string_view name;   // the native name
  Form form;
  std::string_view target; // the workbook function (or text for kNoArgs without parentheses)
  std::string_view why;    // why the two mean the same, or why nothing does
};

// One row per native function, in the order of the function table.
std::span<const FunctionMapping> function_mappings();

struct Translation {
  bool ok = false;
  std::string text;         // without the leading "="
  bool is_constant = false; // the code is a plain constant (number, text, date)
  bool is_volatile = false; // today's date or a random number: recalculation gives another value
  std::string why_not;      // when not ok: what has no faithful translation
};

// The code of a cell (up to its FF FF) in the workbook's language.
Translation translate(std::span<const std::uint8_t> code);

// Two-digit native years: 00 to 29 are 2000 to 2029, 30 to 99 are 1930 to 1999, the window that
// today's spreadsheets use for a typed two-digit year.
int century_year(int two_digits);

// The workbook's serial day (1 January 1900 is 1, 1 March 1900 is 61) of a date from 1 March
// 1900 on; 0 for a date that does not exist.
long date_serial(int year, int month, int day);

// The serial of a stored DDMMYY date; 0 when the six bytes are not a valid date.
long native_date_serial(const std::uint8_t* ddmmyy);

}  // namespace conv::xlsx
