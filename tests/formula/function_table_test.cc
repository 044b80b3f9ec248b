/*
 * Checks the function table TFP through its entries: names padded to five characters, argument
 * counts, and the kind code of each argument position, read through kind() and as raw bytes. The
 * last test counts the entries and the list functions, and tries function_at on both sides of the
 * table's end. The tests share no state, so their order is free.
 */
#include "formula/function_table.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace conv::formula {
namespace {

TEST(TFP, EntriesUsedByOtherWriters) {
  struct EntryCase {
    std::size_t index;
    std::string_view padded;
    int count;
    std::vector<int> kinds;  // ten values
  };
  const EntryCase cases[] = {
      {fn::kAbs, "ABS  ", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {fn::kAno, "ANO  ", 1, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {fn::kErro, "ERRO ", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {fn::kFalso, "FALSO", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {fn::kIndic, "INDIC", 4, {0, 0, 6, 6, 0, 0, 0, 0, 0, 0}},
      {fn::kNd, "ND   ", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {fn::kSe, "SE   ", 3, {2, 7, 7, 0, 0, 0, 0, 0, 0, 0}},
      {fn::kSel, "SEL  ", 10, {0, 7, 7, 7, 7, 7, 7, 7, 7, 0}},
      {fn::kSom, "SOM  ", 10, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {fn::kTir, "TIR  ", 10, {0, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {fn::kVerd, "VERD ", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {fn::kAtHloo, "@HLOO", 3, {0, 6, 0, 0, 0, 0, 0, 0, 0, 0}},
      {fn::kAtRoun, "@ROUN", 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {fn::kAtYear, "@YEAR", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.padded);
    const FunctionEntry& e = TFP.at(c.index);
    EXPECT_EQ(e.padded_name(), c.padded);
    EXPECT_EQ(e.count, c.count);
    std::vector<int> kinds;
    for (std::size_t p = 0; p < 10; ++p) kinds.push_back(e.kind(p));
    EXPECT_THAT(kinds, testing::ElementsAreArray(c.kinds));
  }
}

TEST(TFP, KindCodesAreStoredAsNibbles) {
  // SE: 2 7 7 as bytes 27 70 00 ...
  EXPECT_THAT(TFP[fn::kSe].kinds, testing::ElementsAre(0x27, 0x70, 0, 0, 0, 0, 0, 0));
  // Ten codes fill five bytes, the earlier position in the high nibble. SEL's 0, eight 7s and 0
  // pair up as 07 77 77 77 70.
  EXPECT_THAT(TFP[fn::kSel].kinds, testing::ElementsAre(0x07, 0x77, 0x77, 0x77, 0x70, 0, 0, 0));
  // SOM has 7 in positions 0 to 9, so a 0 here shows that position 10 does not repeat the last
  // code.
  EXPECT_EQ(TFP[fn::kSom].kind(10), 0);
}

TEST(TFP, NamesListsAndLookup) {
  EXPECT_EQ(TFP.size(), 51u);
  EXPECT_EQ(TFP[fn::kErro].text_name(), "ERRO");
  EXPECT_EQ(TFP[fn::kAtDay].text_name(), "@DAY");
  int lists = 0;
  for (const FunctionEntry& e : TFP) {
    // A count of 5 would pass the test above 4 and fail the one above 5, so the two would
    // disagree; no entry may have it.
    EXPECT_TRUE(e.count <= 4 || e.count == kListCount) << e.text_name();
    // Both tests of a list, the compiler's (above 5) and the Lotus import's (above 4), agree.
    EXPECT_EQ(e.has_list(), e.count > 4) << e.text_name();
    if (e.has_list()) ++lists;
  }
  EXPECT_EQ(lists, 9);
  EXPECT_TRUE(function_at(50).has_value());
  EXPECT_FALSE(function_at(51).has_value());
  EXPECT_FALSE(function_at(255).has_value());
}

}  // namespace
}  // namespace conv::formula
