// The menu loop: one key chooses a conversion, two words name its files.
#pragma once

#include <span>

#include "console/console.h"
#include "conversions/conversions.h"

namespace conv::menu {

// The status the program ends with when a conversion ends it (an unknown function in a formula
// of the older edition); a normal end is 0.
constexpr int kUnknownFunctionStatus = 2;

// Clears the screen and draws the menu: its options are the rows of `table` that have a key,
// one to a line in the table's order.
void MSTR_MEN(console::Console& con, std::span<const conversions::Conversion> table = conversions::conversions());

// Runs the menu until the key 0, Enter or the end of the input, and leaves the screen cleared:
// 0. A key is the option of the row that has it; a row without a dialogue is refused like an
// invalid key. A conversion that ends the program has its message shown, its files closed
// (the destination as it was) and the screen left as it stands: kUnknownFunctionStatus.
int MAIN(console::Console& con, std::span<const conversions::Conversion> table = conversions::conversions());

}  // namespace conv::menu
