// The menu loop: one key chooses a conversion, two words name its files.
#pragma once

#include <array>
#include <string>

#include "console/console.h"
#include "conversions/conversions.h"
#include "files/files.h"

namespace conv::menu {

// Options 1 to 6; an option without a converter is refused like an invalid key.
using ConverterTable = std::array<conversions::Converter, 6>;

// The converters this program has: the rows of the table of conversions that have a key.
const ConverterTable& converters();

// Clears the screen and draws the menu.
void MSTR_MEN(console::Console& con);

// Runs the menu until the key 0, Enter or the end of the input; leaves the screen cleared.
void MAIN(console::Console& con, const ConverterTable& table = converters());

}  // namespace conv::menu
