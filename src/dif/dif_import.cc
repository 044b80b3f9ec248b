#include "dif/dif_import.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include "console/texts.h"
#include "dif/dif_import_quick.h"
#include "sheet/quick_paths.h"
#include "sheet/text_scan.h"

namespace conv::dif {

namespace {

constexpr int kReturn = 13, kLineFeed = 10, kComma = ',', kQuote = '"';
constexpr std::size_t kNoMemoryWidth = 45;
constexpr std::uint8_t kFixedCall = 0xC1;  // a fixed function call: C1, the function's index
// Indexes of the functions the special values stand for.
constexpr std::uint8_t kFunctionERRO = 12, kFunctionFALSO = 14, kFunctionND = 24, kFunctionVERD = 42;

constexpr std::string_view kNoMemory = "Mem\xA2ria insuficiente";

enum class Ending { kLine, kComma, kEndOfFile, kTooLong };

// The bytes from the source's buffer up to the first that is one of a, b, c, d, when nothing is
// waiting to be read again and nothing is being kept: the run of bytes that next() would return
// one at a time before that one. Empty otherwise. The caller passes over the run (skip).
std::span<const std::uint8_t> plain_run(DifImport& cx, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  if (!sheet::kQuickPaths || cx.taking || cx.ahead_at < cx.ahead_end) return {};
  const std::span<const std::uint8_t> buffered = cx.in.buffered();
  return buffered.first(sheet::find_first_of(buffered.data(), buffered.size(), a, b, c, d));
}

int next(DifImport& cx) {
  int c;
  if (cx.ahead_at < cx.ahead_end) {
    c = cx.ahead[cx.ahead_at++];
  } else {
    cx.ahead_at = cx.ahead_end = 0;
    c = cx.in.get();
  }
  if (c >= 0 && cx.taking && cx.taken_n < cx.taken.size()) cx.taken[cx.taken_n++] = static_cast<std::uint8_t>(c);
  return c;
}

// Gives back the byte the last next() returned, for the next one to return again.
void unget(DifImport& cx, int c) {
  if (c < 0) return;  // the end stays the end
  if (cx.taking && cx.taken_n > 0) --cx.taken_n;
  if (cx.ahead_at > 0) {
    --cx.ahead_at;
  } else {
    cx.ahead[0] = static_cast<std::uint8_t>(c);
    cx.ahead_end = 1;
  }
}

// A line ends with CR LF, a lone LF or a lone CR; `c` is its first byte.
bool line_end(DifImport& cx, int c) {
  if (c == kLineFeed) return true;
  if (c != kReturn) return false;
  const int after = next(cx);
  if (after != kLineFeed) unget(cx, after);
  return true;
}

// Reads up to the end of the line, or up to a comma when `at_comma`, and keeps the first
// `limit` bytes in `dest` with a NUL after them; double quotes are dropped wherever they stand
// when `drop_quotes`. `length` counts the bytes before the first NUL, which ends the field as
// it ends every stored text.
// A line past kMaxTextLine, where the import is bounded: the source ends there.
bool too_long(DifImport& cx, std::uint64_t seen) {
  if (!cx.bounded || seen <= sheet::kMaxTextLine) return false;
  cx.line_too_long = true;
  return true;
}

Ending read_field(DifImport& cx, char* dest, std::size_t limit, std::size_t& length, bool at_comma,
                  bool drop_quotes) {
  std::size_t n = 0;
  Ending ending;
  const std::uint64_t from = cx.in.offset();
  for (;;) {
    if (too_long(cx, cx.in.offset() - from)) {
      ending = Ending::kEndOfFile;
      break;
    }
    // The bytes up to the next one that ends the field or is dropped, at once.
    const auto run = plain_run(cx, kReturn, kLineFeed, at_comma ? kComma : kReturn, drop_quotes ? kQuote : kLineFeed);
    if (!run.empty()) {
      const std::size_t kept = std::min(run.size(), limit - n);
      sheet::copy_bytes(dest + n, run.data(), kept);
      n += kept;
      cx.in.skip(run.size());
    }
    const int c = next(cx);
    if (c < 0) {
      ending = Ending::kEndOfFile;
      break;
    }
    if (line_end(cx, c)) {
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

// The bytes up to the next comma, wherever it stands: a line without one goes on into the
// following lines, so that a line that is not where it was expected costs one item, not the
// rest of the file. The first kIntegerLength bytes are converted. false at the end of the file.
bool read_integer(DifImport& cx, std::int16_t& value) {
  char digits[kIntegerLength + 1];
  std::size_t n = 0;
  const std::uint64_t from = cx.in.offset();
  for (int c = next(cx); c != kComma; c = next(cx)) {
    if (c < 0 || too_long(cx, cx.in.offset() - from)) return false;
    if (n < kIntegerLength) digits[n++] = static_cast<char>(c);
  }
  value = integer_of({digits, n});
  return true;
}

// The vector number up to its comma, the value up to the end of the line. false when the file
// ended in them.
bool read_pair(DifImport& cx, std::int16_t& first, std::int16_t& second) {
  if (!read_integer(cx, first)) return false;
  char digits[kIntegerLength + 1];
  std::size_t n = 0;
  const Ending e = read_field(cx, digits, kIntegerLength, n, false, false);
  second = integer_of({digits, n});
  return e != Ending::kEndOfFile;
}

struct StringLine {
  Ending ending = Ending::kLine;
  bool quote_alone = false;  // a quote that is not half of a doubled one
  bool closed = false;       // such a quote ended the line
};

// The rest of one line of a string: a doubled quote is one quote of the text, any other quote
// is dropped. Its characters are stored from dest[n] on while n is below kTextLength, and all
// are counted in `count`; with `bounded`, reading stops once count passes kTextLength.
StringLine read_string_line(DifImport& cx, char* dest, std::size_t& n, std::size_t& count, bool bounded) {
  StringLine line;
  const std::uint64_t from = cx.in.offset();
  for (;;) {
    if (too_long(cx, cx.in.offset() - from)) {
      line.ending = Ending::kEndOfFile;
      return line;
    }
    // The characters up to the next quote or line end, at once, where no bound is kept.
    if (const auto run = bounded ? std::span<const std::uint8_t>{} : plain_run(cx, kReturn, kLineFeed, kQuote, kQuote);
        !run.empty()) {
      const std::size_t kept = n < kTextLength ? std::min(run.size(), kTextLength - n) : 0;
      sheet::copy_bytes(dest + n, run.data(), kept);
      n += kept;
      count += run.size();
      line.closed = false;
      cx.in.skip(run.size());
    }
    if (bounded && (count > kTextLength || cx.taken_n + 4 > cx.taken.size())) {
      line.ending = Ending::kTooLong;
      return line;
    }
    const int c = next(cx);
    if (c < 0) {
      line.ending = Ending::kEndOfFile;
      return line;
    }
    if (line_end(cx, c)) return line;
    if (c == kQuote) {
      const int after = next(cx);
      if (after != kQuote) {
        unget(cx, after);
        line.quote_alone = line.closed = true;
        continue;
      }
    }
    line.closed = false;
    if (n < kTextLength) dest[n++] = static_cast<char>(c);
    ++count;
  }
}

// The later lines read for a string that did not close go back ahead of the source, to be read
// as the items that follow its first line.
void give_back(DifImport& cx) {
  cx.taking = false;
  const std::size_t rest = cx.ahead_end - cx.ahead_at;
  std::memmove(cx.ahead.data() + cx.taken_n, cx.ahead.data() + cx.ahead_at, rest);
  std::memcpy(cx.ahead.data(), cx.taken.data(), cx.taken_n);
  cx.ahead_at = 0;
  cx.ahead_end = cx.taken_n + rest;
}

// A string line into `dest` (at most kTextLength characters and a NUL); `length` counts the
// characters before the first NUL. A line that opens with a quote and has no other quote of its
// own goes on over the following lines up to the line that ends with its closing quote, each
// line end inside being one LF of the text, as long as the whole holds at most kTextLength
// characters; otherwise, and when the file ends first, the string is its first line alone.
void read_string(DifImport& cx, char* dest, std::size_t& length) {
  std::size_t n = 0, count = 0;
  const int first = next(cx);
  const bool opened = first == kQuote;
  if (!opened) unget(cx, first);
  const StringLine line = read_string_line(cx, dest, n, count, false);
  if (opened && !line.quote_alone && line.ending == Ending::kLine) {
    const std::size_t first_n = n;
    cx.taking = true;
    cx.taken_n = 0;
    for (;;) {
      if (n < kTextLength) dest[n++] = static_cast<char>(kLineFeed);
      ++count;
      const StringLine more = read_string_line(cx, dest, n, count, true);
      if (more.closed && count <= kTextLength && more.ending != Ending::kTooLong) {
        cx.taking = false;
        break;
      }
      if (more.ending != Ending::kLine) {
        n = first_n;
        give_back(cx);
        break;
      }
    }
  }
  dest[n] = 0;
  length = static_cast<std::size_t>(std::find(dest, dest + n, '\0') - dest);
}

// One header item into ITEMFIX entry k. false when the file ended before its string line; the
// end of the file ends that last line.
bool LER_ITEM(DifImport& cx, int k) {
  HeaderItem& item = cx.ITEMFIX[static_cast<std::size_t>(k)];
  item = HeaderItem{};
  std::size_t n = 0;
  if (read_field(cx, item.topic.data(), kTopicLength, n, false, false) == Ending::kEndOfFile) return false;
  if (!read_pair(cx, item.vector, item.value)) return false;
  read_string(cx, item.text.data(), item.text_length);
  return true;
}


// One data item into DDIF; false as for LER_ITEM. The second line of a string item is a string
// line; that of any other item, an indicator or a special word, loses every double quote.
bool LER_DDIF(DifImport& cx) {
  if (sheet::kQuickPaths && quick_item(cx)) return true;
  DataItem& d = cx.DDIF;
  if (!read_integer(cx, d.kind)) return false;
  if (read_field(cx, d.number.data(), kNumberLength, d.number_length, false, false) == Ending::kEndOfFile) {
    return false;
  }
  if (d.kind == kStringItem) {
    read_string(cx, d.text.data(), d.text_length);
  } else {
    (void)read_field(cx, d.text.data(), kTextLength, d.text_length, false, true);
  }
  cx.item_number = d.number_text();
  cx.item_text = d.string();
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

// No cell: a record of size 0. Its first unit is cleared, the rest of WORK is never read (the
// next record built clears or writes all of its own).
void no_cell(sheet::Work& w) { std::memset(w.data(), 0, 16); }

// A string as a text cell; an empty string and one blank alone give no cell.
void text_cell(sheet::Work& w, std::string_view text) {
  if (text.empty() || text == " ") {
    no_cell(w);
    return;
  }
  sheet::build_text_cell(w, text);
}

void special_cell(sheet::Work& w, std::uint8_t kind, std::uint8_t function) {
  std::memset(w.data(), 0, sheet::kCodeArea + 16);  // the record's two units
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
  sheet::write_entry(cx.out, row, column, cx.WORK);
}

// Centred as if every column were 9 characters wide, and kept within the sheet's columns.
int title_column(int vectors, std::size_t length) {
  const int column = (vectors * 9 - static_cast<int>(length)) / 18 + 1;
  return std::clamp(column, 1, sheet::kMaxColumn);
}

// The tuples from the one past row 2048 to the end of the data, read only to be counted.
void count_rows_cut(DifImport& cx) {
  ++cx.rows_cut;
  while (cx.count_rows_cut && LER_DDIF(cx)) {
    const DataItem& d = cx.DDIF;
    if (d.kind != kStringItem && cx.item_text == kEndData) {
      cx.ended = true;
      break;
    }
    if (cx.bounded && cx.in.offset() > sheet::kMaxTextSource) {
      cx.count_stopped = true;
      break;
    }
    if (d.kind == kSpecialItem) ++cx.rows_cut;
  }
}

// The cell record of an item of kind `kind`, its number part and its string, in WORK.
void item_cell(DifImport& cx, std::int16_t kind, std::string_view number_part, std::string_view string) {
  sheet::Work& w = cx.WORK;
  if (kind == kStringItem) {
    if (string.size() > sheet::kMaxText) ++cx.texts_cut;
    text_cell(w, string);
    return;
  }
  // Most items are values: their indicator is looked at first.
  switch (string.size() == 1 && string[0] == 'V' ? kValue : PSQ_STR(string)) {
    case kValue: {
      // A number part that is no number (a date written as 2/19/14) is kept as its text.
      const std::string_view number = trimmed(number_part);
      if (sheet::build_number_cell_if_number(w, number, cx.compiled_constants)) {
      } else if (!number.empty()) {
        if (sheet::is_number_out_of_range(number)) ++cx.numbers_as_text;
        sheet::build_text_cell(w, number);
      } else {
        no_cell(w);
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
      no_cell(w);
      break;
  }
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
    if (d.kind != kStringItem && cx.item_text == kEndData) {
      cx.ended = true;
      break;
    }
    if (d.kind == kSpecialItem) {
      if (++cx.row > sheet::kMaxRow) {
        count_rows_cut(cx);
        break;
      }
      cx.column = 0;
      cx.tuple_open = true;
      continue;
    }
    if (cx.column <= sheet::kMaxColumn) ++cx.column;
    // Values before the first tuple have no row of their own, and those past column 256 no
    // column: both are read and dropped.
    if (cx.tuple_open && cx.column > sheet::kMaxColumn) ++cx.cells_cut;
    if (!cx.tuple_open || cx.column > sheet::kMaxColumn) continue;
    item_cell(cx, d.kind, cx.item_number, cx.item_text);
    write_cell(cx, cx.row, cx.column);
  }
  sheet::GRV_INT(cx.out, 0);
  sheet::GRV_INT(cx.out, 0);
}

}  // namespace

void DDIFCEL2(DifImport& cx) { item_cell(cx, cx.DDIF.kind, cx.DDIF.number_text(), cx.DDIF.string()); }

sheet::Error dif_to_native(DifImport& cx) {
  const sheet::Error error = EHDR_DIF(cx);
  if (!error.ok()) return error;
  sheet::INICIALI(cx.settings);
  cx.header.GRV_HEAD(cx.out);
  TDIF_QV2(cx);
  if (cx.line_too_long) return {sheet::Fault::kLineTooLong, cx.in.offset()};
  sheet::GRV_GRAF(cx.out, cx.settings);
  sheet::GRV_VAR(cx.out, cx.settings);
  return {};
}

console::OptionResult DIF_QV2(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination) {
  if (!files::open_for_option(con, files, option, source, destination)) return 0;
  sheet::Error error;
  {
    DifImport cx(files.ARQ_FTE(), files.ARQ_DST());
    error = dif_to_native(cx);
  }
  if (files.source_failed()) return files::report_unreadable_source(con, files);
  if (error.ok()) return 1;
  if (error.fault == sheet::Fault::kOutOfMemory) {
    // Told first, then reported as a file that is no DIF table: two messages, two keys.
    con.POS_CUR(console::text::kStatusRow, console::text::kMessageColumn);
    con.write_padded(kNoMemory, kNoMemoryWidth);
    con.bell();
    con.wait_key();
  }
  files::report_failure(con, con.screen_text_of(source) + std::string(option.not_this_format), 0);
  files.abandon();
  return 0;
}

}  // namespace conv::dif
