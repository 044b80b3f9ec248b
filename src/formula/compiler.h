// The formula compiler: formula text in, formula code out. One Compiler per compilation holds
// the lexer's and the parser's fields; EXPRQV sets them all again, so an object may be reused,
// but two compilations never share one at the same time.
//
//   formula::Compiler cc;
//   cc.EXPRQV(text, std::span(work).subspan(16, formula::kCodeAreaSize));
//   if (cc.DECT_ERR) ... cc.TIP_ERRO is the kind, cc.PLIN the position ...
//   cc.code_length() bytes were written, FF FF included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formula/code.h"
#include "formula/lexer.h"

namespace conv::formula {

// Error kinds, the values of TIP_ERRO. Only the first error of a compilation is kept.
enum ErrorKind : std::uint8_t {
  kNoError = 0,
  kBadReference = 1,      // a name in operand place, or the second corner of a range, is not a cell
  kBadNumber = 2,         // over 18 digits in a part or in all, or a decimal exponent outside -64..63
  kBadText = 3,           // a text constant with a refused character, over 10, or not closed
  kNotOperand = 4,        // no operand where one must stand, the end of the formula included
  kBadCall = 5,           // a text constant without "\"; a call with a wrong count or not closed
  kUnclosedGroup = 6,     // "(" without its ")"
  kUnknownFunction = 8,   // the name before "(" is over 5 characters or not a function
  kBadDate = 9,           // a date constant of a wrong form, or not a date
  kNoDigits = 10,         // no digits after "." or after the exponent letter
  kLeftOver = 11,         // symbols after a complete formula
  kTooDeep = 12,          // an eleventh "(" inside ten
  kSignAfterOperator = 14,  // "+" or "-" right after a binary "+", "-", "*" or "/"
  // The code does not fit the caller's area (at most kCodeAreaSize bytes with FF FF). Nothing
  // is written beyond it: the item that does not fit is left out, so is everything after it,
  // and FF FF closes what was written. A call nested so deep that the call items still owed
  // could not fit is refused the same way when it is opened. PLIN is the position at which
  // the code ran out.
  kCodeTooLong = 15,
};
// Kinds 7 and 13 are never given.
bool is_error_kind(std::uint8_t kind);

class Compiler {
 public:
  // Compiles `text` (ended by its end or by a NUL byte, whichever comes first) into `code`, of
  // which at most the first kCodeAreaSize bytes are used; the code is always closed by FF FF.
  // An area of fewer than 2 bytes gets nothing and kCodeTooLong.
  void EXPRQV(std::string_view text, std::span<std::uint8_t> code);

  // Bytes written by the last EXPRQV, FF FF included.
  std::size_t code_length() const { return code_length_; }

  // Lexer fields.
  std::size_t EFONTE = 0;  // the next character to fetch
  std::uint8_t CAR = 0;    // the current character
  std::size_t PLIN = 0;    // characters fetched; after an error, the position reported
  std::uint8_t T_SIMB = sym::kEnd;
  std::array<char, kSymbolLength> SIMBOLO{};
  std::size_t TAM_SIM = 0;  // length of a name (at most 10 kept) or of a digit string (all)

  // Parser fields.
  std::size_t END_BCOD = 0;  // where the next code byte goes
  int NUMPAR = 0;            // grouping parentheses open
  std::uint8_t DECT_ERR = 0;  // 0xFF once an error was found
  std::uint8_t TIP_ERRO = kNoError;
  std::array<char, 10> STRING{};  // a text or date constant being read
  bool FVT = false;               // a text constant may follow (right after "\")
  bool FLAG = false;              // the last PESFRES found its name

  // Lexer. begin() points the lexer at a text and fetches its first character; EXPRQV calls
  // it, and so may a caller that wants the symbols only.
  void begin(std::string_view text, std::span<std::uint8_t> code = {});
  // The text ends at its end or at a NUL, whichever comes first; from there on CAR stays NUL
  // and EFONTE stays put, while PLIN goes on counting fetches.
  void PEGA_CH() {
    CAR = EFONTE < text_.size() ? static_cast<std::uint8_t>(text_[EFONTE]) : 0;
    if (CAR != 0) ++EFONTE;
    ++PLIN;
  }
  void ANALEX();
  void PESQ_SEP();
  bool COMP_LET() const { return is_letter(CAR); }
  bool COM_NUM() const { return is_digit(CAR); }
  bool COMP_LEN() const { return is_letter(CAR) || is_digit(CAR); }
  int PESFRES();  // sets FLAG; the index when found
  std::string_view symbol_text() const;  // the kept characters of SIMBOLO

  // Code writer and error record.
  void GERA_COD(const std::uint8_t* bytes, std::size_t n);
  void GERA_COD(std::uint8_t byte) { GERA_COD(&byte, 1); }
  void ERRO(std::uint8_t kind);

  // Grammar: each starts with its first symbol read and leaves the symbol after it read.
  void EXPRESSA();  // EXP_CONJ { "|" EXP_CONJ }, 0x8C after each right operand
  void FATOR();     // one operand

 private:
  // The levels between, inline in compiler.cc: an operand passes through all of them.
  void EXP_CONJ();  // NEGACAO { "&" NEGACAO }, 0x8B
  void NEGACAO();   // [ "!" ] COMPARAC, 0x90 after it
  void COMPARAC();  // SOMAT [ relation SOMAT ]: one relation at most
  void SOMAT();     // TERMO { ("+" | "-") TERMO }, 0x80 or 0x81
  void TERMO();     // EXPOE { ("*" | "/") EXPOE }, 0x82 or 0x83
  void EXPOE();     // [ sign ] FATOR { "**" FATOR }, 0x8E or 0x8F after the first, 0x8D

  void group();
  void text_constant();
  void date_constant();
  void cell_reference();
  void call();
  void number();
  void write_cell(int row, int column);

  std::string_view text_;
  std::span<std::uint8_t> code_;
  std::size_t limit_ = 0;        // usable bytes of code_, FF FF included
  std::size_t code_length_ = 0;
  std::size_t error_at_ = 0;     // PLIN of the first error
  int calls_open_ = 0;           // calls whose items are still to be written
  bool full_ = false;            // an item did not fit; nothing more is written
};

}  // namespace conv::formula
