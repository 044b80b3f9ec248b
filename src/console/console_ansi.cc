#include "console/console_ansi.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "console/console.h"
#include "charset/cp860.h"

namespace conv::console {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_cp860(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = locale.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string name;
  for (char c : codeset) {
    if (c != '-' && c != '_') name.push_back(lower(c));
  }
  return name == "cp860" || name == "ibm860";
}

}  // namespace

Charset charset_of_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value != nullptr && *value != '\0') {
      return is_cp860(value) ? Charset::kCp860 : Charset::kUtf8;
    }
  }
  return Charset::kUtf8;
}

Charset terminal_charset() {
  return charset_of_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

void FdOutput::flush() {
  std::size_t done = 0;
  while (done < buf_.size()) {
    const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  buf_.clear();
}

void AnsiScreen::place() {
  out_.append("\x1b[" + std::to_string(row_ + 1) + ";" + std::to_string(column_ + 1) + "H");
  placed_ = true;
}

void AnsiScreen::move(int row, int column) {
  row_ = row < 0 ? 0 : row >= kRows ? kRows - 1 : row;
  column_ = column < 0 ? 0 : column >= kColumns ? kColumns - 1 : column;
  place();
}

void AnsiScreen::keep(int column, std::string_view bytes) {
  Cell& cell = shown_[row_][column];
  cell.size = static_cast<std::uint8_t>(std::min(bytes.size(), cell.bytes.size()));
  std::copy_n(bytes.begin(), cell.size, cell.bytes.begin());
}

void AnsiScreen::clear(int first_row) {
  for (int r = std::max(first_row, 0); r < kRows; ++r) shown_[r].fill(Cell{});
  if (first_row <= 0) {
    out_.append("\x1b[2J");
    return;
  }
  if (first_row >= kRows) return;
  out_.append("\x1b[" + std::to_string(first_row + 1) + ";1H\x1b[J");
  place();
}

void AnsiScreen::text(std::string_view cp860) {
  if (!placed_) place();
  std::string shown;
  for (char ch : cp860) {
    if (column_ >= kColumns) break;
    const auto byte = static_cast<unsigned char>(ch);
    const std::size_t from = shown.size();
    if (charset_ == Charset::kUtf8) {
      charset::append_utf8(shown, charset::cp860_glyph(byte));
    } else {
      shown.push_back(byte == 0 ? ' ' : byte < 0x20 || byte == 0x7F ? '?' : ch);
    }
    keep(column_, std::string_view(shown).substr(from));
    ++column_;
  }
  out_.append(shown);
}

void AnsiScreen::redraw() {
  out_.append("\x1b[2J");
  for (int r = 0; r < kRows; ++r) {
    int end = kColumns;
    while (end > 0 && shown_[r][end - 1].size == 0) --end;
    if (end == 0) continue;
    out_.append("\x1b[" + std::to_string(r + 1) + ";1H");
    for (int c = 0; c < end; ++c) {
      const Cell& cell = shown_[r][c];
      out_.append(cell.size == 0 ? std::string_view(" ") : std::string_view(cell.bytes.data(), cell.size));
    }
  }
  place();
}

void AnsiScreen::bell() { out_.append("\a"); }

void AnsiScreen::echo(std::string_view typed, int columns) {
  if (!placed_) place();
  out_.append(typed);
  if (columns > 0 && column_ < kColumns) {
    keep(column_, typed);
  } else if (columns == 0 && column_ > 0) {  // the rest of the character before
    Cell& cell = shown_[row_][column_ - 1];
    std::string bytes(cell.bytes.data(), cell.size);
    keep(column_ - 1, bytes.append(typed));
  }
  column_ += columns;
}

void AnsiScreen::unecho(int columns) {
  for (; columns > 0 && column_ > 0; --columns, --column_) {
    out_.append("\b \b");
    shown_[row_][column_ - 1] = Cell{};
  }
}

}  // namespace conv::console
