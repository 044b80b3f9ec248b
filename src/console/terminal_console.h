// The console on a real terminal: termios and ANSI escape sequences.
//
// The terminal stays in raw mode (no echo, no line editing by the terminal; Ctrl-C still
// interrupts). Keys are read without echo; a line for words and answers is edited here: what
// is typed is echoed at the cursor and never past column 79, Backspace takes back a character,
// Ctrl-U the line, escape sequences are dropped, Enter ends the line where it stands (the
// screen never scrolls), Ctrl-D on an empty line ends the input. What is typed while no read
// is waiting is not echoed until it is read. A word read keeps the rest of its line for
// the next word read; key reads leave it there. A function or cursor key's escape sequence
// reads as 0 and then its second code (keys::kF1 ...), a sequence of no known key as 0 and
// keys::kUnknown; an ESC that nothing follows within the escape wait is the key 27. Enter is 13.
// The end of the input (Ctrl-D at the start of a line, a hang-up) reads as kEndOfInput. On a
// UTF-8 terminal a letter of several bytes is one key: its code page 860 byte, or
// keys::kUnknown where the code page lacks it.
//
// The terminal's modes are set back as they were when the console goes away, when the program
// ends through exit() or std::terminate, and on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE
// (which then take their default action). Ctrl-Z gives the shell its modes; when the program
// goes on (SIGCONT) the next read or flush draws the whole screen again from what it showed.
// One TerminalConsole at a time.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/console_ansi.h"
#include "console/console_input.h"

namespace conv::console {

class TerminalConsole final : public Console {
 public:
  struct Options {
    int in_fd = 0;
    int out_fd = 1;
    Charset charset = Charset::kUtf8;
    std::chrono::milliseconds pause{1000};
    std::chrono::milliseconds escape_wait{50};  // for the rest of an escape sequence
    bool handle_signals = true;
  };

  // Puts the terminal of `in_fd` in raw mode. std::system_error when it is not a terminal;
  // std::logic_error while another TerminalConsole exists.
  explicit TerminalConsole(Options options);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void POS_CUR(int row, int column) override { screen_.move(row, column); }
  void LIMP_TEL(int first_row) override { screen_.clear(first_row); }
  void write(std::string_view text) override { screen_.text(text); }
  void bell() override { screen_.bell(); }
  int read_key() override;
  void wait_key() override { read_key(); }
  bool read_word(std::string& word) override;
  int read_answer() override;
  void pause() override;
  // Writes out the screen; after the program was stopped and goes on, draws all of it again.
  void flush() override;
  std::string screen_text_of(std::string_view typed) override;

  // On a terminal smaller than 80 x 25, says so and waits for a key; nothing otherwise.
  void warn_if_small();

  // Sets the terminal's modes back and writes out the screen (for the ways out).
  void restore();

 private:
  // Lines for words and answers, edited and echoed; single bytes pass through.
  class EditedInput final : public ByteInput {
   public:
    explicit EditedInput(TerminalConsole& con) : con_(con) {}
    int get() override { return con_.bytes_.get(); }
    bool get_line(std::string& line) override { return con_.edit_line(line); }

   private:
    TerminalConsole& con_;
  };

  int escape_sequence();
  int utf8_key(int lead);
  bool edit_line(std::string& line);

  Options options_;
  termios saved_{};
  FdOutput out_;
  AnsiScreen screen_;
  FdInput bytes_;
  EditedInput edited_{*this};
  LineInput input_;
  int second_code_ = -1;
  int wake_[2] = {-1, -1};  // the continue handler's pipe to a wait for a key  // the second code of an extended key, for the next read_key
};

}  // namespace conv::console
