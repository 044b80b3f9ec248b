// An 80 x 25 screen in memory with input played from a script, for driving the dialogue in
// tests: what stands at each row and column, where the cursor is, and what was written where.
//
// The script is read as the program reads a piped standard input: keys are its bytes in order
// (a line feed reads as Enter), and a word or answer read takes the next line into the line
// buffer, whose rest answers the next word read. A function or cursor key is scripted as 0
// followed by its second code: extended(keys::kF1).
//
// Text past column 79 is dropped: the cursor stops at column 80 and only a POS_CUR brings it
// back. A line taken from the script for a word or answer is echoed at the cursor, which stays
// after it, as on the terminal: the line end moves nothing.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_input.h"

namespace conv::console {

class ScreenConsole final : public Console {
 public:
  enum class Presence {
    kSomeone,  // wait_key takes a key of the script
    kNobody,   // wait_key reads nothing, as where input is a script the program cannot see
  };
  // The text written from one placement of the cursor: consecutive writes with no other call
  // between them (a text and its padding) make one entry.
  struct Write {
    int row;
    int column;
    std::string text;
    bool operator==(const Write&) const = default;
  };

  explicit ScreenConsole(std::string script = {}, Presence presence = Presence::kSomeone);

  // More input after the script given so far.
  void type(std::string_view more) { script_.append(more); }
  // A function or cursor key in a script: 0 and its second code.
  static std::string extended(int code);

  void POS_CUR(int row, int column) override;  // std::out_of_range off the screen
  void LIMP_TEL(int first_row) override;
  void write(std::string_view text) override;
  void bell() override;
  int read_key() override;
  void wait_key() override;
  bool read_word(std::string& word) override;
  int read_answer() override;
  void pause() override;

  // The screen: code page 860 bytes, blanks where nothing was written.
  char at(int row, int column) const;
  std::string text_at(int row, int column, std::size_t length) const;
  std::string row_text(int row) const;  // the whole row without its trailing blanks
  std::string dump() const;             // all rows in UTF-8, numbered, for failure messages

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  int bells() const { return bells_; }
  int pauses() const { return pauses_; }
  int waits() const { return waits_; }  // wait_key calls, whether or not they read a key
  const std::vector<Write>& writes() const { return writes_; }
  const std::vector<int>& clears() const { return clears_; }  // first rows of LIMP_TEL calls
  std::string_view unread_script() const { return script_.rest(); }
  std::string_view line_buffer() const { return input_.buffered(); }

 private:
  void put(std::string_view text);
  void other_call() { joining_ = false; }

  std::array<std::array<char, kColumns>, kRows> grid_;
  int row_ = 0;
  int column_ = 0;
  int bells_ = 0;
  int pauses_ = 0;
  int waits_ = 0;
  bool joining_ = false;  // the next write continues the last entry
  std::vector<Write> writes_;
  std::vector<int> clears_;
  Presence presence_;
  StringInput script_;
  LineInput input_;
};

}  // namespace conv::console
