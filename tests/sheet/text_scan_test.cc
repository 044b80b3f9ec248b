#include "sheet/text_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace conv::sheet {
namespace {

// Every length up to past three blocks of sixteen, every place of the one byte sought (or
// none), each byte value a text can hold beside it; each text in a heap block of exactly its
// size, so that a read past its end shows under the address sanitizer.
TEST(TextScan, SameAsTheLibraryEverywhere) {
  const std::uint8_t fillers[] = {'a', 0x80, 0xFF, '"' + 1, 12};
  for (std::size_t n = 0; n <= 50; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {  // at == n: nothing to find
      for (const std::uint8_t filler : fillers) {
        for (const std::uint8_t sought : {std::uint8_t{0}, std::uint8_t{'"'}, std::uint8_t{13}, std::uint8_t{10}}) {
          SCOPED_TRACE(testing::Message() << "length " << n << ", at " << at << ", filler " << int{filler} << ", sought " << int{sought});
          const auto text = std::make_unique<std::uint8_t[]>(n);
          std::memset(text.get(), filler, n);
          if (at < n) text[at] = sought;
          const std::size_t expected = at < n ? at : n;
          EXPECT_EQ(find_first_of(text.get(), n, '"', 13, 10, 0), expected);
          EXPECT_EQ(find_byte(text.get(), n, sought), expected);
          if (sought == 0) {
            EXPECT_EQ(text_length(text.get(), n), strnlen(reinterpret_cast<const char*>(text.get()), n));
          }
          if (sought != 0 && at < n) {
            EXPECT_EQ(find_byte(text.get(), n, 0), n);
            EXPECT_EQ(find_first_of(text.get(), n, 0, 0, 0, sought), at);
          }
        }
      }
    }
  }
}

// The first of several hits is found, whichever of the bytes sought it is.
TEST(TextScan, FirstOfSeveral) {
  std::vector<std::uint8_t> text(40, 'x');
  text[30] = '"';
  text[21] = 10;
  text[17] = 13;
  EXPECT_EQ(find_first_of(text.data(), text.size(), '"', 13, 10, 0), 17u);
  EXPECT_EQ(find_first_of(text.data(), 17, '"', 13, 10, 0), 17u);
  EXPECT_EQ(find_first_of(text.data() + 18, 22, '"', 13, 10, 0), 3u);
  EXPECT_EQ(find_byte(text.data(), text.size(), '"'), 30u);
}

}  // namespace
}  // namespace conv::sheet
