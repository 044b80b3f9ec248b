#include "charset/cp860.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace conv::charset {
namespace {

TEST(Cp860, LettersOfTheScreenTexts) {
  struct Letter { unsigned char byte; std::string_view utf8; };
  const Letter kLetters[] = {
      {0x87, "ç"}, {0x84, "ã"}, {0x94, "õ"}, {0x8E, "Ã"}, {0x99, "Õ"}, {0x89, "Ê"},
      {0x82, "é"}, {0xA3, "ú"}, {0xA2, "ó"}, {0xA0, "á"}, {0x80, "Ç"}, {0x88, "ê"},
      {0x93, "ô"}, {0x83, "â"}, {0x85, "à"}, {0xA1, "í"},
      // Where code page 437 has other letters.
      {0x86, "Á"}, {0x8B, "Í"}, {0x8C, "Ô"}, {0x8F, "Â"}, {0x91, "À"}, {0x92, "È"},
      {0x96, "Ú"}, {0x98, "Ì"}, {0x9D, "Ù"}, {0x9F, "Ó"}, {0xA9, "Ò"}, {0x9E, "₧"},
      // Box drawing, Greek and the last byte.
      {0xC4, "─"}, {0xCD, "═"}, {0xB0, "░"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"},
      {0xF8, "°"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Letter& l : kLetters) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{l.byte});
    const std::string byte(1, static_cast<char>(l.byte));
    EXPECT_EQ(cp860_to_utf8(byte), l.utf8);
    EXPECT_EQ(utf8_to_cp860(l.utf8), byte);
  }
  EXPECT_EQ(cp860_to_utf8("Convers\x84o n\x84o efetuada, Opc\x84o inv\xA0lida"),
            "Conversão não efetuada, Opcão inválida");
  EXPECT_EQ(cp860_to_utf8("Sobrep\x94" "e ? (S/N)"), "Sobrepõe ? (S/N)");
}

TEST(Cp860, EveryByteHasItsOwnCharacter) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = cp860_to_utf8(byte);
    if (b < 0x80) {
      EXPECT_EQ(utf8, byte);
    }
    EXPECT_EQ(utf8_to_cp860(utf8), byte);
    EXPECT_EQ(unicode_to_cp860(cp860_to_unicode(static_cast<unsigned char>(b))), b);
  }
}

TEST(Cp860, WhatTheCodePageLacksBecomesAQuestionMark) {
  struct Case { std::string_view utf8; std::string_view cp860; };
  const Case kCases[] = {
      {"plan€", "plan?"},
      {"日本.csv", "??.csv"},
      {"\xE7" "ao", "?ao"},         // a Latin-1 byte, not UTF-8
      {"a\xC3", "a?"},              // cut short
      {"\xC0\xAF", "??"},           // overlong
      {"\xED\xA0\x80", "???"},      // a surrogate
      {"\xF0\x9F\x98\x80x", "?x"},  // four bytes
      {"ação.csv", "a\x87\x84o.csv"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(utf8_to_cp860(c.utf8), c.cp860);
  }
}

TEST(Cp860, ControlBytesShowTheirGlyphs) {
  EXPECT_EQ(cp860_glyph(0x00), U' ');
  EXPECT_EQ(cp860_glyph(0x01), U'\u263A');
  EXPECT_EQ(cp860_glyph(0x1B), U'\u2190');
  EXPECT_EQ(cp860_glyph(0x7F), U'\u2302');
  EXPECT_EQ(cp860_glyph(0x87), U'ç');
}

}  // namespace
}  // namespace conv::charset
