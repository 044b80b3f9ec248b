// The formula code of an old formula made in one pass over its text, for the formulas that
// sheets hold: what the compiler makes of the formula's translation (EXP1EXP2), without the
// translated text.
//
// The pass takes cell references, ranges, numbers, the operators + - * / ^ ** < > = <= >=,
// parentheses and the functions of the name table, and follows both the translation (the
// points that begin numbers or join corners, the shapes of @E, @OU, @NAO and @LOCAL) and the
// compiler's grammar and limits. Whatever else it meets, and whatever the translation or the
// compiler would refuse, it leaves alone: it says so, and the translation and the compiler
// then decide, errors and unknown functions included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sheet/quick_paths.h"

namespace conv::oldsheet {

// `formula`: the old formula without whitespace (TIRA_BRC); one of more than kOldFormulaSize
// characters is not made. On success the code, FF FF included, is in `code` (kCodeAreaSize
// bytes) and its length is returned. 0: not made, and `code` not written.
// tests/oldsheet/direct_test.cc holds it to the translation and the compiler; its gain:
// bench/oldsheet_bench.cc formula_direct against formula_translated_and_compiled.
std::size_t one_pass_code(std::string_view formula, std::uint8_t* code);

// The one call the conversion of a cell makes: one_pass_code, or 0 for every formula in a
// build of the general paths alone (SLVCONV_REFERENCE_PATHS).
inline std::size_t direct_code(std::string_view formula, std::uint8_t* code) {
  return sheet::kQuickPaths ? one_pass_code(formula, code) : 0;
}

}  // namespace conv::oldsheet
