// A formula of today's workbooks (the text of a cell's <f>, without its "=") as native formula
// text for the sheet's own compiler: the same cells, operators and precedence, each function
// through the one native function of the same meaning (the inverse table, one row a function,
// each with its reason). Where nothing native means the same, there is no translation and the
// reason says why; the cell then keeps its cached value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace conv::xlsx_import {

// How a function of the workbook is written in the native language.
enum class Form : std::uint8_t {
  kSame,      // the native name, each argument a value
  kList,      // the native list function: 1 to 10 arguments, values or ranges
  kNoArgs,    // a call without arguments
  kIf,        // SE(c, a, b); a missing third argument is FALSO()
  kSwap2,     // ROUND(x, n) -> ARRED(n, x)
  kTrunc,     // TRUNC(x) or TRUNC(x, 0) -> INT(x)
  kChoose,    // CHOOSE(n, ...) -> SEL(n-1, ...)
  kIrr,       // IRR(values[, guess]) -> TIR(guess, values)
  kAnnuity,   // NAME(i, n, v) -> NATIVE(-v, i, n)
  kLookup,    // LOOKUP(x, keys, results) -> INDIC(4, x, keys, results)
  kYear,      // YEAR(x) -> (ANO(x)+1900); YEAR(x)-1900 is ANO(x)
  kLog,       // LOG(x) or LOG(x, 10) -> LOG(x)
  kVat,       // NPV(i, values...) -> VAT(i, values...)
  kValue,     // N(x) -> x
  kNone,      // no native function of that meaning
};

struct InverseRow {
  std::string_view name;    // the workbook's function, upper case, without a _xlfn. prefix
  Form form;
  std::string_view native;  // the native function's name ("" for kNone)
  std::string_view why;     // why the two mean the same, or why nothing native does
};

// The inverse table, in name order.
std::span<const InverseRow> inverse_table();
// The row of a function name (any case, a _xlfn. or _xlws. prefix dropped); nullptr if none.
const InverseRow* inverse_row(std::string_view name);

struct NativeFormula {
  bool ok = false;
  std::string text;     // native formula text, ISO 8859-1, for EXPRQV
  std::string why_not;  // when not ok: what has no faithful native form
};

// `formula`: UTF-8 text of the workbook. `row_shift` and `column_shift` move the references
// that carry no "$" (a shared formula read at another cell than the one that holds its text).
NativeFormula translate_formula(std::string_view formula, int row_shift = 0, int column_shift = 0);

}  // namespace conv::xlsx_import
