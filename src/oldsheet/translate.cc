#include "oldsheet/translate.h"

#include <algorithm>

namespace conv::oldsheet {

const std::array<OldName, kOldNames> kNameTable = {{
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

namespace {

struct ShapeTexts {
  std::string_view opening, separator, closing;
};

// The lookup's two arguments are the table and the value; "," between them gives INDIC its
// four arguments, the first and the last being the fixed 3 and 1.
ShapeTexts texts_of(Shape shape) {
  switch (shape) {
    case Shape::kAnd: return {" ", " & ", " "};
    case Shape::kOr: return {" ", " | ", " "};
    case Shape::kLookup: return {"(3,", ",", ",1)"};
    default: return {"(", ",", ")"};
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter_or_digit(char c) { return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z'); }

class Writer {
 public:
  explicit Writer(Translated& out) : out_(out) { out_.length = 0; }
  ~Writer() { out_.chars[out_.length] = 0; }
  bool put(std::string_view s) {
    if (s.size() > kTranslatedSize - 1 - out_.length) return false;
    std::copy(s.begin(), s.end(), out_.chars.begin() + static_cast<std::ptrdiff_t>(out_.length));
    out_.length += s.size();
    return true;
  }
  bool put(char c) {
    if (out_.length == kTranslatedSize - 1) return false;
    out_.chars[out_.length++] = c;
    return true;
  }

 private:
  Translated& out_;
};

Translation translate(std::string_view given, Writer& out);
Translation arguments(std::string_view w, std::size_t& p, const OldName& name, Writer& out);
constexpr int kNotEntry = 25;  // NAO

// A function at W[p], its "@" included; p is left after it.
Translation function(std::string_view w, std::size_t& p, Writer& out) {
  const std::size_t start = ++p;
  while (p < w.size() && is_letter_or_digit(w[p])) ++p;
  const int entry = PSQ_TAB(w.substr(start, p - start));
  if (entry == 0) return Translation::kUnknownFunction;
  const OldName& name = kNameTable[static_cast<std::size_t>(entry)];
  if (name.shape == Shape::kNoArguments) return out.put(name.current) ? Translation::kDone : Translation::kTooLong;
  // Logical and, or and not are functions here but operators in the current syntax, where they
  // bind more loosely than the operators around them: their translation is enclosed in
  // parentheses, so that @E(A1,@OU(B1,C1)) stays A1 and (B1 or C1), and @NAO(A1)+1 adds 1 to
  // the negation.
  const bool operator_like = name.shape == Shape::kAnd || name.shape == Shape::kOr || entry == kNotEntry;
  if (operator_like && !out.put('(')) return Translation::kTooLong;
  const Translation r = arguments(w, p, name, out);
  if (r == Translation::kDone && operator_like && !out.put(')')) return Translation::kTooLong;
  return r;
}

// The arguments of a function with its opening, separator and closing texts, from the
// character after its name; p is left after them.
Translation arguments(std::string_view w, std::size_t& p, const OldName& name, Writer& out) {
  if (!out.put(name.current)) return Translation::kTooLong;
  const ShapeTexts texts = texts_of(name.shape);
  const bool colon_separates = name.shape == Shape::kAnd || name.shape == Shape::kOr;
  if (!out.put(texts.opening)) return Translation::kTooLong;
  if (p < w.size()) ++p;  // the "(" after the name, or whatever stands there
  for (;;) {
    if (p >= w.size()) return Translation::kDone;
    if (w[p] == ')') {
      ++p;
      return Translation::kDone;
    }
    // Separators count only outside the parentheses that the argument opens itself.
    std::size_t q = p;
    for (int depth = 0; q < w.size(); ++q) {
      const char c = w[q];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth == 0) break;
        --depth;
      } else if (depth == 0 && (c == ',' || (colon_separates && c == ':'))) {
        break;
      }
    }
    const Translation inner = translate(w.substr(p, q - p), out);
    if (inner != Translation::kDone) return inner;
    p = q;
    if (p >= w.size()) return Translation::kDone;
    if (w[p] == ')') {
      if (!out.put(texts.closing)) return Translation::kTooLong;
    } else {
      if (!out.put(texts.separator)) return Translation::kTooLong;
      ++p;
    }
  }
}

Translation translate(std::string_view given, Writer& out) {
  // First pass: a point that begins a number gets a "0" before it, and one between a digit
  // and an upper-case letter (A1.B5) becomes ":". Neighbours are those of the given text.
  std::array<char, kWorkingSize> working;
  std::size_t m = 0;
  const std::size_t n = given.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = given[i];
    if (c == '.') {
      const bool digit_before = i > 0 && is_digit(given[i - 1]);
      const bool digit_after = i + 1 < n && is_digit(given[i + 1]);
      const bool letter_after = i + 1 < n && is_upper(given[i + 1]);
      if (i == 0 || (!digit_before && digit_after)) {
        if (m == working.size()) return Translation::kTooLong;
        working[m++] = '0';
      }
      if (digit_before && letter_after) c = ':';
    }
    if (m == working.size()) return Translation::kTooLong;
    working[m++] = c;
  }
  // Second pass: symbols and functions; the characters between them are copied a run at a time.
  const std::string_view w(working.data(), m);
  for (std::size_t p = 0; p < w.size();) {
    std::size_t q = p;
    while (q < w.size() && w[q] != '^' && w[q] != '@') ++q;
    if (!out.put(w.substr(p, q - p))) return Translation::kTooLong;
    p = q;
    if (p == w.size()) break;
    if (w[p] == '@') {
      const Translation r = function(w, p, out);
      if (r != Translation::kDone) return r;
    } else {
      if (!out.put("**")) return Translation::kTooLong;
      ++p;
    }
  }
  return Translation::kDone;
}

}  // namespace

int PSQ_TAB(std::string_view name) {
  if (name.empty()) return 0;
  for (int k = static_cast<int>(kOldNames) - 1; k >= 1; --k) {
    const std::string_view old_name = kNameTable[static_cast<std::size_t>(k)].old_name;
    if (old_name.front() == name.front() && old_name == name) return k;
  }
  return 0;
}

Translation EXP1EXP2(std::string_view text, Translated& out) {
  Writer writer(out);
  return translate(text.substr(0, std::min(text.size(), kMaxOldFormula)), writer);
}

}  // namespace conv::oldsheet
