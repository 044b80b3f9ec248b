// slvconv: the full-screen menu on the terminal, or the same dialogue read from a script on
// standard input.
#include "session/make_console.h"
#include "session/menu.h"

int main() {
  auto con = conv::session::make_console();
  conv::session::MAIN(*con);
  return 0;
}
