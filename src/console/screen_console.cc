#include "console/screen_console.h"

#include <stdexcept>

#include "charset/cp860.h"

namespace conv::console {
namespace {

void check_cell(int row, int column) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) {
    throw std::out_of_range("screen position " + std::to_string(row) + "," +
                            std::to_string(column));
  }
}

}  // namespace

ScreenConsole::ScreenConsole(std::string script, Presence presence)
    : presence_(presence), script_(std::move(script)), input_(script_) {
  for (auto& line : grid_) line.fill(' ');
  input_.after_line = [this](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    put(line);
    other_call();
  };
}

std::string ScreenConsole::extended(int code) {
  return std::string{static_cast<char>(keys::kExtended), static_cast<char>(code)};
}

void ScreenConsole::POS_CUR(int row, int column) {
  other_call();
  check_cell(row, column);
  row_ = row;
  column_ = column;
}

void ScreenConsole::LIMP_TEL(int first_row) {
  other_call();
  check_cell(first_row, 0);
  for (int r = first_row; r < kRows; ++r) grid_[r].fill(' ');
  clears_.push_back(first_row);
}

void ScreenConsole::put(std::string_view text) {
  for (char c : text) {
    if (column_ >= kColumns) break;
    grid_[row_][column_++] = c;
  }
}

void ScreenConsole::write(std::string_view text) {
  if (joining_ && !writes_.empty()) {
    writes_.back().text.append(text);
  } else {
    writes_.push_back({row_, column_, std::string(text)});
  }
  put(text);
  joining_ = true;
}

void ScreenConsole::bell() {
  other_call();
  ++bells_;
}

int ScreenConsole::read_key() {
  other_call();
  return input_.key();
}

void ScreenConsole::wait_key() {
  other_call();
  ++waits_;
  if (presence_ == Presence::kSomeone) input_.key();
}

bool ScreenConsole::read_word(std::string& word) {
  other_call();
  return input_.word(word);
}

int ScreenConsole::read_answer() {
  other_call();
  return input_.answer();
}

void ScreenConsole::pause() {
  other_call();
  ++pauses_;
}

char ScreenConsole::at(int row, int column) const {
  check_cell(row, column);
  return grid_[row][column];
}

std::string ScreenConsole::text_at(int row, int column, std::size_t length) const {
  check_cell(row, column);
  const std::size_t room = static_cast<std::size_t>(kColumns - column);
  return std::string(grid_[row].data() + column, length < room ? length : room);
}

std::string ScreenConsole::row_text(int row) const {
  std::string text = text_at(row, 0, kColumns);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string ScreenConsole::dump() const {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    if (r < 10) out.push_back(' ');
    out += std::to_string(r) + "|" + charset::cp860_to_utf8(row_text(r)) + "\n";
  }
  return out;
}

}  // namespace conv::console
