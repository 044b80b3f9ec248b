#include "menu/menu.h"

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

// false when the input ended before both names were typed.
bool run_option(Console& con, Converter convert) {
  std::string source, destination;
  con.POS_CUR(text::kSourceRow, text::kAnswerColumn);
  if (!con.read_word(source)) return false;
  con.POS_CUR(text::kDestinationRow, text::kAnswerColumn);
  if (!con.read_word(destination)) return false;
  Files files;
  if (convert(con, files, source, destination) != 1) return true;
  if (files.commit()) {
    con.POS_CUR(text::kStatusRow, text::kMessageColumn);
    con.write_padded(text::kDone, text::kDoneWidth);
    con.pause();
  } else {
    report_failure(con, text::kDiskFull, text::kDiskFullWidth);
  }
  return true;
}

}  // namespace

const ConverterTable& converters() {
  static const ConverterTable table = [] {
    ConverterTable options{};
    for (const Conversion& c : conversions::conversions()) {
      if (c.key >= '1' && c.key <= '6') options[static_cast<std::size_t>(c.key - '1')] = c.dialogue;
    }
    return options;
  }();
  return table;
}

void MSTR_MEN(Console& con) {
  con.LIMP_TEL(0);
  con.POS_CUR(kMenuRow, kTitleColumn);
  con.write(text::kTitle);
  con.POS_CUR(kRuleRow, kTitleColumn);
  con.write(text::kTitleRule);
  con.POS_CUR(kEndOptionRow, kOptionColumn);
  con.write(text::kOptionEnd);
  for (int i = 0; i < 6; ++i) {
    con.POS_CUR(kFirstOptionRow + i, kOptionColumn);
    con.write(text::kOptions[i]);
  }
  con.POS_CUR(text::kOptionRow, kTitleColumn);
  con.write(text::kPromptOption);
  con.POS_CUR(text::kSourceRow, kTitleColumn);
  con.write(text::kPromptSource);
  con.POS_CUR(text::kDestinationRow, kTitleColumn);
  con.write(text::kPromptDestination);
}

void MAIN(Console& con, const ConverterTable& table) {
  MSTR_MEN(con);
  for (int key = read_option(con); key != '0' && key != kEnter && key != kEndOfInput; key = read_option(con)) {
    const Converter convert = key >= '1' && key <= '6' ? table[static_cast<std::size_t>(key - '1')] : nullptr;
    if (convert == nullptr) {
      refuse_option(con);
    } else if (!run_option(con, convert)) {
      break;
    }
    clean_up(con);
  }
  con.LIMP_TEL(0);
  con.POS_CUR(0, 0);
}

}  // namespace conv::menu
