// The menu loop: one key chooses a conversion, two words name its files.
#pragma once

#include <array>
#include <string>

#include "session/console.h"
#include "session/files.h"

namespace conv::session {

// A converter of the menu: 1 when the destination is written and both files are still open,
// 0 when it has reported its failure and closed what it opened.
using Converter = int (*)(Console& con, Files& files, std::string& source, std::string& destination);

// Options 1 to 6; an option without a converter is refused like an invalid key.
using ConverterTable = std::array<Converter, 6>;

// The converters this program has.
const ConverterTable& converters();

// Clears the screen and draws the menu.
void MSTR_MEN(Console& con);

// Runs the menu until the key 0, Enter or the end of the input; leaves the screen cleared.
void MAIN(Console& con, const ConverterTable& table = converters());

}  // namespace conv::session
