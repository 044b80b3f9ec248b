// The items of a DIF table, shared by both directions: header items of three lines (topic,
// vector and value, string) and data items of two (type and number part, indicator or string).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace conv::dif {

constexpr std::size_t kTopicLength = 12;   // characters kept of a topic line
constexpr std::size_t kIntegerLength = 5;  // of a vector number, value or type indicator
constexpr std::size_t kNumberLength = 69;  // of a number part
constexpr std::size_t kTextLength = 580;   // of a string, over all its lines
// Bytes a string's later lines may take before it has reached kTextLength characters: a
// doubled quote or a carriage return and line feed stand for one, and a few more end it.
constexpr std::size_t kAheadSize = 2 * kTextLength + 8;

// Header topics, in the order a table must begin with (DATA closes the header).
enum Topic : std::uint8_t { kTable, kVectors, kTuples, kData };
inline constexpr std::string_view kTopics[4] = {"TABLE", "VECTORS", "TUPLES", "DATA"};
inline constexpr std::string_view kLabelTopic = "LABEL";

// Value indicators of a type-0 data item; PSQ_STR gives the index.
enum Indicator : int { kNoIndicator = -1, kValue, kNotAvailable, kErrorValue, kTrue, kFalse };
inline constexpr std::string_view kIndicators[5] = {"V", "NA", "ERROR", "TRUE", "FALSE"};

// Type indicators of a data item.
constexpr int kSpecialItem = -1;  // BOT opens a tuple, EOD ends the data
constexpr int kNumberItem = 0;
constexpr int kStringItem = 1;
inline constexpr std::string_view kBeginTuple = "BOT";
inline constexpr std::string_view kEndData = "EOD";

struct HeaderItem {  // one entry of ITEMFIX
  std::array<char, kTopicLength + 1> topic{};
  std::int16_t vector = 0;
  std::int16_t value = 0;
  std::array<char, kTextLength + 1> text{};
  std::size_t text_length = 0;  // characters before the first NUL
  std::string_view topic_text() const { return topic.data(); }
  std::string_view string() const { return {text.data(), text_length}; }
};

struct DataItem {  // DDIF
  std::int16_t kind = 0;
  std::array<char, kNumberLength + 1> number{};
  std::array<char, kTextLength + 2> text{};
  std::size_t number_length = 0;
  std::size_t text_length = 0;
  std::string_view number_text() const { return {number.data(), number_length}; }
  std::string_view string() const { return {text.data(), text_length}; }
};

// Index of a value indicator, kNoIndicator for any other text. Compared exactly.
int PSQ_STR(std::string_view text);

// An optional "-" or "+" and decimal digits, up to the first other character; no digits give
// 0. A value past the 16-bit range stays at its end.
std::int16_t integer_of(std::string_view text);

}  // namespace conv::dif
