// One cell of the older edition, as read into WRKQV1, made into a native cell record in WORK.
// Numbers keep their value and get formula code: the old formula translated and compiled, or
// for a constant the text of its value compiled. Texts keep their bytes, the old edition's
// accented letters recoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formula/compiler.h"
#include "oldsheet/translate.h"
#include "sheet/cell_record.h"

namespace conv::oldsheet {

// The work record of one old cell body: its first 92 bytes.
constexpr std::size_t kWorkQv1Size = 92;
constexpr std::size_t kOldKind = 0;        // high half: kind (1 number); low half: size code
constexpr std::size_t kOldAttributes = 1;  // bit 0 locked, bit 1 not available, bit 2 error
constexpr std::size_t kOldFormat = 2;
constexpr std::size_t kOldValue = 3;       // number: 8 bytes
constexpr std::size_t kOldValueLength = 8;
constexpr std::size_t kOldFormulaLength = 11;
constexpr std::size_t kOldFormula = 12;    // number: up to 80 characters
constexpr std::size_t kOldFormulaSize = 80;
constexpr std::size_t kOldTextCount = 3;   // text: bytes that follow
constexpr std::size_t kOldText = 4;        // text: up to 88 bytes, the first the prefix
constexpr std::size_t kOldTextSize = 88;
constexpr std::uint8_t kOldNumberKind = 1;

using WorkQv1 = std::array<std::uint8_t, kWorkQv1Size>;

// Body bytes of a size code (low half of byte 0): 16 x (code + 1), byte 0 included.
inline std::size_t body_length(std::uint8_t kind_byte) { return 16u * ((kind_byte & 0x0Fu) + 1u); }

// Native flag bits of the old attributes: locked 0x80, not available 0x40, error 0x20.
std::uint8_t TRS_STT(std::uint8_t attributes);

// Old format byte to native format byte. Bit 7 clear: unchanged; set, the style in bits 2 to 5
// gives currency (0x04), general (0x08), integer (0x10) or plus/minus bar (0x20); any other
// style is kept as it stands.
std::uint8_t MUD_FMT(std::uint8_t old_format);

// Size byte: units x 8 plus the alignment, which is the default unless the old format byte
// has bit 7: then numbers (kind 1) go left with bit 1 and right without it, texts left with
// bit 6 and right without it.
std::uint8_t MUD_AJT(int old_kind, std::uint8_t old_format, std::size_t units);

// 14 old digits, least significant pair first, to the 18 native digits, most significant pair
// first; the exponent byte as it stands, digits 15 to 18 zero.
void VAL1VAL2(const std::uint8_t* old_value, std::uint8_t* value_area);

// The first `text.size()` characters without blanks, tabs and line ends; returns how many.
std::size_t TIRA_BRC(std::string_view text, char* out);
// Whether `text` holds a blank, a tab or a line end (what TIRA_BRC leaves out).
bool has_blank(std::string_view text);

// `count` bytes with the old accented letters (0x80 to 0xA1) recoded, then NUL.
void STR1STR2(const std::uint8_t* old_text, std::uint8_t* out, std::size_t count);

// Number texts of the value in a value area that keep every stored digit. kFixed: FORMAT's
// fixed text, "." for ",", when it holds every digit in at most 20 characters; otherwise
// nothing. kScientific: d.ddd...E+xx from the first significant digit, trailing zeros dropped
// (dE+xx for one digit). Both give "0" for zero, whatever its exponent, and nothing for a value
// whose digits are not all decimal. Returns the length, 0 for nothing.
enum class ConstantForm : std::uint8_t { kFixed, kScientific };
std::size_t constant_text(const std::uint8_t* value_area, ConstantForm form, std::array<char, 32>& out);

// The code that the compiler makes of a constant, made from its digits without the texts:
// the fixed text's code when the compiler takes that text (it refuses more than 18 digits in
// all, so "0." and 18 fraction digits are refused), else the scientific text's. The code, FF FF
// included and at most kConstantCodeSize bytes, into `code`; nothing after it is written.
// Returns its length, or 0, with nothing written, when the compiler refuses both texts or there
// are none (a digit that is not decimal, a scientific exponent below the compiler's -64): the
// cell then gets the error code.
constexpr std::size_t kConstantCodeSize = 48;
std::size_t constant_code(const std::uint8_t* value_area, std::uint8_t* code);
// The same for the old value of 8 bytes that VAL1VAL2 turns into the value area.
std::size_t old_constant_code(const std::uint8_t* old_value, std::uint8_t* code);

// What the conversion of one cell needs: the work records and the compiler with its texts.
struct CellConversion {
  WorkQv1 WRKQV1{};
  sheet::Work WORK{};
  formula::Compiler cc;
  std::array<char, kOldFormulaSize + 1> stripped{};  // the formula without whitespace
  Translated translated;
  std::size_t WORK_used = sheet::kWorkSize;  // WORK is zero from here on
};

enum class CellResult : std::uint8_t {
  kDone,
  kUnknownFunction,  // the formula names a function this system does not know
};

// WRKQV1 into the record in WORK. A formula or a constant's text that the compiler refuses,
// or whose code would not fit the record, gives the error mark and the code of ERRO(); the
// value area keeps the value.
CellResult CEL1CEL2(CellConversion& cx);

}  // namespace conv::oldsheet
