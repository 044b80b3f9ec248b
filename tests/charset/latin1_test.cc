#include "charset/latin1.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace conv::charset {
namespace {

TEST(Latin1ToUtf8, AccentedLetters) {
  EXPECT_EQ(latin1_to_utf8("a\xE7\xE3o \xC9"), "a\xC3\xA7\xC3\xA3o \xC3\x89");
  EXPECT_EQ(latin1_to_utf8("\x7F\x80\xFF"), "\x7F\xC2\x80\xC3\xBF");
}

TEST(Utf8ToLatin1, WhatTheSetLacksIsCounted) {
  struct Case { std::string utf8, latin1; std::uint64_t replaced; };
  const Case cases[] = {
      {"a\xC3\xA7\xC3\xA3o \xC3\x89", "a\xE7\xE3o \xC9", 0},
      {"\xE2\x82\xAC 5", "? 5", 1},          // the euro sign has no place
      {"x\xC3", "x?", 1},                     // a sequence cut at the end
      {"\xF0\x9F\x98\x80\xC2\xBF", "?\xBF", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::uint64_t replaced = 0;
    EXPECT_EQ(utf8_to_latin1(c.utf8, replaced), c.latin1);
    EXPECT_EQ(replaced, c.replaced);
  }
}

}  // namespace
}  // namespace conv::charset
