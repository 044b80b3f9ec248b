#include "format_help.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "conversions/conversions.h"

namespace conv::cli::format_help {

using conversions::Format;
using conversions::FormatInfo;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void add_once(std::vector<std::string>& items, const std::string& item) {
  if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

// "a", "a e b", "a, b e c" (`last` "e" or "ou"); `last` empty: "a, b, c".
std::string listed(const std::vector<std::string>& items, std::string_view last) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && i + 1 == items.size() && !last.empty()) {
      s += ' ';
      s += last;
      s += ' ';
    } else if (i > 0) {
      s += ", ";
    }
    s += items[i];
  }
  return s;
}

}  // namespace

std::string ways() {
  const std::string native = lower(conversions::format_info(Format::kNative).extension);
  std::vector<std::string> imports, exports, chained_from, chained_to;
  // Only formats told by a file's extension: the sentence speaks of extensions.
  for (const FormatInfo& f : conversions::formats()) {
    if (!f.by_extension) continue;
    const std::string extension = lower(f.extension);
    if (f.format != Format::kNative && conversions::find_conversion(f.format, Format::kNative)) imports.push_back(extension);
    if (conversions::find_conversion(Format::kNative, f.format)) exports.push_back(extension);
    for (const FormatInfo& t : conversions::formats()) {
      if (t.by_extension && conversions::plan(f.format, t.format).then != nullptr) add_once(chained_from, extension);
      if (t.by_extension && conversions::plan(t.format, f.format).then != nullptr) add_once(chained_to, extension);
    }
  }
  std::string s = "convert converte planilhas: " + listed(imports, "e") + " em " + native + ", e " + native + " em " +
                  listed(exports, "ou") + "\n";
  if (!chained_from.empty()) {
    s += "(de " + listed(chained_from, "e") + " tamb\xC3\xA9m em " + listed(chained_to, "ou") + ", por uma planilha " +
         native + " na mem\xC3\xB3ria).\n";
  }
  return s;
}

std::string sources() {
  std::vector<std::string> names;
  for (const FormatInfo& f : conversions::formats()) {
    if (!f.source) continue;
    names.emplace_back(f.name);
    if (!f.help_note.empty()) names.back().append(" ").append(f.help_note);
  }
  return listed(names, "");
}

std::string targets() {
  std::vector<std::string> names;
  for (const FormatInfo& f : conversions::formats()) {
    if (f.target) names.emplace_back(f.name);
  }
  return listed(names, "");
}

}  // namespace conv::cli::format_help
