// Delimited text (one line per row, fields separated by commas, texts in double quotes) into a
// new native sheet; the command line reads other dialects too (asv/asv_dialect.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "asv/asv_dialect.h"
#include "console/console.h"
#include "console/option.h"
#include "files/files.h"
#include "sheet/byte_stream.h"
#include "sheet/cell_record.h"
#include "sheet/error.h"
#include "sheet/header.h"
#include "sheet/settings.h"

namespace conv::asv {

constexpr std::size_t kFieldLength = 580;  // DASV keeps the first 580 characters of a field
// A quote open at a line break is looked after up to kFieldLength characters of the field; each
// character is at most two bytes (a CR LF, a doubled quote), and the byte after the closing
// quote tells it from a doubled one.
constexpr std::size_t kLookahead = 2 * kFieldLength + 2;

struct AsvImport {  // one import; nothing in it outlives the call
  AsvImport(sheet::ByteSource& source, sheet::ByteSink& destination) : in(source), out(destination) {}
  sheet::ByteSource& in;
  sheet::ByteSink& out;
  AsvDialect dialect = kMenuDialect;  // set before the import starts
  sheet::Settings settings;  // INICIALI fills it
  sheet::NativeHeader header;
  sheet::Work WORK{};                          // the cell being built
  std::array<char, kFieldLength + 1> DASV{};   // the field, blanks outside quotes dropped
  std::array<char, kFieldLength + 1> PLAIN{};  // the same field with those blanks kept
  std::size_t length = 0;        // characters in DASV
  std::size_t plain_length = 0;  // characters in PLAIN
  std::size_t plain_kept = 0;    // PLAIN without its trailing blanks outside quotes
  bool overflowed = false;       // the field had more characters than DASV keeps
  bool nul_seen = false;         // a NUL ended what the field keeps at nul_length
  std::size_t nul_length = 0, nul_plain_length = 0;
  int row = 1, column = 1;
  bool quoted = false;
  std::size_t closed_length = 0;  // DASV's length when its quote closed; 0: it did not
  std::uint64_t closed_at = 0;    // source offset of the byte after that quote
  // What each byte is to the reading loop in this dialect, by the byte + 1 (0: the end).
  std::array<std::uint8_t, 257> kinds{};
  // Bytes read ahead of the one being handled, to be handled next (a ring).
  std::array<std::uint8_t, kLookahead> ahead{};
  std::size_t ahead_at = 0, ahead_count = 0;
  std::uint64_t quote_closes_at = 0;  // source offset of a closing quote already found ahead
  // What the sheet's limits left out: lines past row 2048 that hold something, and values past
  // column 256.
  std::uint64_t rows_cut = 0, cells_cut = 0;
  // The command line's bounds (kMaxTextLine, kMaxTextSource); the menu reads to the end.
  bool bounded = false;
  std::uint64_t line_start = 0;  // source offset where the row being read began
  bool line_too_long = false;    // the import ended at a line past kMaxTextLine
  bool count_stopped = false;    // the rows past the last were counted up to kMaxTextSource
  // Number cells get constants that the formula compiler reads back (".5" as "0.5").
  bool compiled_constants = false;
  // A byte 26 ends the text only where nothing but line ends and more of it follow; elsewhere
  // it is a character without a place, stored as '?' and counted in eot_replaced.
  bool end_of_text_at_end_only = false;
  std::uint64_t eot_replaced = 0;
  // Texts longer than a cell holds, cut; number texts past the native range, kept as texts.
  std::uint64_t texts_cut = 0, numbers_as_text = 0;
};

// INICIALI, GRV_HEAD, TASV_QV2 (cells and the end-of-cells marker), GRV_GRAF, GRV_VAR.
// kLineTooLong (bounded only): a line past kMaxTextLine; what was written is to be discarded.
[[nodiscard]] sheet::Error asv_to_native(AsvImport& cx);

// The cell record of the field in DASV, in WORK: a text for a field that opens with a double
// quote or is not a number, a number cell otherwise.
void DASVCEL2(AsvImport& cx);

// Menu option 3. 1: written, both files open. 0: reported and closed.
console::OptionResult ASV_QV2(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination);

}  // namespace conv::asv
