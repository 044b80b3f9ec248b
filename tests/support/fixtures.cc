#include "support/fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace conv::test {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex_dump(const Bytes& b, std::size_t from, std::size_t to) {
  std::ostringstream os;
  static const char* digits = "0123456789ABCDEF";
  for (std::size_t i = from; i < to && i < b.size(); ++i) {
    os << digits[b[i] >> 4] << digits[b[i] & 15] << ' ';
  }
  return os.str();
}
}  // namespace

Bytes parse_hex(std::string_view text) {
  Bytes out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') out.push_back(static_cast<std::uint8_t>(text[i++]));
      ++i;
    } else if (hex_value(c) >= 0) {
      if (i + 1 >= text.size() || hex_value(text[i + 1]) < 0) {
        throw std::runtime_error("odd hex digit in fixture");
      }
      const auto byte = static_cast<std::uint8_t>(hex_value(c) * 16 + hex_value(text[i + 1]));
      i += 2;
      std::size_t count = 1;
      if (i < text.size() && text[i] == '*') {  // 00*124: the byte 124 times
        count = 0;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) count = count * 10 + (text[i] - '0');
      }
      out.insert(out.end(), count, byte);
    } else {
      ++i;
    }
  }
  return out;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes load_fixture(const std::string& relative) {
  const std::string path = std::string(SLVCONV_TEST_DATA) + "/" + relative;
  Bytes raw = read_file(path);
  if (relative.size() > 4 && relative.substr(relative.size() - 4) == ".hex") {
    return parse_hex(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  }
  return raw;
}

bool have_shared() {
  static const bool there = std::string_view(SLVCONV_SHARED_DATA).size() > 0 &&
                            std::filesystem::is_regular_file(std::string(SLVCONV_SHARED_DATA) + "/SOURCES.md");
  return there;
}

Bytes load_shared(const std::string& relative) {
  return read_file(std::string(SLVCONV_SHARED_DATA) + "/" + relative);
}

std::vector<std::string> shared_files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::string(SLVCONV_SHARED_DATA) + "/" + folder)) {
    if (e.is_regular_file()) names.push_back(folder + "/" + e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

namespace {
// Walks the entries; returns the offset just after the marker, or 0 when the file ends first.
std::size_t walk_entries(const Bytes& b, std::vector<Entry>* entries) {
  std::size_t at = 128;
  auto int_at = [&](std::size_t i) { return static_cast<std::int16_t>(b[i] | b[i + 1] << 8); };
  while (at + 2 <= b.size()) {
    const int row = int_at(at);
    if (row == 0) return at + 4 <= b.size() ? at + 4 : 0;
    if (at + 6 > b.size()) return 0;
    const std::size_t length = static_cast<std::size_t>(b[at + 5] & 0xF8) * 2;
    if (at + 4 + length > b.size()) return 0;
    if (entries) entries->push_back({row, int_at(at + 2), Bytes(b.begin() + static_cast<long>(at + 4), b.begin() + static_cast<long>(at + 4 + length))});
    at += 4 + length;
  }
  return 0;
}
}  // namespace

std::vector<Entry> entries_of(const Bytes& native) {
  std::vector<Entry> entries;
  EXPECT_NE(walk_entries(native, &entries), 0u) << "the file ends before its end-of-cells marker";
  return entries;
}

Bytes trailer_of(const Bytes& native) {
  const std::size_t end = walk_entries(native, nullptr);
  return end == 0 ? Bytes{} : Bytes(native.begin() + static_cast<long>(end), native.end());
}

::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
  const std::size_t n = std::min(expected.size(), actual.size());
  std::size_t at = 0;
  while (at < n && expected[at] == actual[at]) ++at;
  if (at == n && expected.size() == actual.size()) return ::testing::AssertionSuccess();
  const std::size_t from = at >= 8 ? at - 8 : 0;
  return ::testing::AssertionFailure()
         << "first difference at offset " << at << " (expected " << expected.size() << " bytes, got "
         << actual.size() << ")\n  expected from " << from << ": " << hex_dump(expected, from, at + 8)
         << "\n  actual   from " << from << ": " << hex_dump(actual, from, at + 8);
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "slvconv-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace conv::test
