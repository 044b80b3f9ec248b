// slvconv: the full-screen menu on the terminal, or the same dialogue read from a script on
// standard input.
#include "batch.h"
#include "session/make_console.h"
#include "session/menu.h"

int main(int argc, char** argv) {
  if (argc > 1) return conv::batch::main(argc, argv);
  auto con = conv::session::make_console();
  conv::session::MAIN(*con);
  return 0;
}
