#include "batch/native_census.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace conv::batch {
namespace {

NativeFigures counted(const test::Bytes& bytes, std::size_t piece) {
  NativeCensus census;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    census.feed(std::span<const std::uint8_t>(bytes).subspan(at, std::min(piece, bytes.size() - at)));
  }
  return census.figures();
}

TEST(NativeCensus, CellsAndFormulasInPiecesOfAnySize) {
  const test::Bytes sheet = test::load_fixture("batch/census.hex");
  for (const std::size_t piece : {sheet.size(), std::size_t{1}, std::size_t{7}, std::size_t{130}}) {
    SCOPED_TRACE(piece);
    const NativeFigures f = counted(sheet, piece);
    EXPECT_EQ(f.cells, 4u);
    EXPECT_EQ(f.formulas, 1u);
  }
}

TEST(NativeCensus, CutShortCountsTheWholeEntriesOnly) {
  const test::Bytes sheet = test::load_fixture("batch/census.hex");
  const test::Bytes cut(sheet.begin(), sheet.begin() + 128 + 36 + 20);  // inside the second entry
  EXPECT_EQ(counted(cut, cut.size()).cells, 1u);
  const test::Bytes header_only(sheet.begin(), sheet.begin() + 100);
  EXPECT_EQ(counted(header_only, 9).cells, 0u);
}

TEST(NativeCensus, RealSheetsAsTheirEntries) {
  for (const char* name : {"sheet/seeds/sheetjs-quattro-write.SLV", "sheet/seeds/two_graphs.SLV",
                           "sheet/seeds/lo-testfiles-empty-cells-to-paste.SLV", "xlsx/seeds/page_text_ampersands.SLV"}) {
    SCOPED_TRACE(name);
    const test::Bytes sheet = test::load_fixture(name);
    const std::vector<test::Entry> entries = test::entries_of(sheet);
    EXPECT_EQ(counted(sheet, 4096).cells, entries.size());
  }
}

TEST(CensusStreams, CountWhatPassesThrough) {
  const test::Bytes sheet = test::load_fixture("batch/census.hex");
  sheet::MemorySink out;
  {
    CensusSink through(out);
    through.write(sheet);
    ASSERT_TRUE(through.flush());
    EXPECT_EQ(through.census().figures().cells, 4u);
  }
  EXPECT_TRUE(test::SameBytes(sheet, out.bytes()));

  // A reader that goes over the sheet twice, the second time only to its first cell, is
  // counted by its first pass; the bytes come through as they are.
  sheet::MemorySource in(sheet);
  CensusSource counting(in);
  test::Bytes read(sheet.size());
  ASSERT_EQ(counting.read(read), sheet.size());
  EXPECT_TRUE(test::SameBytes(sheet, read));
  ASSERT_TRUE(counting.rewind());
  counting.skip(200);
  EXPECT_EQ(counting.figures().cells, 4u);
  EXPECT_EQ(counting.figures().formulas, 1u);
}

}  // namespace
}  // namespace conv::batch
