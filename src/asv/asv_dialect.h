// The dialect of a delimited text: what separates its fields, its decimal mark, and how its
// double quotes are read; and how the command line finds it in the first lines of a text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/byte_stream.h"

namespace conv::asv {

constexpr std::uint8_t kTab = 9;

struct AsvDialect {
  std::uint8_t separator = ',';  // ',' ';' tab '|'
  std::uint8_t decimal = '.';    // '.' or ','
  // With a decimal comma: a dot between groups of three digits before the comma is dropped
  // (1.234,56 is 1234.56); otherwise a number with a dot is no number in this dialect.
  bool thousands = false;
  // The menu's rule: every double quote outside quotes opens them. Otherwise a double quote
  // opens quotes only where it begins a field (or right after the quote that closed them, for
  // a doubled one), and elsewhere it is a character of the field.
  bool menu_quotes = true;
};

// The dialect of the menu's option 3, and of --dos.
constexpr AsvDialect kMenuDialect{};

// The bytes the command line looks at to find a dialect, at most.
constexpr std::size_t kDialectHead = 64 * 1024;
// The lines whose field counts choose the separator.
constexpr int kDialectLines = 20;

// What the command line says; 0 where the import is to find it.
struct DialectGiven {
  std::uint8_t separator = 0;
  std::uint8_t decimal = 0;
};

struct FoundDialect {
  AsvDialect dialect;
  bool separator_found = false, decimal_found = false;
  bool thousands_seen = false;  // some number in the head had its thousands dotted
};

// The dialect of the text that starts with `head` (`whole`: the text ends there, so its last
// line counts though no line break ends it), with what is given kept as given:
// - separator: of comma, semicolon and tab, the one that, outside quotes, gives one and the same
//   number of fields greater than one on the most of the first kDialectLines lines; on a tie,
//   tab, then semicolon, then comma; when none gives more than one field anywhere, the comma;
// - decimal mark: with a comma separator the point, unless no unquoted number has a point and
//   some quoted field is a number with a decimal comma (as spreadsheets set to Portuguese write
//   a comma-separated text); with another separator the comma, unless more number fields have a
//   decimal point than a decimal comma;
// - thousands dots, with a decimal comma: only when every number field with a dot has its dots
//   between groups of three digits before the decimal comma.
// Always the default quote rule (menu_quotes false).
FoundDialect find_dialect(std::span<const std::uint8_t> head, bool whole, DialectGiven given);

// The field's text as a number text of the sheet (a point as the decimal mark, no thousands
// dots) into `out`, which has room for field.size() characters; its length, or 0 when the
// field is no number in the dialect (an empty field among them). With a point as the decimal
// mark, the field as it stands.
std::size_t number_text_of(const AsvDialect& d, std::string_view field, char* out);

// Words for the summary on what was found rather than given ("separador \";\" e decimal
// \",\" encontrados"); empty when nothing was found or what was found is the plain dialect of
// a comma and a decimal point.
std::string found_words(const FoundDialect& f);

// The first bytes of a text read once, for its dialect and its byte order mark, and then the
// whole text again from its first byte: those bytes, then the rest of the stream under it.
class HeadSource final : public sheet::ByteSource {
 public:
  // Reads up to kDialectHead bytes of `rest`.
  explicit HeadSource(sheet::ByteSource& rest);
  std::span<const std::uint8_t> head() const { return head_; }
  bool whole() const { return whole_; }  // the stream ended within the head
  bool utf8_mark() const;                // the head opens with a UTF-8 byte order mark
  std::uint64_t size_hint() const override { return rest_.size_hint(); }

 protected:
  std::size_t read_block(std::span<std::uint8_t> into) override;
  bool seek_start() override;

 private:
  sheet::ByteSource& rest_;
  std::vector<std::uint8_t> head_;
  std::size_t given_ = 0;  // bytes of the head handed on
  bool whole_ = false;
};

}  // namespace conv::asv
