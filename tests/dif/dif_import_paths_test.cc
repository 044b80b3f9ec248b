// The reader of DIF takes the plain bytes of a field a run at a time where they lie in the
// source's buffer, and one at a time otherwise. A source handing over one byte per block never
// has a run buffered: whatever the text, both ways must give the same sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dif/dif_import.h"
#include "support/piece_source.h"
#include "support/fixtures.h"

namespace conv::dif {
namespace {

using test::Bytes;
using test::ByteAtATime;

struct Result {
  sheet::Error error;
  Bytes native;
  std::uint64_t read = 0;
};

Result imported(sheet::ByteSource& in) {
  sheet::MemorySink out;
  Result r;
  {
    DifImport cx(in, out);
    r.error = dif_to_native(cx);
  }
  r.native = out.bytes();
  r.read = in.offset();
  return r;
}

void expect_same_both_ways(const Bytes& dif) {
  sheet::MemorySource memory(dif);
  ByteAtATime slow(dif);
  const Result a = imported(memory), b = imported(slow);
  EXPECT_EQ(a.error.fault, b.error.fault);
  EXPECT_EQ(a.read, b.read);
  EXPECT_TRUE(test::SameBytes(a.native, b.native));
}

Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

const std::string kHeader = "TABLE\r\n0,1\r\n\"Titulo\"\r\nVECTORS\r\n0,3\r\n\"\"\r\nTUPLES\r\n0,2\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n";

TEST(DifImportPaths, FilesOfOtherProgramsAndFixtures) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(SLVCONV_TEST_DATA) + "/dif")) {
    if (e.path().extension() == ".dif") files.push_back(e.path());
  }
  if (test::have_shared()) {
    for (const auto& e : std::filesystem::directory_iterator(std::string(SLVCONV_SHARED_DATA) + "/dif")) files.push_back(e.path());
  }
  ASSERT_GE(files.size(), test::have_shared() ? 10u : 1u);
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    expect_same_both_ways(test::read_file(f.string()));
  }
  if (!test::have_shared()) GTEST_SKIP() << "only the fixtures were read: " << test::kNoSharedData;
}

// Fields at and past their limits, quotes doubled, alone and at line ends, every line end,
// NULs, strings over lines that close in time, too late or never, and a file that ends anywhere.
TEST(DifImportPaths, EdgesOfFields) {
  const std::string long_number(100, '7'), long_text(700, 'x');
  const std::string data[] = {
      "-1,0\r\nBOT\r\n0," + long_number + "\r\nV\r\n1,0\r\n\"" + long_text + "\"\r\n",
      "-1,0\r\nBOT\r\n0,12.5\r\n\"V\"\r\n1,0\r\n\"a\"\"b\"\"\"\r\n1,0\r\nsem aspas\r\n",
      "-1,0\nBOT\n0,1\rV\r1,0\r\"a,b\"\n0,2\r\nV\r\n",
      "-1,0\r\nBOT\r\n1,0\r\n\"linha um\r\nlinha dois\"\r\n1,0\r\n\"aberta\r\n0,5\r\nV\r\n",
      "-1,0\r\nBOT\r\n1,0\r\n\"" + std::string(300, 'y') + "\r\n" + std::string(300, 'z') + "\"\r\n",
      "-1,0\r\nBOT\r\n0,1" + std::string(1, '\0') + "2\r\nV\r\n1,0\r\n\"a" + std::string(1, '\0') + "b\"\r\n",
      "-1,0\r\nBOT\r\n0,\"3\"\r\nNA\r\n0,0\r\nERROR\r\n0,1\r\nTRUE\r\n0,0\r\nFALSE\r\n-1,0\r\nEOD\r\n",
  };
  for (const std::string& d : data) {
    const Bytes whole = bytes_of(kHeader + d + "-1,0\r\nEOD\r\n");
    for (std::size_t cut = kHeader.size(); cut <= whole.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << d.substr(0, 40) << "... cut at " << cut);
      expect_same_both_ways(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    }
  }
}

// Random items of the bytes that matter to the reader.
TEST(DifImportPaths, RandomItems) {
  const std::string pieces[] = {"\"", ",", "\r", "\n", "\r\n", "0", "1", "-1", "V", "BOT", "EOD", "abc", std::string(1, '\0'),
                                std::string(90, 'n'), std::string(600, 't')};
  std::mt19937 random(2024);
  for (int i = 0; i < 300; ++i) {
    std::string d;
    const int n = 1 + static_cast<int>(random() % 60);
    for (int k = 0; k < n; ++k) d += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(i);
    expect_same_both_ways(bytes_of(kHeader + d));
  }
}

// Items of the usual forms and of those near them, many in a row, so that most lie whole in the
// buffer with more after them: numbers, indicators and strings, with quotes where the usual
// forms have none, lone CRs and LFs, NULs, and fields about as long as the 64 bytes looked at
// at once.
TEST(DifImportPaths, RunsOfUsualItems) {
  const std::string items[] = {
      "0,12.5\r\nV\r\n", "0,-0.5\nV\n", "0,7\rV\r", "0,1\r\n\"V\"\r\n", "0,\"3\"\r\nV\r\n", "0, 3E5 \r\nV\r\n",
      "0,0\r\nNA\r\n", "0,1\r\nTRUE\r\n", "0,0\r\nERROR\r\n", "0,1e99\r\nV\r\n", "0,abc\r\nV\r\n", "0,\r\nV\r\n",
      "1,0\r\n\"Texto 1x1\"\r\n", "1,0\r\nsem aspas\r\n", "1,0\r\n\"\"\r\n", "1,0\r\n\"a\"\"b\"\r\n", "1,0\r\n\"a\"b\r\n",
      "1,0\r\n\"\"\"\r\n", "1,0\r\n\"aberta\r\n", "1,0\r\n\"duas\r\nlinhas\"\r\n", "1,0\r\n\r\n", "1,0\r\n\"x\"\rV\r",
      "-1,0\r\nBOT\r\n", "-1,0\r\nBOT\r\n", "-1,0\r\nBOT\r\n", "00001,0\r\n\"t\"\r\n", "+1,0\r\n\"t\"\r\n", "12345678,0\r\nV\r\n",
      "0,1" + std::string(1, '\0') + "2\r\nV\r\n", "1,0\r\n\"a" + std::string(1, '\0') + "b\"\r\n",
      "0," + std::string(58, '9') + "\r\nV\r\n", "0," + std::string(61, '9') + "\r\nV\r\n", "0," + std::string(66, '9') + "\r\nV\r\n",
      "1,0\r\n\"" + std::string(50, 'y') + "\"\r\n", "1,0\r\n\"" + std::string(57, 'y') + "\"\r\n", "1,0\r\n" + std::string(59, 'z') + "\r\n",
      "1,0\r\n\"" + std::string(200, 'w') + "\"\r\n", "0,1\n\"" + std::string(60, 'V') + "\r\n",
  };
  std::uint32_t state = 2027;
  const auto random = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < 200; ++i) {
    std::string d = "-1,0\r\nBOT\r\n";
    const unsigned n = 20 + random() % 200;
    for (unsigned k = 0; k < n; ++k) d += items[random() % std::size(items)];
    SCOPED_TRACE(i);
    expect_same_both_ways(bytes_of(kHeader + d + "-1,0\r\nEOD\r\n"));
  }
}

}  // namespace
}  // namespace conv::dif
