// Text between the sheet's own character set (ISO 8859-1) and the encodings that today's
// programs read, as streams over the streams of a conversion. UTF-8 goes through a quick path
// (runs of ASCII moved a word at a time, the two-byte characters of ISO 8859-1 at once) beside
// the general one, a character at a time, that it must equal (tests/charset/text_code_test.cc).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sheet/byte_stream.h"

namespace conv::charset {

enum class TextEncoding : std::uint8_t {
  kDos,     // the menu's bytes: imports store them as they stand, exports use its letter table
  kUtf8,
  kCp860,
  kLatin1,  // the sheet's own set: bytes pass unchanged
};

// "utf-8", "cp860", "latin1" (and a few usual spellings of them), any case.
std::optional<TextEncoding> encoding_named(std::string_view name);

// Where a character has no place in the other set.
constexpr std::uint8_t kReplacement = '?';

// Text in `encoding` read as the sheet's bytes. A character outside ISO 8859-1, or a byte that
// is no character of the encoding (a UTF-8 sequence broken or cut), gives kReplacement and is
// counted. A UTF-8 byte order mark at the start is dropped.
class DecodingSource final : public sheet::ByteSource {
 public:
  // `block`: the bytes decoded at a time, at least 4 (the longest character).
  DecodingSource(sheet::ByteSource& inner, TextEncoding encoding, std::size_t block = sheet::kSmallBlock)
      : ByteSource(block), inner_(inner), encoding_(encoding) {}
  std::uint64_t replaced() const { return replaced_; }
  // false: every character the general way, which gives the same bytes and counts.
  bool quick = true;

 protected:
  std::size_t read_block(std::span<std::uint8_t> into) override;
  bool seek_start() override;

 private:
  // Decodes `bytes` in place (the sheet's text is never longer); returns its length. `more`:
  // the stream goes on, so a sequence cut at the end is kept for the next block.
  std::size_t decode(std::span<std::uint8_t> bytes, bool more);
  std::size_t decode_quick(std::span<std::uint8_t> bytes, bool more);
  // The character at bytes[i], written at bytes[out]; both move past it. false: a sequence cut
  // by the end of the block, kept in carry_ for the next one (the rest of the block is too).
  bool decode_one(std::span<std::uint8_t> bytes, std::size_t& i, std::size_t& out, bool more);
  std::uint8_t replace() {
    ++replaced_;
    return kReplacement;
  }
  sheet::ByteSource& inner_;
  TextEncoding encoding_;
  std::array<std::uint8_t, 4> carry_{};  // the start of a character cut by the end of a block
  std::size_t carry_n_ = 0;
  bool started_ = false;
  std::uint64_t replaced_ = 0;
};

// The sheet's bytes written as text in `encoding`; a character that the encoding lacks gives
// kReplacement and is counted. Flush it before the stream under it.
class EncodingSink final : public sheet::ByteSink {
 public:
  EncodingSink(sheet::ByteSink& inner, TextEncoding encoding);
  ~EncodingSink() override { flush(); }
  std::uint64_t replaced() const { return replaced_; }
  // false: UTF-8 written a byte at a time, the general way, which gives the same bytes.
  bool quick = true;

 protected:
  bool write_block(std::span<const std::uint8_t> bytes) override;

 private:
  void write_utf8(std::span<const std::uint8_t> bytes);
  void write_utf8_quick(std::span<const std::uint8_t> bytes);
  sheet::ByteSink& inner_;
  TextEncoding encoding_;
  std::array<std::int16_t, 256> cp860_{};  // the code page 860 byte of each byte, -1 where none
  std::uint64_t replaced_ = 0;
};

}  // namespace conv::charset
