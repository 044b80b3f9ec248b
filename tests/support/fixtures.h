// Fixtures for the tests: annotated hex files, whole files, and a byte comparison that names
// the first differing offset.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace conv::test {

using Bytes = std::vector<std::uint8_t>;

// Annotated hex text: pairs of hex digits separated by blanks or line ends; "#" starts a
// comment to the end of the line; a quoted run "like this" stands for its own bytes; 00*124
// is the byte 00 124 times.
Bytes parse_hex(std::string_view text);

// tests/data/<relative>, parsed as annotated hex when it ends in ".hex", raw otherwise.
Bytes load_fixture(const std::string& relative);
// Whether the folder of real spreadsheet files (SLVCONV_SHARED_DATA) is there: it is not part
// of the tree, and a build without it skips the tests that read it.
bool have_shared();
// Why such a test is skipped.
inline constexpr const char* kNoSharedData =
    "the real spreadsheet files are not here: configure with -DSLVCONV_SHARED_DATA=<folder with SOURCES.md>";
// <relative> in the folder of real spreadsheet files, raw.
Bytes load_shared(const std::string& relative);
// Every regular file in <folder> of the real spreadsheet files, sorted by name.
std::vector<std::string> shared_files(const std::string& folder);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

Bytes bytes_of(std::string_view text);

// One cell entry of a native file: position and the record as stored.
struct Entry {
  int row = 0, column = 0;
  Bytes record;
};
// The cell entries of a native file, after its header, up to the end-of-cells marker. Fails
// the test on a file that ends before the marker.
std::vector<Entry> entries_of(const Bytes& native);
// The bytes after the end-of-cells marker (graphs and settings sections).
Bytes trailer_of(const Bytes& native);

// Equal, or a failure that shows the first differing offset and the bytes around it.
::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual);

// A fresh, empty folder under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
 private:
  std::string path_;
};

// A screen text with the blanks that clear the rest of its field, as the menu writes it.
inline std::string padded(std::string_view text, std::size_t width) {
  std::string s(text);
  s.resize(std::max(width, s.size()), ' ');
  return s;
}

}  // namespace conv::test

// First in a test that reads the real spreadsheet files: skips it, with the reason, when they
// are not there.
#define SKIP_WITHOUT_SHARED_DATA() \
  if (!::conv::test::have_shared()) GTEST_SKIP() << ::conv::test::kNoSharedData
