#include "menu/menu.h"

#include <cstdint>
#include <string>

#include "conversions/conversions.h"
#include "console/texts.h"

namespace conv::menu {

using namespace conv::console;
using namespace conv::conversions;
using namespace conv::files;

namespace {

constexpr int kEnter = 13;
constexpr int kMenuRow = 3, kRuleRow = 4, kEndOptionRow = 7, kFirstOptionRow = 9;
constexpr int kTitleColumn = 17, kOptionColumn = 28;
constexpr std::size_t kKeyField = 12, kNameField = 53;

int read_option(Console& con) {
  con.POS_CUR(text::kOptionRow, text::kAnswerColumn);
  const int key = con.read_key();
  if (key != kEndOfInput) {
    const char shown = key >= 32 && key != 127 ? static_cast<char>(key) : ' ';
    con.write(std::string_view(&shown, 1));
  }
  return key;
}

void clean_up(Console& con) {
  con.LIMP_TEL(text::kFirstMessageRow);
  con.POS_CUR(text::kOptionRow, text::kAnswerColumn);
  con.write(std::string(kKeyField, ' '));
  con.POS_CUR(text::kSourceRow, text::kAnswerColumn);
  con.write(std::string(kNameField, ' '));
  con.POS_CUR(text::kDestinationRow, text::kAnswerColumn);
  con.write(std::string(kNameField, ' '));
}

void refuse_option(Console& con) {
  con.bell();
  con.POS_CUR(text::kQuestionRow, text::kMessageColumn);
  con.write_padded(text::kInvalidOption, text::kInvalidWidth);
  con.POS_CUR(text::kStatusRow, text::kMessageColumn);
  con.write_padded(text::kNotDone, text::kInvalidWidth);
  con.wait_key();
}

// The row whose option is `key`, with a dialogue; null for any other key.
const Conversion* option_row(std::span<const Conversion> table, int key) {
  for (const Conversion& c : table) {
    if (c.key != 0 && c.key == key && c.dialogue != nullptr) return &c;
  }
  return nullptr;
}

// The message of a fault that ends the program (an unknown function in a formula of the older
// edition, the one such fault), at the status row with the bell; one key.
void tell_ending(Console& con) {
  con.POS_CUR(text::kStatusRow, text::kMessageColumn);
  con.bell();
  con.write(text::kUnknownFunction);
  con.wait_key();
}

enum class Next : std::uint8_t { kMenu, kInputEnded, kProgramEnds };

Next run_option(Console& con, const Conversion& row) {
  std::string source, destination;
  con.POS_CUR(text::kSourceRow, text::kAnswerColumn);
  if (!con.read_word(source)) return Next::kInputEnded;
  con.POS_CUR(text::kDestinationRow, text::kAnswerColumn);
  if (!con.read_word(destination)) return Next::kInputEnded;
  Files files;
  const OptionResult result = row.dialogue(con, files, option_of(row), source, destination);
  if (!result.ending.ok()) {
    tell_ending(con);
    files.abandon();
    return Next::kProgramEnds;
  }
  if (!result.written) return Next::kMenu;
  if (files.commit()) {
    con.POS_CUR(text::kStatusRow, text::kMessageColumn);
    con.write_padded(text::kDone, text::kDoneWidth);
    con.pause();
  } else {
    report_failure(con, text::kDiskFull, text::kDiskFullWidth);
  }
  return Next::kMenu;
}

}  // namespace

void MSTR_MEN(Console& con, std::span<const Conversion> table) {
  con.LIMP_TEL(0);
  con.POS_CUR(kMenuRow, kTitleColumn);
  con.write(text::kTitle);
  con.POS_CUR(kRuleRow, kTitleColumn);
  con.write(text::kTitleRule);
  con.POS_CUR(kEndOptionRow, kOptionColumn);
  con.write(text::kOptionEnd);
  int row = kFirstOptionRow;
  for (const Conversion& c : table) {
    if (c.key == 0) continue;
    con.POS_CUR(row++, kOptionColumn);
    con.write(c.option_text);
  }
  con.POS_CUR(text::kOptionRow, kTitleColumn);
  con.write(text::kPromptOption);
  con.POS_CUR(text::kSourceRow, kTitleColumn);
  con.write(text::kPromptSource);
  con.POS_CUR(text::kDestinationRow, kTitleColumn);
  con.write(text::kPromptDestination);
}

int MAIN(Console& con, std::span<const Conversion> table) {
  MSTR_MEN(con, table);
  for (int key = read_option(con); key != '0' && key != kEnter && key != kEndOfInput; key = read_option(con)) {
    const Conversion* row = option_row(table, key);
    if (row == nullptr) {
      refuse_option(con);
    } else if (const Next next = run_option(con, *row); next == Next::kInputEnded) {
      break;
    } else if (next == Next::kProgramEnds) {
      return kUnknownFunctionStatus;  // the screen as it stands, the message its last line
    }
    clean_up(con);
  }
  con.LIMP_TEL(0);
  con.POS_CUR(0, 0);
  return 0;
}

}  // namespace conv::menu
