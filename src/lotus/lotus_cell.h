// One cell of a worksheet as a native cell record: numbers as packed decimals and the text of
// their constant, and formulas translated item by item into formula code. Everything here works
// on bytes in memory, so it is tested without files; the record loop (lotus_import.h) hands it
// the bodies of the cell records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formula/compiler.h"
#include "number/descvr.h"
#include "sheet/cell_record.h"
#include "sheet/settings.h"

namespace conv::lotus {

// A number text: sign, 16 digits, point, "E", sign and two digits; or a backslash and a date.
// The buffer leaves room after the 24 bytes for the blocks of 16 and 24 bytes that write it.
constexpr std::size_t kNumAscSize = 48;
// Formula text made back from code, and its rewritten form: 240 characters and a NUL.
constexpr std::size_t kInfixSize = 241;
constexpr std::size_t kInfixLength = kInfixSize - 1;
// Formula code that a record can hold with the 20 bytes that the size byte reserves: 31 units.
constexpr std::size_t kCodeLimit = sheet::kMaxRecord - 20;
constexpr std::uint8_t kNotAvailableMark = 0x85;  // byte 2 of a not-available value
constexpr std::uint8_t kErrorMark = 0xF3;         // byte 2 of an error value
constexpr int kLastDay = 73050;                   // 31 December 2099

// What CONV_FMT found in the 8 bytes of a number.
enum class NumberKind : std::uint8_t { kValue, kZero, kNotAvailable, kError, kOutOfRange };

// A number that CONV_FMT has converted: its 8 bytes, packed decimal and text. A sheet holds the
// same values many times over, in its cells and in the constants of its formulas.
struct KnownNumber {
  std::uint64_t bits = 0;
  std::array<std::uint8_t, number::kResultSize> packed{};
  std::uint8_t length = 0;  // of the text; 0: no number here yet
  std::array<char, 23> text{};  // NUL-ended
};
constexpr std::size_t kKnownSets = 128;  // of two numbers each, the last one met first

struct CellBuilder {  // the buffers of one cell; each cell sets them again
  sheet::Work WORK{};
  int LINHA = 0, COLUNA = 0;                // 1-based position of the cell
  std::array<char, kNumAscSize> NUMASC{};   // text of the last number read, NUL-ended
  std::size_t numasc_length = 0;
  number::FloatToDecimal real;              // REALNUM, FORMEXT, ZRESUL
  formula::Compiler compiler;
  // Formula translation.
  std::size_t PEXP = 0;  // bytes of code written, from WORK offset 16
  bool ANALISA = false;  // a function that needs rewriting was met
  bool EXPERRO = false;  // the formula cannot be translated
  std::array<char, kInfixSize> INFIXA{}, INFAUX{};
  std::size_t END_RES = 0;  // first character of the text in INFIXA
  std::size_t aux_length = 0;  // characters written to INFAUX
  int depth = 0;  // operands the code would leave on the stack
  // Bytes of the formula code written, its FF FF included: the code holds no FF FF before.
  std::size_t code_length = 0;
  // Numbers converted before, found by their bytes; those of the native range only.
  std::array<KnownNumber, 2 * kKnownSets> known{};
  std::uint64_t numbers_converted = 0;  // numbers not found in `known`, and so converted
};

// Reads a Lotus number (8 bytes, least significant first) into ZRESUL (a normalised packed
// decimal of 16 digits) and NUMASC (its text, every digit kept), and marks the special values
// in the kind byte and byte 2 of WORK. NUMASC is left alone for the not-available and error
// patterns and holds "0" for a value outside the native range. A value met before is taken
// from `known`.
NumberKind CONV_FMT(CellBuilder& c, std::span<const std::uint8_t, 8> bytes);
// CONV_FMT for the value of a formula, which keeps the packed decimal alone: ZRESUL and the
// marks as CONV_FMT gives them, NUMASC left as it was. A number met before is taken from
// `known`; another is converted without its text, and so not kept there.
NumberKind CONV_VAL(CellBuilder& c, std::span<const std::uint8_t, 8> bytes);

// The number text of a normalised packed decimal, into kNumAscSize bytes: the fixed form when
// it fits 19 characters with every digit (and the compiler's 18), otherwise d.ddd...E+xx (or
// dE+xx for one digit).
std::size_t number_text(std::span<const std::uint8_t, 10> packed, char* out);

// The integer, number and formula cells; each fills the value area and the formula code of
// WORK, whose kind and format bytes are set and whose other bytes are 0, sets code_length and
// may add marks to the kind byte. The code of a constant is the code the compiler makes of its
// text.
void INTEIRO(CellBuilder& c, std::int16_t value);
void DOUPREC(CellBuilder& c, std::span<const std::uint8_t, 8> value);
// `items`: the formula bytes after their length word.
void FORMULA(CellBuilder& c, std::span<const std::uint8_t, 8> value, std::span<const std::uint8_t> items);

// The parts of the translation, for the tests. EXPR_POS writes over a code area that is clear,
// as FORMULA's is.
void EXPR_POS(CellBuilder& c, std::span<const std::uint8_t> items);
void DESCO(CellBuilder& c);  // the code of WORK into the text INFIXA[END_RES..240)
// The long way of a formula with a function to rewrite, after EXPR_POS: DESCO, FAJUSTA and the
// compiler, or the error formula.
void rewrite(CellBuilder& c);
// The quick path beside it, for formulas whose only such function is @ROUND (round_quick.cc):
// the same code made from EXPR_POS's without the text; false, with nothing changed, for a
// formula it leaves to the long way.
bool round_quick(CellBuilder& c);
// How tightly an operator of the code binds when DESCO writes it back as text: 1 (#OR#) to 9 (a
// range), 4 for the comparisons; the quick path must parenthesise exactly as it does.
int operator_level(std::uint8_t op);
// How tightly each operand of a binary operator must bind for DESCO to write it without
// parentheses, and whether the right one must not start with a sign.
struct OperandLevels {
  int left, right;
  bool no_sign;
};
OperandLevels operand_levels(std::uint8_t op);
void FAJUSTA(CellBuilder& c, std::string_view text);  // appended to INFAUX
int END_CEL(int current, int word, int limit);
// Cell name: column letters ("*" for column 0) and row, into `out`; returns its length.
std::size_t MONTA(int row, int column, char* out);
// Serial day 1 to 73050 (1 is 1 January 1900, 1900 taken as leap) to a backslash and six
// digits in NUMASC.
void CONVDATA(CellBuilder& c, long serial);
void MONTADAT(CellBuilder& c, int day, int month, int year);

// Whether the native two-digit date holds serial day `serial` without loss: from 1930 to 2029
// (as the sheet's dates are read back), and a day that the date check takes (29 February 2000
// is not one). Leaves the date text in NUMASC.
bool native_day(CellBuilder& c, long serial);
// The serial day of a date of the worksheets' calendar (years from 1900, 0 to 199, every
// fourth a leap year); 0 when there is no such day.
long lotus_serial(int year, int month, int day);

// The day a packed decimal stands for: its integer part; -1 past six digits.
long day_of(const std::uint8_t* packed);

// The error formula ERRO() with the error mark, the code area cleared first.
void error_formula(CellBuilder& c);

}  // namespace conv::lotus
