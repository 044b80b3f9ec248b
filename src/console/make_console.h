// The console of the interactive program: a TerminalConsole when standard input and standard
// output are terminals, a StreamConsole otherwise (drawing the screen when standard output is
// a terminal, a transcript when not). A terminal smaller than 80 x 25 is told so first.
#pragma once

#include <memory>

#include "console/console.h"

namespace conv::console {

std::unique_ptr<Console> make_console();

}  // namespace conv::console
