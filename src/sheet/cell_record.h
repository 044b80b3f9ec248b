// The cell record: kind, size, format or text prefix, a 10-byte value area and, for the numeric
// kinds, formula code closed by FF FF. Records are built and read one at a time in WORK.
//
// A record read into WORK (LER_CEL2) is followed by zero bytes up to the end of WORK, as the
// readers of formula code may go on to there; but a text cell by kClearedAfterText zero bytes
// only, so that its text ends within them, and the bytes further on are left as they were:
// clearing all of WORK for every text would cost more than the rest of reading it. Readers of
// a text cell look at its prefix and its text up to the NUL, never further.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sheet/byte_stream.h"

namespace conv::sheet {

constexpr std::size_t kWorkSize = 596;
constexpr std::size_t kKindByte = 0;
constexpr std::size_t kSizeByte = 1;
constexpr std::size_t kFormatByte = 5;  // or the text prefix of kind 5
constexpr std::size_t kValueArea = 6;
constexpr std::size_t kValueLength = 10;
constexpr std::size_t kCodeArea = 16;
constexpr std::size_t kMaxRecord = 496;  // 31 units of 16 bytes
constexpr std::size_t kMaxText = 489;    // characters of a text cell
constexpr std::size_t kMaxCode = 480;    // formula code including its FF FF
constexpr std::size_t kClearedAfterText = 16;  // zero bytes after a text cell read into WORK

enum CellKind : std::uint8_t {
  kNumber = 0,
  kTextValue = 1,
  kLogical = 2,
  kDate = 3,
  kText = 5,
};
constexpr std::uint8_t kKindMask = 0x0F;
constexpr std::uint8_t kErrorFlag = 0x20;
constexpr std::uint8_t kNotAvailableFlag = 0x40;
constexpr std::uint8_t kLockedFlag = 0x80;
constexpr std::uint8_t kPlainPrefix = 0x22;
constexpr std::uint8_t kRepeatPrefix = 0x27;
constexpr std::uint8_t kNegativeConstant = 0xBF;  // ends the code of a negative constant
constexpr std::uint8_t kNumberOperand = 0x04;

using Work = std::array<std::uint8_t, kWorkSize>;

// Bytes the size byte gives the record: (size AND F8) x 2.
inline std::size_t record_length(const Work& w) { return static_cast<std::size_t>(w[kSizeByte] & 0xF8) * 2; }

// Size byte for `used` bytes (at most kMaxRecord) and an alignment code 0 to 3.
inline void set_size(Work& w, std::size_t used, int alignment = 0) {
  w[kSizeByte] = static_cast<std::uint8_t>((used + 15) / 16 * 8 + static_cast<std::size_t>(alignment));
}

inline void GRV_CEL(ByteSink& out, const Work& w) { out.write(std::span<const std::uint8_t>(w.data(), record_length(w))); }

// A cell entry: the row and column words (as GRV_INT writes them), then the record, in one
// write each.
inline void write_entry(ByteSink& out, int row, int column, const Work& w) {
  const std::uint8_t place[4] = {static_cast<std::uint8_t>(row & 0xFF), static_cast<std::uint8_t>((row >> 8) & 0xFF),
                                 static_cast<std::uint8_t>(column & 0xFF), static_cast<std::uint8_t>((column >> 8) & 0xFF)};
  out.write(place);
  GRV_CEL(out, w);
}

// Reads the record after its row and column. false: the source ended inside the record.
// `translate`: the accented letters of a text cell go to code page 860 (CNVGRF), as the menu's
// exports show them; otherwise the record is as stored.
[[nodiscard]] bool LER_CEL2(ByteSource& in, Work& w, bool translate = true);

// Stored accented letters (C0 to FF) to code page 860, up to the first NUL or `limit` bytes.
void CNVGRF(std::uint8_t* text, std::size_t limit);
// Every byte as CNVGRF leaves it: the accented letters in code page 860, the others as they are.
extern const std::array<std::uint8_t, 256> kMenuLetter;

// Length of formula code with its end mark: 2 + the bytes before the first FF FF. Never more
// than `limit`.
std::size_t QUE_TAM(const std::uint8_t* code, std::size_t limit = kMaxCode);

// Prefix 0x22, the text and NUL; a text longer than kMaxText keeps its first kMaxText bytes.
// Returns the characters stored.
std::size_t TEX_CEL2(std::string_view text, std::uint8_t* dest);

// Code of a plain numeric constant: 04, the text without its sign, BF when negative, FF FF.
// Returns the length of the code with its end mark; 0 (and nothing written) when the code
// would pass kMaxCode.
[[nodiscard]] std::size_t EXP_CEL2(std::string_view text, std::uint8_t* dest);

// Decimal number text to packed decimal; digits past the 18th are dropped, not rounded.
// Leading zeros stay as written (0.5 is 0.05 x 10^1), unless the text has more than 18
// digits or its exponent would pass +63: then they are dropped and the exponent follows, so
// that the first 18 significant digits are kept. An exponent past +63 is cut to +63; a value
// whose exponent lies below -64 is stored as zero.
// Texts of the usual form (a sign, at most 18 digits with a point, an exponent that keeps the
// value's exponent byte in range) are read in one pass; every other text by ascbcd_exact.
void ASCBCD(std::string_view text, std::uint8_t* dest);

// ASCBCD read digit by digit in several passes, for any text: the way for the texts the quick
// one leaves, and the reference it is tested against.
void ascbcd_exact(std::string_view text, std::uint8_t* dest);

// A number text is an optional sign, digits with at most one point (one digit at least), and
// an optional exponent: E or e, an optional sign, digits; and its value is zero or of a
// magnitude that a packed decimal holds, from 10^-64 up to below 10^63. The imports store such
// texts as number cells and anything else as text, so that no value changes unseen.
bool is_number_text(std::string_view text);
// A text of the same form whose value no packed decimal holds (an imports keeps it as text).
bool is_number_out_of_range(std::string_view text);

// Builds in `w` the number cell of a number text: value, constant code, size byte. A text too
// long for the code area gets the code of the stored value's own text instead.
void build_number_cell(Work& w, std::string_view text);

// When `text` is a number text (is_number_text), builds its number cell in `w` as
// build_number_cell does and returns true; otherwise returns false and leaves `w` as it was.
// The text is read once for both.
bool build_number_cell_if_number(Work& w, std::string_view text);

// build_number_cell_if_number with a constant the formula compiler reads back: a number text
// whose point has no digit before it (".5") or none after it ("5.", "5.e2") gets the code of
// the same value written with them ("0.5", "5", "5e2"). The menu's imports keep the text's own.
bool build_compiled_number_cell_if_number(Work& w, std::string_view text);
// One of the two: with the compiled constant (the command line's imports) or the text's own.
inline bool build_number_cell_if_number(Work& w, std::string_view text, bool compiled) {
  return compiled ? build_compiled_number_cell_if_number(w, text) : build_number_cell_if_number(w, text);
}

// Builds in `w` the text cell (prefix 0x22) of `text`, cut at kMaxText.
void build_text_cell(Work& w, std::string_view text);

}  // namespace conv::sheet
