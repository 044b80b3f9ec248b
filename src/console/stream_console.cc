#include "console/stream_console.h"

#include "charset/cp860.h"

namespace conv::console {
namespace {

constexpr int kFirstMessageRow = 20;

}  // namespace

StreamConsole::StreamConsole(Options options)
    : options_(options), out_(options.out_fd), bytes_(options.in_fd), input_(bytes_) {
  if (options_.output == Output::kScreen) {
    screen_ = std::make_unique<AnsiScreen>(out_, options_.charset);
  }
}

StreamConsole::~StreamConsole() { flush(); }

void StreamConsole::flush() {
  if (!screen_) {
    const std::size_t end = message_.find_last_not_of(' ');
    if (end != std::string::npos) {
      out_.append(charset::cp860_to_utf8(std::string_view(message_).substr(0, end + 1)));
      out_.append("\n");
    }
    message_.clear();
  }
  out_.flush();
}

void StreamConsole::POS_CUR(int row, int column) {
  if (screen_) {
    screen_->move(row, column);
    return;
  }
  flush();
  row_ = row;
}

void StreamConsole::LIMP_TEL(int first_row) {
  if (screen_) {
    screen_->clear(first_row);
    return;
  }
  flush();
}

void StreamConsole::write(std::string_view text) {
  if (screen_) {
    screen_->text(text);
  } else if (row_ >= kFirstMessageRow && row_ < kRows) {
    message_.append(text);
  }
}

void StreamConsole::bell() {
  if (screen_) screen_->bell();
}

int StreamConsole::read_key() {
  flush();
  return input_.key();
}

bool StreamConsole::read_word(std::string& word) {
  flush();
  return input_.word(word);
}

int StreamConsole::read_answer() {
  flush();
  return input_.answer();
}

std::string StreamConsole::screen_text_of(std::string_view typed) {
  if (options_.charset == Charset::kUtf8) return charset::utf8_to_cp860(typed);
  return std::string(typed);
}

}  // namespace conv::console
