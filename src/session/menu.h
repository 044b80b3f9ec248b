// The menu loop: one key chooses a conversion, two words name its files.
#pragma once

#include <array>
#include <string>

#include "session/console.h"
#include "session/conversions.h"
#include "session/files.h"

namespace conv::session {

// Options 1 to 6; an option without a converter is refused like an invalid key.
using ConverterTable = std::array<Converter, 6>;

// The converters this program has: the rows of the table of conversions that have a key.
const ConverterTable& converters();

// Clears the screen and draws the menu.
void MSTR_MEN(Console& con);

// Runs the menu until the key 0, Enter or the end of the input; leaves the screen cleared.
void MAIN(Console& con, const ConverterTable& table = converters());

}  // namespace conv::session
