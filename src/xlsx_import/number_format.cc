#include "xlsx_import/number_format.h"

#include <cctype>
#include <vector>

namespace conv::xlsx_import {

namespace {

constexpr std::uint8_t kThousands = 0x01, kStarFill = 0x02, kBlankFill = 0x04, kDollar = 0x08,
                       kPercentSign = 0x10, kDebit = 0x20, kCredit = 0x40, kParentheses = 0x80;
constexpr int kMaxDecimals = 15;

// The sections of a code, split at ";" outside quotes and escapes.
std::vector<std::string> sections(std::string_view code) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '\\' && i + 1 < code.size()) {
      out.back().push_back(c);
      out.back().push_back(code[++i]);
      continue;
    }
    if (!quoted && c == ';') {
      out.emplace_back();
      continue;
    }
    out.back().push_back(c);
  }
  return out;
}

struct Look {
  std::string bare;      // the code without quoted texts, escapes and [...] parts, upper case
  std::string literals;  // the texts that it shows as they stand
  bool currency = false; // a [$...] currency part
};

Look look(std::string_view section) {
  Look l;
  bool quoted = false;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) {
      l.literals.push_back(c);
      continue;
    }
    if ((c == '\\' || c == '_' || c == '*') && i + 1 < section.size()) {
      if (c == '\\') l.literals.push_back(section[i + 1]);
      if (c == '*' && section[i + 1] == '*') l.bare += "**";
      ++i;
      continue;
    }
    if (c == '[') {
      const std::size_t close = section.find(']', i);
      if (close == std::string_view::npos) break;
      if (section.substr(i, 2) == "[$") l.currency = true;
      i = close;
      continue;
    }
    if (c == '$') l.literals.push_back(c);
    l.bare.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return l;
}

int decimals_of(const std::string& bare) {
  const std::size_t dot = bare.find('.');
  if (dot == std::string::npos) return 0;
  int n = 0;
  for (std::size_t i = dot + 1; i < bare.size() && (bare[i] == '0' || bare[i] == '#' || bare[i] == '?'); ++i) ++n;
  return n < kMaxDecimals ? n : kMaxDecimals;
}

}  // namespace

std::string_view builtin_format(int id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"$\"#,##0;\\(\"$\"#,##0\\)";
    case 6: return "\"$\"#,##0;[Red]\\(\"$\"#,##0\\)";
    case 7: return "\"$\"#,##0.00;\\(\"$\"#,##0.00\\)";
    case 8: return "\"$\"#,##0.00;[Red]\\(\"$\"#,##0.00\\)";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/??";
    case 14: return "mm-dd-yy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yy h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mmss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return {};
  }
}

NativeFormat native_format(std::string_view code) {
  NativeFormat f;
  const std::vector<std::string> parts = sections(code);
  const Look first = look(parts[0]);
  std::string upper = first.bare;
  if (upper.empty() || upper == "GENERAL") return f;
  f.display = 0x10;
  if (upper == "@") return f;
  // Day, month and year letters make a date; "m" beside "h" or "s" is minutes.
  const bool day = upper.find('D') != std::string::npos;
  const bool year = upper.find('Y') != std::string::npos;
  const bool hours = upper.find('H') != std::string::npos || upper.find('S') != std::string::npos;
  const bool month = upper.find('M') != std::string::npos && (day || year || !hours);
  if (day || year || (month && !hours)) {
    if (day && month && year) {
      f.display = 0x80;
    } else if (day && month) {
      f.display = 0x90;
    } else if (month && year) {
      f.display = 0xA0;
    } else {
      f.display = 0x80;
    }
    return f;
  }
  if (hours) return f;  // a time of day: the native shows none
  const bool digits = upper.find_first_of("0#?") != std::string::npos;
  if (!digits) return f;
  f.decimals = static_cast<std::uint8_t>(decimals_of(upper));
  f.style = kBlankFill;
  if (upper.find(',') != std::string::npos) f.style |= kThousands;
  if (upper.find("**") != std::string::npos) f.style = static_cast<std::uint8_t>((f.style & ~kBlankFill) | kStarFill);
  const bool money = first.currency || first.literals.find('$') != std::string::npos;
  if (upper.find("E+") != std::string::npos || upper.find("E-") != std::string::npos) {
    f.display = 0x40;
  } else if (upper.find('%') != std::string::npos) {
    f.display = 0x60;
  } else if (money) {
    f.display = 0x50;
    f.style |= kDollar;
  } else {
    f.display = 0x30;
    if (first.literals.find('%') != std::string::npos) f.style |= kPercentSign;
  }
  if (first.literals.find("CR") != std::string::npos) f.style |= kCredit;
  if (parts.size() > 1) {
    const Look negative = look(parts[1]);
    if (negative.bare.find('(') != std::string::npos) f.style |= kParentheses;
    if (negative.literals.find("DB") != std::string::npos) f.style |= kDebit;
  }
  return f;
}

}  // namespace conv::xlsx_import
