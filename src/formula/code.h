// Formula code: a postfix program of operand items and one-byte operators, closed by FF FF.
// The compiler writes these bytes; the importers that write code of their own use them too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace conv::formula {

// The code area of a cell record: at most 480 bytes, the end mark FF FF included.
constexpr std::size_t kCodeAreaSize = 480;
constexpr std::uint8_t kEndMark = 0xFF;  // written twice; no item forms the pair

// Operand items (first byte below 0x20).
constexpr std::uint8_t kCellOperand = 0x03;    // row and column, 16 bits each, low byte first
constexpr std::uint8_t kNumberOperand = 0x04;  // the number as ASCII text
constexpr std::uint8_t kTextOperand = 0x05;    // 0 to 10 characters, no terminator
constexpr std::uint8_t kDateOperand = 0x07;    // six digits: day, month, year

// Operator items.
constexpr std::uint8_t kAdd = 0x80;
constexpr std::uint8_t kSubtract = 0x81;
constexpr std::uint8_t kMultiply = 0x82;
constexpr std::uint8_t kDivide = 0x83;
constexpr std::uint8_t kRange = 0x84;
constexpr std::uint8_t kLess = 0x85;
constexpr std::uint8_t kGreater = 0x86;
constexpr std::uint8_t kEqual = 0x87;
constexpr std::uint8_t kNotEqual = 0x88;
constexpr std::uint8_t kGreaterEqual = 0x89;
constexpr std::uint8_t kLessEqual = 0x8A;
constexpr std::uint8_t kAnd = 0x8B;
constexpr std::uint8_t kOr = 0x8C;
constexpr std::uint8_t kPower = 0x8D;
constexpr std::uint8_t kUnaryPlus = 0x8E;
constexpr std::uint8_t kUnaryMinus = 0x8F;
constexpr std::uint8_t kNot = 0x90;
constexpr std::uint8_t kCall = 0x91;        // then the TFP index, and for a list the count given
constexpr std::uint8_t kParentheses = 0x92;
constexpr std::uint8_t kCellValue = 0x93;   // follows every 0x03 item the compiler writes

}  // namespace conv::formula
