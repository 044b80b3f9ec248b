#include "batch/report.h"

#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

namespace conv::batch {

namespace {

constexpr std::array<std::string_view, 14> kColumns = {
    "source", "destination", "format", "status", "message", "cells", "formulas", "formulas_as_values",
    "dates_as_text", "characters_replaced", "rows_cut", "values_cut", "bytes_read", "bytes_written",
};
constexpr std::string_view kSourceBytes = "source_bytes";

bool ends_with_ignoring_case(std::string_view s, std::string_view end) {
  if (s.size() < end.size()) return false;
  s.remove_prefix(s.size() - end.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != end[i]) return false;
  }
  return true;
}

// The length of the UTF-8 character at the start of `s`, or 0 when it is none (a stray or
// overlong byte, a surrogate, past U+10FFFF, or cut short).
std::size_t utf8_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

// Every byte but the unreserved ones of a URI as %XX.
std::string percent_encoded(std::string_view s) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A field quoted where it holds a comma, a quote or a line end; quotes doubled.
void append_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string_view status_name(Status status) {
  switch (status) {
    case Status::kConverted: return "converted";
    case Status::kRefused: return "refused";
    case Status::kFailed: return "failed";
    case Status::kSkipped: return "skipped";
    case Status::kExists: return "exists";
    case Status::kCollision: return "collision";
    case Status::kNotStarted: break;
  }
  return "not-started";
}

std::optional<ReportFormat> report_format_of(std::string_view path) {
  if (ends_with_ignoring_case(path, ".csv")) return ReportFormat::kCsv;
  if (ends_with_ignoring_case(path, ".jsonl")) return ReportFormat::kJsonLines;
  return std::nullopt;
}

std::string as_utf8(std::string_view text, bool* valid) {
  std::string out;
  out.reserve(text.size());
  bool all = true;
  while (!text.empty()) {
    const std::size_t n = utf8_length(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      all = false;
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  if (valid != nullptr) *valid = all;
  return out;
}

std::string csv_header() {
  std::string line;
  for (const std::string_view c : kColumns) line += std::string(c) + ",";
  line += std::string(kSourceBytes) + "\r\n";
  return line;
}

void append_record(std::string& out, ReportFormat format, const Record& r) {
  bool source_valid = true;
  const std::string source = as_utf8(r.source, &source_valid);
  const std::string source_bytes = source_valid ? std::string() : percent_encoded(r.source);
  const std::string destination = as_utf8(r.destination);
  const std::string message = as_utf8(r.message);
  const Figures& f = r.figures;
  const std::array<std::uint64_t, 9> figures = {f.cells,    f.formulas, f.formulas_as_values, f.dates_as_text, f.replaced,
                                                f.rows_cut, f.values_cut, f.bytes_read,       f.bytes_written};
  const std::array<std::string_view, 5> texts = {source, destination, r.format, status_name(r.status), message};
  if (format == ReportFormat::kCsv) {
    for (const std::string_view t : texts) {
      append_csv_field(out, t);
      out += ',';
    }
    for (const std::uint64_t n : figures) out += std::to_string(n) + ",";
    append_csv_field(out, source_bytes);
    out += "\r\n";
    return;
  }
  nlohmann::ordered_json j;
  for (std::size_t i = 0; i < texts.size(); ++i) j[std::string(kColumns[i])] = texts[i];
  for (std::size_t i = 0; i < figures.size(); ++i) j[std::string(kColumns[texts.size() + i])] = figures[i];
  if (!source_valid) j[std::string(kSourceBytes)] = source_bytes;
  out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  out += '\n';
}

files::FileStatus write_report(const std::string& path, ReportFormat format, std::span<const Record> records) {
  files::Files file;
  if (const files::FileStatus opened = file.open_destination(path, [] { return true; }); !opened) return opened;
  sheet::ByteSink& out = file.ARQ_DST();
  std::string block = format == ReportFormat::kCsv ? csv_header() : std::string();
  for (const Record& r : records) {
    append_record(block, format, r);
    if (block.size() >= sheet::kFileBlock) {
      out.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
      block.clear();
    }
  }
  out.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
  return file.commit();
}

}  // namespace conv::batch
