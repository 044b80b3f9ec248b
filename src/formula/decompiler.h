// Formula code back into formula text: the text that the compiler reads, with the fewest
// parentheses that keep the meaning. For every code the compiler writes, compiling the text
// gives the same code byte for byte: the compiler writes 0x92 for each pair of parentheses, so
// the text has parentheses exactly where the code has 0x92, and nowhere else.
//
//   formula::Decompiled d = formula::decompile(std::span(work).subspan(16));
//   if (d.ok) ... d.text ... else ... d.error_at is the offset of the item that made no sense ...
//
// Code of other writers is read too: the 0xBF that ends a negative constant of the imports is
// a unary minus, and the 0xC1 call of the DIF import a call. Where such code lacks parentheses
// that its structure needs, they are added (the meaning is kept; the code of that text then
// has 0x92 where the original has none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace conv::formula {

// What the decompiler found wrong with a code.
enum class CodeFault : std::uint8_t {
  kNone,
  kNoEndMark,      // no FF FF before the end of the bytes (or of the code area)
  kTruncatedItem,  // an item runs into the end mark or the end of the bytes
  kUnknownByte,    // a byte that begins no item
  kMissingOperand, // an operator finds fewer operands than it takes
  kLeftOver,       // more than one value (or none) is left at the end mark
  kBadReference,   // a row or column outside the sheet, or 0x03 not followed by 0x93
  kBadRange,       // the second corner of a range is not a cell
  kBadFunction,    // an index past the function table
  kBadConstant,    // a number without digits, a date that is not six digits, a text with a quote
};

struct Decompiled {
  bool ok = false;
  std::string text;            // the formula text; bytes of a text constant as stored
  CodeFault fault = CodeFault::kNone;
  std::size_t error_at = 0;    // offset in the code of the item at which it went wrong
  std::size_t code_length = 0; // bytes up to and including FF FF, when it was found
};

// Reads `code` up to its first FF FF; at most kCodeAreaSize bytes are looked at.
Decompiled decompile(std::span<const std::uint8_t> code);

// Column letters of a column 1 to 256 (A, Z, AA, IV), as the cell names of the formula text.
std::string column_letters(int column);

// "A1" for row 1, column 1; empty outside the sheet.
std::string cell_name(int row, int column);

const char* code_fault_text(CodeFault fault);

}  // namespace conv::formula
