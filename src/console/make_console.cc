#include "console/make_console.h"

#include <unistd.h>

#include <system_error>

#include "console/stream_console.h"
#include "console/terminal_console.h"

namespace conv::console {

std::unique_ptr<Console> make_console() {
  const Charset charset = terminal_charset();
  const bool out_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  if (::isatty(STDIN_FILENO) == 1 && out_is_terminal) {
    TerminalConsole::Options options;
    options.charset = charset;
    try {
      auto con = std::make_unique<TerminalConsole>(options);
      con->warn_if_small();
      return con;
    } catch (const std::system_error&) {
      // Not a terminal after all: read it as a stream.
    }
  }
  StreamConsole::Options options;
  options.output = out_is_terminal ? StreamConsole::Output::kScreen : StreamConsole::Output::kTranscript;
  options.charset = charset;
  return std::make_unique<StreamConsole>(options);
}

}  // namespace conv::console
