// The console the dialogue runs on: an 80 x 25 text screen addressed by row and column from 0,
// single keys without echo, and words of line input with echo. Screen text is code page 860.
#pragma once

#include <string>
#include <string_view>

namespace conv::console {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kEndOfInput = -1;  // what the reads give once the input has ended

// Key codes. A function or cursor key reads as 0 and then one of the second codes below.
namespace keys {
constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kBackspace = 8;
constexpr int kExtended = 0;  // the first code of a function or cursor key
// Second codes.
constexpr int kF1 = 59;  // F1 to F10 are 59 to 68
constexpr int kF10 = 68;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPageUp = 73;
constexpr int kLeft = 75;
constexpr int kCenter = 76;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPageDown = 81;
constexpr int kInsert = 82;
constexpr int kDelete = 83;
constexpr int kBackTab = 15;
constexpr int kUnknown = 255;  // a terminal sequence that stands for no key of the table
}  // namespace keys

class Console {
 public:
  virtual ~Console() = default;

  virtual void POS_CUR(int row, int column) = 0;
  // Clears from `first_row`, column 0, to row 24, column 79; LIMP_TEL(0) clears the screen.
  virtual void LIMP_TEL(int first_row) = 0;
  // Code page 860 text at the cursor; the cursor moves past it.
  virtual void write(std::string_view text) = 0;
  virtual void bell() = 0;

  // One key without echo. A function or cursor key gives 0, and its second code comes with the
  // next read. kEndOfInput once the input has ended.
  virtual int read_key() = 0;
  // The wait for one key after a message: a key is read and dropped. Where nobody is there to
  // press it (scripted input), nothing is read.
  virtual void wait_key() = 0;
  // The next whitespace-delimited word of line input, echoed; empty lines are skipped and the
  // rest of the line stays for the next word. false once the input has ended.
  virtual bool read_word(std::string& word) = 0;
  // The first non-blank character of line input, echoed, the rest of its line kept as for
  // read_word. kEndOfInput once the input has ended.
  virtual int read_answer() = 0;
  // The pause that lets a person read "Conversão efetuada"; none where nobody reads it.
  virtual void pause() = 0;
  // Writes out what has been written so far; a terminal's screen is otherwise brought up to
  // date only before a read.
  virtual void flush() {}

  // A file name as typed, in code page 860 for showing it in a message (a terminal that types
  // UTF-8 gets its letters translated; those code page 860 lacks become "?").
  virtual std::string screen_text_of(std::string_view typed) { return std::string(typed); }

  // Writes `text` padded with blanks to `width` characters.
  void write_padded(std::string_view text, std::size_t width) {
    write(text);
    if (text.size() < width) write(std::string(width - text.size(), ' '));
  }
};

}  // namespace conv::console
