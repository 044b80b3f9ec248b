// Formula code of a native cell as a formula of the workbook's language: the same cells, the
// same operators and precedence, each function through its counterpart of the same meaning.
// Where no counterpart computes the same thing, there is no translation: the cell then keeps
// its value and the native formula text goes into a comment.
//
// The sheet computes as release 1 of the worksheet program does, and today's readers differ in
// three ways that the translation makes up for:
// - a comparison or a logical operator gives the number 1 or 0, not TRUE or FALSE: where such
//   a result is a cell's value, a function's argument or an operand of a comparison it is
//   written --(...), so that a reader that keeps logical values apart from numbers (in SUM, MAX,
//   or in IF(N3=1, ...)) still sees 1 or 0; where only a condition is read (IF's first argument,
//   AND, OR, NOT) it stays bare;
// - a cell that holds a text counts as 0 where a number is read: a single reference to such a
//   cell is written N(A4), and MIN, MAX, AVERAGE and VARP over ranges that hold a text become
//   MINA, MAXA, AVERAGEA and VARPA (texts as 0, empty cells skipped, as release 1 counts them);
//   both only where the sheet's cells make it matter, so the other formulas read as written;
// - a lookup below its first key is an error that ISERR sees, not #N/A.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace conv::xlsx {

// What each cell of the sheet holds, as far as the translation and the charts need to know.
class SheetCells {
 public:
  enum Holds : std::uint8_t { kEmpty, kNumber, kText, kOther };  // kOther: an error, no value
  SheetCells();
  void set(int row, int column, Holds what);  // 1-based, inside the sheet
  Holds at(int row, int column) const;         // kEmpty outside the sheet
  // After the last set: counts the texts, for the questions below.
  void finish();
  // Any text in the block of these corners (in any order).
  bool any_text(int row1, int column1, int row2, int column2) const;
  bool any_number(int row1, int column1, int row2, int column2) const;
  // The last row and column that hold anything, 0 when none.
  int last_row() const { return last_row_; }
  int last_column() const { return last_column_; }

 private:
  std::unique_ptr<Holds[]> holds_;
  std::unique_ptr<std::uint32_t[]> texts_;  // texts in rows 1..r and columns 1..c
  int last_row_ = 0, last_column_ = 0;
};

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
  kListA,     // the counterpart, or its *A form where a cell of the list holds a text
  kLookup,     // INDIC(4, x, keys, results) -> IF(x<first key, #VALUE!, LOOKUP(x, keys, results))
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

// The code of a cell (up to its FF FF) in the workbook's language. `cells`: what the sheet's
// cells hold (without it every cell is taken for a number); `text_result`: the cell stores a
// text as its value, so its result is not read as a number.
Translation translate(std::span<const std::uint8_t> code, const SheetCells* cells = nullptr,
                      bool text_result = false);

// Two-digit native years, by the rule of sheet/native_date.h.
int century_year(int two_digits);

// The workbook's serial day (1 January 1900 is 1, 1 March 1900 is 61) of a date from 1 March
// 1900 on; 0 for a date that does not exist.
long date_serial(int year, int month, int day);

// The serial of a stored DDMMYY date; 0 when the six bytes are not a valid date.
long native_date_serial(const std::uint8_t* ddmmyy);

}  // namespace conv::xlsx
