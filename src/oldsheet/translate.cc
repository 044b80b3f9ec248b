#include "oldsheet/translate.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace conv::oldsheet {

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

// Characters that the passes stop at: the second pass at "^" and "@", the split of arguments
// at parentheses and commas, and of the arguments of and and or at ":" as well.
constexpr std::uint8_t kSymbolMark = 1, kArgumentMark = 2, kColonMark = 4;
constexpr auto kMarks = [] {
  std::array<std::uint8_t, 256> marks{};
  marks['^'] = marks['@'] = kSymbolMark;
  marks['('] = marks[')'] = marks[','] = kArgumentMark;
  marks[':'] = kColonMark;
  return marks;
}();
std::uint8_t mark_of(char c) { return kMarks[static_cast<std::uint8_t>(c)]; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter_or_digit(char c) { return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z'); }

class Writer {
 public:
  explicit Writer(Translated& out) : out_(out) { out_.length = 0; }
  ~Writer() { out_.chars[out_.length] = 0; }
  bool put(std::string_view s) {
    if (s.size() > kTranslatedSize - 1 - out_.length) return false;
    if (!s.empty()) std::memcpy(out_.chars.data() + out_.length, s.data(), s.size());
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
    const std::uint8_t stops = colon_separates ? kArgumentMark | kColonMark : kArgumentMark;
    for (int depth = 0; q < w.size(); ++q) {
      const char c = w[q];
      if ((mark_of(c) & stops) == 0) continue;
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
  // and an upper-case letter (A1.B5) becomes ":". Neighbours are those of the given text. A
  // text without a point stays as it is (at most kWorkingSize - 1 characters: the arguments of
  // a working text are parts of it), and the one with points is copied as it is up to the first.
  std::array<char, kWorkingSize> working;
  const std::size_t n = given.size();
  const void* const point = n == 0 ? nullptr : std::memchr(given.data(), '.', n);
  std::string_view w = given;
  if (point != nullptr) {
  const auto first = static_cast<std::size_t>(static_cast<const char*>(point) - given.data());
  std::memcpy(working.data(), given.data(), first);
  std::size_t m = first;
  for (std::size_t i = first; i < n; ++i) {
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
  w = std::string_view(working.data(), m);
  }
  // Second pass: symbols and functions; the characters between them are copied a run at a time.
  for (std::size_t p = 0; p < w.size();) {
    std::size_t q = p;
    while (q < w.size() && mark_of(w[q]) != kSymbolMark) ++q;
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

namespace {

// A name of at most 7 characters as one number: its length, then its bytes.
constexpr std::uint64_t name_key(std::string_view name) {
  std::uint64_t key = name.size();
  for (const char c : name) key = key << 8 | static_cast<std::uint8_t>(c);
  return key;
}
constexpr std::size_t kMaxKeyed = 7;

// Entries 1 to 31 by the first letter of their names (all begin with an upper-case letter),
// each with its name's number. The names differ, so which entry the search from 31 down finds
// first does not matter: there is one at most.
constexpr std::size_t kBucketSize = 6;
struct Bucket {
  std::array<std::uint64_t, kBucketSize> keys{};
  std::array<std::uint8_t, kBucketSize> entries{};
  std::size_t size = 0;
};
constexpr auto kBuckets = [] {
  std::array<Bucket, 26> buckets{};
  for (std::size_t k = 1; k < kOldNames; ++k) {
    Bucket& b = buckets[static_cast<std::size_t>(kNameTable[k].old_name[0] - 'A')];
    b.keys[b.size] = name_key(kNameTable[k].old_name);
    b.entries[b.size++] = static_cast<std::uint8_t>(k);
  }
  return buckets;
}();

constexpr bool names_keyed() {
  for (std::size_t k = 1; k < kOldNames; ++k) {
    const std::string_view name = kNameTable[k].old_name;
    if (name.empty() || name.size() > kMaxKeyed || name[0] < 'A' || name[0] > 'Z') return false;
    for (std::size_t j = 1; j < k; ++j) {
      if (kNameTable[j].old_name == name) return false;
    }
  }
  return true;
}
static_assert(names_keyed(), "the old names begin with an upper-case letter, have at most 7 characters and differ");

}  // namespace

int PSQ_TAB(std::string_view name) {
  if (name.empty() || name.size() > kMaxKeyed || name[0] < 'A' || name[0] > 'Z') return 0;
  const Bucket& b = kBuckets[static_cast<std::size_t>(name[0] - 'A')];
  const std::uint64_t key = name_key(name);
  for (std::size_t i = 0; i < b.size; ++i) {
    if (b.keys[i] == key) return b.entries[i];
  }
  return 0;
}

Translation EXP1EXP2(std::string_view text, Translated& out) {
  Writer writer(out);
  return translate(text.substr(0, std::min(text.size(), kMaxOldFormula)), writer);
}

}  // namespace conv::oldsheet
