// The upgrade takes a cell's bytes straight from the source's buffer where they lie whole, and
// one at a time otherwise. A source handing over one byte per block never has them whole: for
// every sheet, whole, cut anywhere or damaged, both ways must give the same bytes, the same
// refusal and the same offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oldsheet/oldsheet_import.h"
#include "support/piece_source.h"
#include "support/fixtures.h"

namespace conv::oldsheet {
namespace {

using test::Bytes;
using test::ByteAtATime;

struct Result {
  sheet::Error error;
  Bytes native;
};

Result upgraded(sheet::ByteSource& in) {
  sheet::MemorySink out;
  Result r;
  {
    Qv1Import cx(in, out);
    r.error = qv1_to_native(cx);
  }
  r.native = out.bytes();
  return r;
}

void expect_same_both_ways(const Bytes& sheet) {
  sheet::MemorySource memory(sheet);
  ByteAtATime slow(sheet);
  const Result a = upgraded(memory), b = upgraded(slow);
  EXPECT_EQ(a.error.fault, b.error.fault);
  EXPECT_EQ(a.error.offset, b.error.offset);
  if (a.error.ok()) {
    EXPECT_TRUE(test::SameBytes(a.native, b.native));
  }
}

TEST(OldSheetPaths, EverySheetCutAnywhereAndDamaged) {
  std::vector<Bytes> sheets = {test::load_fixture("oldsheet/settings_and_cells.SLV.hex")};
  for (const char* seed : {"corpus_1", "corpus_2", "corpus_3", "every_function", "no_cells", "unknown_function"}) {
    sheets.push_back(test::load_fixture(std::string("oldsheet/seeds/") + seed + ".SLV"));
  }
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    const Bytes& whole = sheets[s];
    SCOPED_TRACE(testing::Message() << "sheet " << s);
    expect_same_both_ways(whole);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut);
      expect_same_both_ways(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    }
    // Each byte of the cells made 0, FF and 1 in turn: places outside the sheet, kinds and
    // lengths that do not hold their text or formula, end bytes where a cell should be.
    for (std::size_t at = 907; at < whole.size(); ++at) {
      for (const std::uint8_t b : {std::uint8_t{0}, std::uint8_t{0xFF}, std::uint8_t{1}, std::uint8_t{0x1F}}) {
        SCOPED_TRACE(testing::Message() << "byte " << at << " made " << int{b});
        Bytes damaged = whole;
        damaged[at] = b;
        expect_same_both_ways(damaged);
      }
    }
  }
}

}  // namespace
}  // namespace conv::oldsheet
