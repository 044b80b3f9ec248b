// slvconv: the full-screen menu on the terminal, or the same dialogue read from a script on
// standard input.
#include "command_line.h"
#include "console/make_console.h"
#include "menu/menu.h"

int main(int argc, char** argv) {
  if (argc > 1) return conv::cli::main(argc, argv);
  auto con = conv::console::make_console();
  return conv::menu::MAIN(*con);  // the console goes first: the terminal is set back, the last line out
}
