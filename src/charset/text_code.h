// Text between the sheet's own character set (ISO 8859-1) and the encodings that today's
// programs read, as streams over the streams of a conversion. UTF-8 goes through a quick path
// (runs of ASCII moved a word at a time, the two-byte characters of ISO 8859-1 at once) beside
// the general one, a character at a time, that it must equal (tests/charset/text_code_test.cc,
// in the SLVCONV_NO_SSE2 build too); their gain: bench/charset_bench.cc, quick against general.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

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
  // Of those, the ones that were no UTF-8 at all (a byte out of place, a sequence broken).
  std::uint64_t broken() const { return broken_; }
  // The same counts for the first `read` bytes that it gave (its offset() where a reader
  // stopped), leaving out what was decoded ahead of the reader and never taken.
  std::uint64_t replaced_before(std::uint64_t read) const { return replaced_ - after(read, false); }
  std::uint64_t broken_before(std::uint64_t read) const { return broken_ - after(read, true); }

 protected:
  std::size_t read_block(std::span<std::uint8_t> into) override;
  bool seek_start() override;

 private:
  // Decodes `bytes` in place (the sheet's text is never longer); returns its length. `more`:
  // the stream goes on, so a sequence cut at the end is kept for the next block.
  std::size_t decode(std::span<std::uint8_t> bytes, bool more);
  std::size_t decode_quick(std::span<std::uint8_t> bytes, bool more);
  // The quick way from the bytes buffered under it: as many whole characters of `raw` as
  // `into` holds, decoded into it; returns their length, `used` the bytes of raw taken (a
  // character cut by raw's end among them, kept in carry_).
  std::size_t decode_from(std::span<const std::uint8_t> raw, std::span<std::uint8_t> into, std::size_t& used);
  // The character at from[i] (of n), written at to[out] (`to` may be `from`: out <= i); both
  // move past it. false: a sequence cut by the end of the block, kept in carry_ for the next
  // one (the rest of the block is too).
  bool decode_one(const std::uint8_t* from, std::size_t n, std::size_t& i, std::uint8_t* to, std::size_t& out, bool more);
  // At `at` of the block being decoded.
  std::uint8_t replace(std::size_t at, bool broken = false) {
    ++replaced_;
    if (broken) ++broken_;
    marks_.push_back((block_start_ + at) << 1 | (broken ? 1 : 0));
    return kReplacement;
  }
  std::uint8_t replace_broken(std::size_t at) { return replace(at, true); }
  std::uint64_t after(std::uint64_t read, bool broken_only) const;
  // Forgets the marks a reader has taken: those of the block before, or, when the marks are
  // kept for a reader further behind (keep_marks_), those before taken_.
  void drop_marks();
  friend class DecodingAhead;
  bool keep_marks_ = false;
  std::uint64_t taken_ = 0;
  sheet::ByteSource& inner_;
  TextEncoding encoding_;
  std::array<std::uint8_t, 4> carry_{};  // the start of a character cut by the end of a block
  std::size_t carry_n_ = 0;
  bool started_ = false;
  std::uint64_t replaced_ = 0;
  std::uint64_t broken_ = 0;
  std::uint64_t block_start_ = 0;       // bytes given before the block being decoded
  std::vector<std::uint64_t> marks_;     // the replacements of the last block: offset << 1 | broken
};

// For text that is not UTF-8 although it was to be read as such: nullopt when `head` is UTF-8
// (a sequence cut at its end included) or holds any whole UTF-8 sequence; otherwise the encoding its bytes are likely in, code
// page 860 where it has bytes 0x80 to 0x9F (letters there, controls in ISO 8859-1), ISO 8859-1
// where it has none.
std::optional<TextEncoding> encoding_if_not_utf8(std::span<const std::uint8_t> head);

// The sheet's bytes written as text in `encoding`; a character that the encoding lacks gives
// kReplacement and is counted. Flush it before the stream under it.
// A DecodingSource read ahead by a thread of its own, a chunk at a time, while the reader takes
// the chunk before: the decoding of a large text then costs the reader's thread nothing. The
// bytes and the counts are the DecodingSource's. Only for a source that never waits for its
// bytes (a regular file, or memory): the thread reads it with every signal blocked.
class DecodingAhead final : public sheet::ByteSource {
 public:
  DecodingAhead(sheet::ByteSource& inner, TextEncoding encoding);
  ~DecodingAhead() override;
  DecodingSource& decoder() { return decoder_; }  // its settings, before the first read
  // DecodingSource's counts for the first `read` bytes (the thread is ended first).
  std::uint64_t replaced_before(std::uint64_t read);
  std::uint64_t broken_before(std::uint64_t read);

 protected:
  std::span<const std::uint8_t> lend_block() override;
  std::size_t read_block(std::span<std::uint8_t>) override { return 0; }
  bool seek_start() override;

 private:
  static constexpr std::size_t kChunk = std::size_t{64} << 10;
  static constexpr std::size_t kChunks = 4;  // decoded ahead of the reader, its own among them
  void run();
  void stop();

  DecodingSource decoder_;
  std::array<std::unique_ptr<std::uint8_t[]>, kChunks> chunks_;
  std::array<std::size_t, kChunks> sizes_{};
  std::uint64_t made_ = 0;      // chunks decoded
  std::uint64_t lent_ = 0;      // chunks lent to the reader; it holds the last one
  std::uint64_t released_ = 0;  // bytes of the chunks it has given back
  bool ended_ = false;          // the reader was given the end
  bool closing_ = false;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
};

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
