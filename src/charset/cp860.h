// Code page 860, the character set of the screen, and its way to and from UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace conv::charset {

// The character a code page 860 byte stands for; bytes below 0x80 are ASCII.
char32_t cp860_to_unicode(unsigned char byte);
// The code page 860 byte of a character, or -1 where the code page lacks it.
int unicode_to_cp860(char32_t c);

// What a byte shows on the screen: as cp860_to_unicode, but the control bytes 0x01 to 0x1F and
// 0x7F show their glyphs (smileys, arrows, the house) and 0x00 shows a blank.
char32_t cp860_glyph(unsigned char byte);

void append_utf8(std::string& out, char32_t c);
std::string cp860_to_utf8(std::string_view cp860);
// Characters the code page lacks, and bytes that are not UTF-8, become "?".
std::string utf8_to_cp860(std::string_view utf8);

}  // namespace conv::charset
