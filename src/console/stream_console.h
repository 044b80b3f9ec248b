// The console where standard input is not a terminal: keys and words come from the input in
// order, so that a script such as "3dados nova\n0" runs one conversion (key 3, the words
// "dados" and "nova", key 0). Nobody is there: wait_key reads nothing and pause does not wait.
// The end of the input reads as kEndOfInput (or false), which the dialogue takes as the key 0.
//
// The output is either the screen drawn with escape sequences (standard output a terminal) or
// a transcript: each text written on rows 20 to 24 on a line of its own, in UTF-8, without its
// trailing blanks; texts of only blanks, clears, cursor moves and the bell give nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/console_ansi.h"
#include "console/console_input.h"

namespace conv::console {

class StreamConsole final : public Console {
 public:
  enum class Output { kTranscript, kScreen };
  struct Options {
    int in_fd = 0;
    int out_fd = 1;
    Output output = Output::kTranscript;
    // The character set of the screen (kScreen), and of the names typed, which screen_text_of
    // turns into code page 860. The transcript is always UTF-8.
    Charset charset = Charset::kUtf8;
  };

  explicit StreamConsole(Options options);
  ~StreamConsole() override;
  StreamConsole(const StreamConsole&) = delete;
  StreamConsole& operator=(const StreamConsole&) = delete;

  void POS_CUR(int row, int column) override;
  void LIMP_TEL(int first_row) override;
  void write(std::string_view text) override;
  void bell() override;
  int read_key() override;
  void wait_key() override {}
  bool read_word(std::string& word) override;
  int read_answer() override;
  void pause() override {}
  // Ends the transcript's message in the making and writes out what is kept.
  void flush() override;
  std::string screen_text_of(std::string_view typed) override;

 private:
  Options options_;
  FdOutput out_;
  std::unique_ptr<AnsiScreen> screen_;  // kScreen only
  int row_ = 0;                         // the transcript's cursor row
  std::string message_;                 // the transcript's text since the last cursor move
  FdInput bytes_;
  LineInput input_;
};

}  // namespace conv::console
