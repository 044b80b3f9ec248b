// Formula text of the older edition rewritten in the current formula syntax, ready for the
// compiler: functions lose their "@" and take their current names and argument shapes, ranges
// get ":" between their corners, powers "**", and numbers that begin with a point a "0".
//
//   oldsheet::Translated out;
//   if (oldsheet::EXP1EXP2("@SOM(A1.A5,@PI)", out) == oldsheet::Translation::kDone)
//     ... out.text() is "SOM(A1:A5,PI())" ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace conv::oldsheet {

constexpr std::size_t kMaxOldFormula = 255;  // characters translated; the rest is not read
// The first pass can put a "0" before every point, so a text at most doubles.
constexpr std::size_t kWorkingSize = 2 * kMaxOldFormula + 1;
// The second pass writes at most three characters for one of the working text (a separator of
// @E or @OU, a closing parenthesis of @LOCAL, and "(" ... ")" around and, or and not take no
// more than the "@E(" and ")" they stand for), so the result of 255 characters always fits.
constexpr std::size_t kTranslatedSize = 3 * (kWorkingSize - 1) + 16;

enum class Translation : std::uint8_t {
  kDone,
  kUnknownFunction,  // a name after "@" that the table does not hold (the empty name too)
  kTooLong,          // the result would not fit kTranslatedSize; never for a text of 255
};

struct Translated {
  std::array<char, kTranslatedSize> chars{};  // NUL-ended
  std::size_t length = 0;
  std::string_view text() const { return {chars.data(), length}; }
};

// Shapes of the arguments, as the name table gives them.
enum class Shape : std::uint8_t { kNotFound, kNoArguments, kCall, kAnd, kOr, kLookup };

struct OldName {
  std::string_view old_name;  // as the older edition writes it, without "@"
  std::string_view current;   // the text written in its place
  Shape shape;
};

// The 32 entries; entry 0 stands for "not found" and is never compared.
constexpr std::size_t kOldNames = 32;
inline constexpr std::array<OldName, kOldNames> kNameTable = {{
    {"FORA", "FORA", Shape::kNotFound},
    {"ERRO", "ERRO()", Shape::kNoArguments},
    {"FALSO", "FALSO()", Shape::kNoArguments},
    {"ND", "ND()", Shape::kNoArguments},
    {"PI", "PI()", Shape::kNoArguments},
    {"VERD", "VERD()", Shape::kNoArguments},
    {"CONT", "CONT", Shape::kCall},
    {"SOM", "SOM", Shape::kCall},
    {"MEDIA", "MED", Shape::kCall},
    {"MAX", "MAX", Shape::kCall},
    {"MIN", "MIN", Shape::kCall},
    {"ABS", "ABS", Shape::kCall},
    {"EERRO", "EERRO", Shape::kCall},
    {"END", "END", Shape::kCall},
    {"EXP", "EXP", Shape::kCall},
    {"INT", "INT", Shape::kCall},
    {"LN", "LN", Shape::kCall},
    {"LOG10", "LOG", Shape::kCall},
    {"RAIZ", "RAIZ", Shape::kCall},
    {"COS", "COS", Shape::kCall},
    {"SEN", "SEN", Shape::kCall},
    {"TAN", "TAN", Shape::kCall},
    {"ACOS", "ACS", Shape::kCall},
    {"ASEN", "ASN", Shape::kCall},
    {"ATAN", "ATN", Shape::kCall},
    {"NAO", "!", Shape::kCall},
    {"E", " ", Shape::kAnd},
    {"OU", " ", Shape::kOr},
    {"LOCAL", "INDIC", Shape::kLookup},
    {"VAT", "VAT", Shape::kCall},
    {"SE", "SE", Shape::kCall},
    {"SEL", "SEL", Shape::kCall},
}};

// The entry whose old name is exactly `name` (case counts), searched from 31 down to 1; 0 when
// there is none.
int PSQ_TAB(std::string_view name);

// Translates the first kMaxOldFormula characters of `text` into `out`. On kUnknownFunction
// and kTooLong `out` holds what was written so far.
Translation EXP1EXP2(std::string_view text, Translated& out);

}  // namespace conv::oldsheet
