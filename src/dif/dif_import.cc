#include "dif/dif_import.h"

#include <algorithm>
#include <new>

#include "session/texts.h"

namespace conv::dif {

namespace {

constexpr int kReturn = 13, kLineFeed = 10, kComma = ',', kQuote = '"';
constexpr std::size_t kWorkingWidth = 44;
constexpr std::size_t kNoMemoryWidth = 45;
constexpr std::uint8_t kFixedCall = 0xC1;  // a fixed function call: C1, the function's index
// Indexes of the functions the special values stand for.
constexpr std::uint8_t kFunctionERRO = 12, kFunctionFALSO = 14, kFunctionND = 24, kFunctionVERD = 42;

// Follows the source name.
constexpr std::string_view kNotDif = " N\x84o e' um arquivo DIF";
constexpr std::string_view kNoMemory = "Mem\xA2ria insuficiente";

enum class Ending { kLine, kComma, kEndOfFile };

int next(DifImport& cx) {
  if (cx.pending >= 0) {
    const int c = cx.pending;
    cx.pending = -1;
    return c;
  }
  return cx.in.get();
}

// Reads up to the end of the line, or up to a comma when `at_comma`, and keeps the first
// `limit` bytes in `dest` with a NUL after them; double quotes are dropped wherever they stand
// when `drop_quotes`. A line ends with CR LF, a lone LF or a lone CR. `length` counts the bytes
// before the first NUL, which ends the field as it ends every stored text.
Ending read_field(DifImport& cx, char* dest, std::size_t limit, std::size_t& length, bool at_comma,
                  bool drop_quotes) {
  std::size_t n = 0;
  Ending ending;
  for (;;) {
    const int c = next(cx);
    if (c < 0) {
      ending = Ending::kEndOfFile;
      break;
    }
    if (c == kLineFeed) {
      ending = Ending::kLine;
      break;
    }
    if (c == kReturn) {
      const int after = cx.in.get();
      if (after != kLineFeed) cx.pending = after;
      ending = Ending::kLine;
      break;
    }
    if (c == kComma && at_comma) {
      ending = Ending::kComma;
      break;
    }
    if (c == kQuote && drop_quotes) continue;
    if (n < limit) dest[n++] = static_cast<char>(c);
  }
  dest[n] = 0;
  length = static_cast<std::size_t>(std::find(dest, dest + n, '\0') - dest);
  return ending;
}

// Two numbers separated by a comma, up to the end of the line; a line without a comma holds the
// first only. false when the file ended in it.
bool read_pair(DifImport& cx, std::int16_t& first, std::int16_t& second) {
  char digits[kIntegerLength + 1];
  std::size_t n = 0;
  Ending e = read_field(cx, digits, kIntegerLength, n, true, false);
  first = integer_of({digits, n});
  second = 0;
  if (e == Ending::kComma) {
    e = read_field(cx, digits, kIntegerLength, n, false, false);
    second = integer_of({digits, n});
  }
  return e != Ending::kEndOfFile;
}

// One header item into ITEMFIX entry k. false when the file ended before its string line; the
// end of the file ends that last line.
bool LER_ITEM(DifImport& cx, int k) {
  HeaderItem& item = cx.ITEMFIX[static_cast<std::size_t>(k)];
  item = HeaderItem{};
  std::size_t n = 0;
  if (read_field(cx, item.topic.data(), kTopicLength, n, false, false) == Ending::kEndOfFile) return false;
  if (!read_pair(cx, item.vector, item.value)) return false;
  (void)read_field(cx, item.text.data(), kTextLength, item.text_length, false, true);
  return true;
}

// One data item into DDIF; false as for LER_ITEM.
bool LER_DDIF(DifImport& cx) {
  DataItem& d = cx.DDIF;
  char digits[kIntegerLength + 1];
  std::size_t n = 0;
  Ending e = read_field(cx, digits, kIntegerLength, n, true, false);
  d.kind = integer_of({digits, n});
  d.number[0] = 0;
  d.number_length = 0;
  if (e == Ending::kComma) e = read_field(cx, d.number.data(), kNumberLength, d.number_length, false, false);
  if (e == Ending::kEndOfFile) return false;
  (void)read_field(cx, d.text.data(), kTextLength, d.text_length, false, true);
  return true;
}

sheet::Error EHDR_DIF(DifImport& cx) {
  for (int k = kTable; k <= kTuples; ++k) {
    if (!LER_ITEM(cx, k) || cx.ITEMFIX[static_cast<std::size_t>(k)].topic_text() != kTopics[k]) {
      return {sheet::Fault::kBadHeader, cx.in.offset()};
    }
  }
  for (auto& label : cx.LABEL) label.reset();
  cx.labels = false;
  const HeaderItem& item = cx.ITEMFIX[3];
  for (;;) {
    if (!LER_ITEM(cx, 3)) return {sheet::Fault::kBadHeader, cx.in.offset()};
    if (item.topic_text() == kLabelTopic) {
      cx.labels = true;
      // A label for a vector outside the sheet's columns has no place and is dropped.
      if (item.vector >= 1 && item.vector <= sheet::kMaxColumn) {
        try {
          cx.LABEL[static_cast<std::size_t>(item.vector)].emplace(item.string(), cx.label_pool);
        } catch (const std::bad_alloc&) {
          return {sheet::Fault::kOutOfMemory, cx.in.offset()};
        }
      }
    } else if (item.topic_text() == kTopics[kData]) {
      return {};
    }
  }
}

// A string as a text cell; one blank alone gives no cell.
void text_cell(sheet::Work& w, std::string_view text) {
  if (text == " ") {
    w.fill(0);
    return;
  }
  sheet::build_text_cell(w, text);
}

void special_cell(sheet::Work& w, std::uint8_t kind, std::uint8_t function) {
  w.fill(0);
  w[sheet::kKindByte] = kind;
  std::uint8_t* code = w.data() + sheet::kCodeArea;
  code[0] = kFixedCall;
  code[1] = function;
  code[2] = 0xFF;
  code[3] = 0xFF;
  sheet::set_size(w, sheet::kCodeArea + 4);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void write_cell(DifImport& cx, int row, int column) {
  if (cx.WORK[sheet::kSizeByte] == 0) return;
  sheet::GRV_INT(cx.out, row);
  sheet::GRV_INT(cx.out, column);
  sheet::GRV_CEL(cx.out, cx.WORK);
}

// Centred as if every column were 9 characters wide, and kept within the sheet's columns.
int title_column(int vectors, std::size_t length) {
  const int column = (vectors * 9 - static_cast<int>(length)) / 18 + 1;
  return std::clamp(column, 1, sheet::kMaxColumn);
}

void TDIF_QV2(DifImport& cx) {
  cx.row = cx.column = 0;
  cx.tuple_open = false;
  const HeaderItem& table = cx.ITEMFIX[kTable];
  if (table.text_length > 0) {
    cx.row = 1;
    text_cell(cx.WORK, table.string());
    write_cell(cx, 1, title_column(cx.ITEMFIX[kVectors].value, table.text_length));
  }
  if (cx.labels) {
    ++cx.row;
    for (int v = 1; v <= sheet::kMaxColumn; ++v) {
      const auto& label = cx.LABEL[static_cast<std::size_t>(v)];
      if (!label) continue;
      text_cell(cx.WORK, *label);
      write_cell(cx, cx.row, v);
    }
  }
  // The end of the file ends the data as EOD does; an item it cut short is dropped.
  while (LER_DDIF(cx)) {
    const DataItem& d = cx.DDIF;
    // A string that reads EOD is a text; only the other items end the data with it.
    if (d.kind != kStringItem && d.string() == kEndData) break;
    if (d.kind == kSpecialItem) {
      if (++cx.row > sheet::kMaxRow) break;
      cx.column = 0;
      cx.tuple_open = true;
      continue;
    }
    if (cx.column <= sheet::kMaxColumn) ++cx.column;
    // Values before the first tuple have no row of their own, and those past column 256 no
    // column: both are read and dropped.
    if (!cx.tuple_open || cx.column > sheet::kMaxColumn) continue;
    DDIFCEL2(cx);
    write_cell(cx, cx.row, cx.column);
  }
  sheet::GRV_INT(cx.out, 0);
  sheet::GRV_INT(cx.out, 0);
}

}  // namespace

void DDIFCEL2(DifImport& cx) {
  const DataItem& d = cx.DDIF;
  sheet::Work& w = cx.WORK;
  if (d.kind == kStringItem) {
    text_cell(w, d.string());
    return;
  }
  switch (PSQ_STR(d.string())) {
    case kValue: {
      // A number part that is no number (a date written as 2/19/14) is kept as its text.
      const std::string_view number = trimmed(d.number_text());
      if (sheet::is_number_text(number)) {
        sheet::build_number_cell(w, number);
      } else if (!number.empty()) {
        sheet::build_text_cell(w, number);
      } else {
        w.fill(0);
      }
      break;
    }
    case kNotAvailable:
      special_cell(w, sheet::kNotAvailableFlag, kFunctionND);
      break;
    case kErrorValue:
      special_cell(w, sheet::kErrorFlag, kFunctionERRO);
      break;
    case kTrue:
      special_cell(w, sheet::kLogical, kFunctionVERD);
      w[sheet::kValueArea] = 1;
      break;
    case kFalse:
      special_cell(w, sheet::kLogical, kFunctionFALSO);
      break;
    default:  // no value indicator: no cell
      w.fill(0);
      break;
  }
}

sheet::Error dif_to_native(DifImport& cx) {
  const sheet::Error error = EHDR_DIF(cx);
  if (!error.ok()) return error;
  sheet::INICIALI(cx.settings);
  cx.header.GRV_HEAD(cx.out);
  TDIF_QV2(cx);
  sheet::GRV_GRAF(cx.out, cx.settings);
  sheet::GRV_VAR(cx.out, cx.settings);
  return {};
}

int DIF_QV2(session::Console& con, session::Files& files, std::string& source, std::string& destination) {
  session::EXT_ARQ(source, ".DIF");
  session::EXT_ARQ(destination, ".SLV");
  if (files.ABREARQ(con, source, destination) == 0) return 0;
  con.POS_CUR(session::text::kStatusRow, session::text::kMessageColumn);
  con.write_padded(session::text::kWorking, kWorkingWidth);
  sheet::Error error;
  {
    DifImport cx(files.ARQ_FTE(), files.ARQ_DST());
    error = dif_to_native(cx);
  }
  if (files.source_failed()) return session::report_unreadable_source(con, files);
  if (error.ok()) return 1;
  if (error.fault == sheet::Fault::kOutOfMemory) {
    // Told first, then reported as a file that is no DIF table: two messages, two keys.
    con.POS_CUR(session::text::kStatusRow, session::text::kMessageColumn);
    con.write_padded(kNoMemory, kNoMemoryWidth);
    con.bell();
    con.wait_key();
  }
  session::report_failure(con, con.screen_text_of(source) + std::string(kNotDif), 0);
  files.abandon();
  return 0;
}

}  // namespace conv::dif
