// slvconv: the full-screen menu on the terminal, or the same dialogue read from a script on
// standard input.
#include "batch.h"
#include "oldsheet/stop.h"
#include "session/make_console.h"
#include "session/menu.h"

int main(int argc, char** argv) {
  if (argc > 1) return conv::batch::main(argc, argv);
  auto con = conv::session::make_console();
  try {
    conv::session::MAIN(*con);
  } catch (const conv::oldsheet::ProgramStop& stop) {
    return stop.status;  // the console goes first: the terminal is set back, the last line out
  }
  return 0;
}
