#include "asv/asv_dialect.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "sheet/cell_record.h"

namespace conv::asv {

namespace {

constexpr std::uint8_t kQuote = '"', kBlank = ' ', kReturn = 13, kLineFeed = 10, kEndOfText = 26;
constexpr std::uint8_t kMark[] = {0xEF, 0xBB, 0xBF};

// The fields of the head's lines as the import with the default quote rule reads them:
// field(text, quoted, exact) for each one (blanks outside quotes dropped; `exact`: a quoted
// field with nothing after its closing quote), line(count) at each line's end, up to
// `max_lines` lines. A last line that no break ends counts only when the text is whole.
// Without kText the fields' texts are not kept: `field` gets them empty.
template <bool kText, class Field, class Line>
void scan_lines(std::span<const std::uint8_t> head, bool whole, std::uint8_t separator, int max_lines, Field&& field,
                Line&& line) {
  std::string text;
  bool quoted = false, opened = false, closed = false, after = false, started = false;
  int fields = 0, lines = 0;
  const std::size_t n = head.size();
  std::size_t i = n >= 3 && std::equal(kMark, kMark + 3, head.begin()) ? 3 : 0;
  const auto end_field = [&] {
    field(std::string_view(text), opened, opened && closed && !after);
    ++fields;
    text.clear();
    quoted = opened = closed = after = started = false;
  };
  for (; i < n; ++i) {
    const std::uint8_t c = head[i];
    if (quoted) {
      if (c != kQuote) {
        // Up to the next quote at once: a line break inside quotes is the field's own.
        const void* const q = std::memchr(head.data() + i, kQuote, n - i);
        const std::size_t end = q == nullptr ? n : static_cast<std::size_t>(static_cast<const std::uint8_t*>(q) - head.data());
        if constexpr (kText) text.append(reinterpret_cast<const char*>(head.data()) + i, end - i);
        i = end - 1;
      } else if (i + 1 < n && head[i + 1] == kQuote) {
        if constexpr (kText) text += '"';
        ++i;
      } else {
        quoted = false;
        closed = true;
      }
    } else if (c == separator) {
      end_field();
    } else if (c == kReturn || c == kLineFeed || c == kEndOfText) {
      end_field();
      line(fields);
      fields = 0;
      if (++lines == max_lines || c == kEndOfText) return;
      if (c == kReturn && i + 1 < n && head[i + 1] == kLineFeed) ++i;
    } else if (c == kBlank) {
    } else if (c == kQuote && !started) {
      quoted = opened = started = true;
    } else {
      started = true;
      after = after || closed;
      if constexpr (kText) text += static_cast<char>(c);
    }
  }
  if (whole && (started || fields > 0)) {
    end_field();
    line(fields);
  }
}

// The separator of comma, semicolon and tab that gives one count of fields greater than one
// on the most lines; 0 when none does on any line.
std::uint8_t most_regular_separator(std::span<const std::uint8_t> head, bool whole) {
  std::uint8_t best = 0;
  int best_lines = 0;
  for (const std::uint8_t separator : {kTab, std::uint8_t{';'}, std::uint8_t{','}}) {  // ties: the first
    std::vector<int> counts;
    scan_lines<false>(head, whole, separator, kDialectLines, [](std::string_view, bool, bool) {}, [&](int fields) {
      if (fields > 1) counts.push_back(fields);
    });
    std::sort(counts.begin(), counts.end());
    int most = 0;
    for (std::size_t i = 0; i < counts.size();) {
      std::size_t j = i;
      while (j < counts.size() && counts[j] == counts[i]) ++j;
      most = std::max(most, static_cast<int>(j - i));
      i = j;
    }
    if (most > best_lines) best = separator, best_lines = most;
  }
  return best;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Dots in the digits before the decimal comma: every one between groups of three digits
// (1.234 or 12.345.678,9), none after it.
bool dots_group_thousands(std::string_view f) {
  std::size_t i = f.front() == '+' || f.front() == '-' ? 1 : 0;
  std::size_t group = 0;
  bool dotted = false;
  for (; i < f.size() && (is_digit(f[i]) || f[i] == '.'); ++i) {
    if (f[i] != '.') {
      ++group;
    } else {
      if (group == 0 || group > 3 || (dotted && group != 3)) return false;
      dotted = true;
      group = 0;
    }
  }
  if (!dotted || group != 3) return false;
  return f.find('.', i) == std::string_view::npos;
}

// What the fields of the head tell of the decimal mark and of thousands dots.
struct NumberEvidence {
  int point = 0;           // unquoted numbers with a decimal point that is no thousands dot (12.5)
  int comma = 0;           // numbers with a decimal comma (12,50 or 1.234,56)
  int quoted_comma = 0;    // of those, quoted ones
  int dotted = 0;          // numbers with a decimal comma or none whose dots are all dropped: 1.234, 1.234,5
  int grouped = 0;         // of those, the ones whose dots group thousands
  void add(const NumberEvidence& o) {
    point += o.point, comma += o.comma, quoted_comma += o.quoted_comma, dotted += o.dotted, grouped += o.grouped;
  }
};

NumberEvidence evidence(std::span<const std::uint8_t> head, bool whole, std::uint8_t separator) {
  NumberEvidence all, line;
  constexpr AsvDialect kCommaDecimal{.separator = ';', .decimal = ',', .thousands = true, .menu_quotes = false};
  std::string number;
  scan_lines<true>(
      head, whole, separator, INT_MAX,
      [&](std::string_view f, bool quoted, bool exact) {
        if (f.empty() || (quoted && !exact)) return;
        const bool has_dot = f.find('.') != std::string_view::npos, has_comma = f.find(',') != std::string_view::npos;
        if (!quoted && has_dot && !has_comma && sheet::is_number_text(f) && !dots_group_thousands(f)) ++line.point;
        number.resize(f.size());
        const std::size_t n = number_text_of(kCommaDecimal, f, number.data());
        if (n == 0 && has_dot) {  // a dot that groups no thousands, in what is otherwise a number
          std::string without(f);
          std::erase(without, '.');
          const std::size_t m = number_text_of(kCommaDecimal, without, number.data());
          if (m != 0 && sheet::is_number_text(std::string_view(number.data(), m))) ++line.dotted;
          return;
        }
        if (n == 0 || !sheet::is_number_text(std::string_view(number.data(), n))) return;
        if (has_comma) {
          ++line.comma;
          if (quoted) ++line.quoted_comma;
        }
        if (has_dot) ++line.dotted, ++line.grouped;
      },
      [&](int) {
        all.add(line);
        line = {};
      });
  return all;
}

}  // namespace

std::size_t number_text_of(const AsvDialect& d, std::string_view field, char* out) {
  if (field.empty()) return 0;
  if (d.decimal != ',') {
    std::memcpy(out, field.data(), field.size());
    return field.size();
  }
  const bool dotted = field.find('.') != std::string_view::npos;
  if (dotted && (!d.thousands || !dots_group_thousands(field))) return 0;
  std::size_t n = 0;
  for (const char c : field) {
    if (c == ',') {
      out[n++] = '.';
    } else if (c != '.') {
      out[n++] = c;
    }
  }
  return n;
}

FoundDialect find_dialect(std::span<const std::uint8_t> head, bool whole, DialectGiven given) {
  FoundDialect f;
  f.dialect.menu_quotes = false;
  if (given.separator != 0) {
    f.dialect.separator = given.separator;
  } else {
    const std::uint8_t found = most_regular_separator(head, whole);
    f.dialect.separator = found != 0 ? found : ',';
    f.separator_found = true;
  }
  const NumberEvidence e = evidence(head, whole, f.dialect.separator);
  if (given.decimal != 0) {
    f.dialect.decimal = given.decimal;
  } else {
    f.decimal_found = true;
    if (f.dialect.separator == ',') {
      f.dialect.decimal = e.point == 0 && e.quoted_comma > 0 ? ',' : '.';
    } else {
      f.dialect.decimal = e.comma >= e.point ? ',' : '.';
    }
  }
  if (f.dialect.decimal == ',') {
    f.dialect.thousands = e.dotted == e.grouped;
    f.thousands_seen = f.dialect.thousands && e.grouped > 0;
  }
  return f;
}

std::string found_words(const FoundDialect& f) {
  const AsvDialect& d = f.dialect;
  if (!f.separator_found && !f.decimal_found) return {};
  if (d.separator == ',' && d.decimal == '.') return {};
  std::vector<std::string> parts;
  if (f.separator_found) {
    parts.push_back(d.separator == kTab ? std::string("separador tabula\xC3\xA7\xC3\xA3o")
                                        : std::string("separador \"") + static_cast<char>(d.separator) + "\"");
  }
  if (f.decimal_found) parts.push_back(std::string("decimal \"") + static_cast<char>(d.decimal) + "\"");
  if (f.thousands_seen) parts.push_back("ponto de milhar");
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i == 0 ? "" : i + 1 < parts.size() ? ", " : " e ") + parts[i];
  return s + (parts.size() == 1 ? " encontrado" : " encontrados");
}

HeadSource::HeadSource(sheet::ByteSource& rest) : sheet::ByteSource(kDialectHead), rest_(rest) {
  head_.resize(kDialectHead);
  head_.resize(rest_.read(head_));
  whole_ = head_.size() < kDialectHead;
}

bool HeadSource::utf8_mark() const { return head_.size() >= 3 && std::equal(kMark, kMark + 3, head_.begin()); }

std::size_t HeadSource::read_block(std::span<std::uint8_t> into) {
  const std::size_t from_head = std::min(into.size(), head_.size() - given_);
  std::memcpy(into.data(), head_.data() + given_, from_head);
  given_ += from_head;
  if (from_head == into.size() || whole_) return from_head;
  return from_head + rest_.read(into.subspan(from_head));
}

bool HeadSource::seek_start() {
  if (!rest_.rewind() || rest_.skip(head_.size()) != head_.size()) return false;
  given_ = 0;
  return true;
}

}  // namespace conv::asv
