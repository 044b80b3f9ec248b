#include "charset/text_code.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <string>

#include "charset/cp860.h"
#include "sheet/quick_paths.h"
#include "sheet/worker_pool.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace conv::charset {

std::optional<TextEncoding> encoding_named(std::string_view name) {
  std::string n;
  for (char c : name) n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (n == "utf-8" || n == "utf8") return TextEncoding::kUtf8;
  if (n == "cp860" || n == "ibm860" || n == "860") return TextEncoding::kCp860;
  if (n == "latin1" || n == "latin-1" || n == "iso-8859-1" || n == "iso8859-1") return TextEncoding::kLatin1;
  return std::nullopt;
}

std::size_t DecodingSource::read_block(std::span<std::uint8_t> into) {
  // UTF-8 the quick way is decoded from where it lies in the buffer of the stream under it,
  // without a copy first. The first block and a character cut at the end of what was buffered
  // there go the way below.
  if (quick && sheet::kQuickPaths && encoding_ == TextEncoding::kUtf8 && started_ && carry_n_ == 0) {
    drop_marks();
    std::size_t first = 0;
    if (inner_.buffered().empty()) {  // a byte read fills the buffer under it
      const int c = inner_.get();
      if (c < 0) return 0;
      if (c < 0x80) {
        into[0] = static_cast<std::uint8_t>(c);
        first = 1;
      } else {
        carry_[0] = static_cast<std::uint8_t>(c);
        carry_n_ = 1;
      }
    }
    if (carry_n_ == 0) {
      std::size_t used = 0;
      const std::size_t n = first + decode_from(inner_.buffered(), into.subspan(first), used);
      inner_.skip(used);
      block_start_ += n;
      if (n > 0) return n;
    }
  }
  // A block that gives nothing while the source goes on (a byte order mark, or the start of a
  // character cut by the block's end, and nothing else) is not the end: the next one is read.
  for (;;) {
    // A reader that asks for a block has taken the one before whole.
    drop_marks();
    std::size_t have = carry_n_;
    std::copy_n(carry_.begin(), carry_n_, into.begin());
    carry_n_ = 0;
    have += inner_.read(into.subspan(have));
    const bool more = have == into.size();  // a source gives less only at its end
    std::size_t start = 0;
    if (!started_) {
      started_ = true;
      constexpr std::uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
      if (encoding_ == TextEncoding::kUtf8 && have >= 3 && std::equal(kMark, kMark + 3, into.begin())) start = 3;
    }
    if (start > 0) {
      std::copy(into.begin() + 3, into.begin() + static_cast<std::ptrdiff_t>(have), into.begin());
      have -= 3;
    }
    const std::size_t n = encoding_ == TextEncoding::kDos || encoding_ == TextEncoding::kLatin1
                              ? have
                              : decode(into.first(have), more);
    block_start_ += n;
    if (n > 0 || !more) return n;
  }
}

void DecodingSource::drop_marks() {
  if (!keep_marks_) {
    marks_.clear();
    return;
  }
  const auto taken = std::find_if(marks_.begin(), marks_.end(), [&](std::uint64_t m) { return (m >> 1) >= taken_; });
  marks_.erase(marks_.begin(), taken);
}

std::uint64_t DecodingSource::after(std::uint64_t read, bool broken_only) const {
  std::uint64_t n = 0;
  for (const std::uint64_t m : marks_) n += (m >> 1) >= read && (!broken_only || (m & 1) != 0) ? 1 : 0;
  return n;
}

bool DecodingSource::seek_start() {
  carry_n_ = 0;
  block_start_ = 0;
  marks_.clear();
  replaced_ = broken_ = 0;
  started_ = false;
  return inner_.rewind();
}

namespace {

#if defined(__SSE2__)
// Decodes the 16 bytes at p[i] to p[out] when every byte of 0x80 or more among them is one of
// the two-byte characters of ISO 8859-1 lying whole in them; i and out move past them. false,
// with nothing written, for any other 16, and for those with a byte of 0x80 or more while out
// is less than 32 bytes behind i. Reads up to p[i + 31]. What is stored reaches no byte not yet
// read: up to p[out + 15] for ASCII alone; otherwise words stored at most 16 bytes past the
// last byte decoded, when that is 32 bytes behind the next byte to read.
inline bool decode_chunk(std::uint8_t* p, std::size_t& i, std::size_t& out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
  unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
  if (high == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + out), v);
    i += 16, out += 16;
    return true;
  }
  if (i - out < 32) return false;
  std::uint8_t* d = p + out;
  const std::uint8_t* s = p + i;
  std::size_t j = 0, o = 0;
  do {
    const std::size_t k = static_cast<std::size_t>(std::countr_zero(high));
    const std::uint8_t lead = s[k], next = s[k + 1];
    if (k == 15 || (lead & 0xFE) != 0xC2 || (next & 0xC0) != 0x80) return false;
    high &= high - 1;  // the lead's bit
    high &= high - 1;  // and the continuation's
    // The ASCII from j up to the character (and bytes after it, written over next).
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j)));
    o += k - j;
    d[o++] = static_cast<std::uint8_t>(lead << 6 | (next & 0x3F));
    j = k + 2;
  } while (high != 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j)));
  i += 16, out += o + 16 - j;
  return true;
}
// Decodes the 32 bytes at s[i] to d[out], a buffer apart from s, when every byte of 0x80 or
// more among them is one of the two-byte characters of ISO 8859-1 lying whole in them; i and
// out move past them. false, with nothing counted, for any other 32. Thirty-two at a time,
// since most such runs of text hold a few characters: the cost of finding where they stand is
// shared by more of them. Reads up to s[i + 63], stores up to d[out + 63].
inline bool decode_chunk_apart(const std::uint8_t* s, std::uint8_t* d, std::size_t& i, std::size_t& out) {
  const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const auto store = [](std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  std::uint8_t* const to = d + out;
  const std::uint8_t* const from = s + i;
  const __m128i low = load(from), high16 = load(from + 16);
  std::uint32_t high = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) | static_cast<std::uint32_t>(_mm_movemask_epi8(high16)) << 16;
  if (high == 0) {
    store(to, low);
    store(to + 16, high16);
    i += 32, out += 32;
    return true;
  }
  std::size_t j = 0, o = 0;
  do {
    const std::size_t k = static_cast<std::size_t>(std::countr_zero(high));
    const std::uint8_t lead = from[k], next = from[k + 1];
    if (k == 31 || (lead & 0xFE) != 0xC2 || (next & 0xC0) != 0x80) return false;  // what was stored counts for nothing
    high &= high - 1;  // the lead's bit
    high &= high - 1;  // and the continuation's
    // The ASCII from j up to the character (and bytes after it, written over next).
    store(to + o, load(from + j));
    store(to + o + 16, load(from + j + 16));
    o += k - j;
    to[o++] = static_cast<std::uint8_t>(lead << 6 | (next & 0x3F));
    j = k + 2;
  } while (high != 0);
  store(to + o, load(from + j));
  store(to + o + 16, load(from + j + 16));
  i += 32, out += o + 32 - j;
  return true;
}
#else
// Moves the ASCII bytes at p[i] on to p[out] (out <= i) up to the first byte of 0x80 or more
// or to n; i and out move past them. A word is loaded whole before it is stored.
inline void move_ascii(std::uint8_t* p, std::size_t n, std::size_t& i, std::size_t& out) {
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & 0x8080808080808080ULL) != 0) break;  // the bytes before it go one by one below
    std::memcpy(p + out, &w, 8);
    i += 8, out += 8;
  }
  while (i < n && p[i] < 0x80) p[out++] = p[i++];
}
#endif

}  // namespace

std::size_t DecodingSource::decode(std::span<std::uint8_t> b, bool more) {
  if (quick && sheet::kQuickPaths && encoding_ == TextEncoding::kUtf8) return decode_quick(b, more);
  const std::size_t n = b.size();
  std::size_t i = 0;
  while (i < n && b[i] < 0x80) ++i;  // most text is ASCII: nothing to do
  std::size_t out = i;
  while (i < n) {
    if (!decode_one(b.data(), n, i, b.data(), out, more)) break;
  }
  return out;
}

std::size_t DecodingSource::decode_quick(std::span<std::uint8_t> b, bool more) {
  const std::size_t n = b.size();
  std::uint8_t* p = b.data();
  std::size_t i = 0, out = 0;
  for (;;) {
#if defined(__SSE2__)
    while (i + 32 <= n && decode_chunk(p, i, out)) {
    }
#else
    move_ascii(p, n, i, out);
#endif
    if (i >= n) break;
    if (p[i] < 0x80) {
      p[out++] = p[i++];
      continue;
    }
    // A character of ISO 8859-1 past ASCII: two bytes, C2 or C3 and one continuation byte.
    if ((p[i] & 0xFE) == 0xC2 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      p[out++] = static_cast<std::uint8_t>(p[i] << 6 | (p[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    // Through copies: i and out themselves stay out of memory, where every store of a byte
    // could change them.
    std::size_t at = i, to = out;
    const bool whole = decode_one(p, n, at, p, to, more);
    i = at, out = to;
    if (!whole) break;
  }
  return out;
}

std::size_t DecodingSource::decode_from(std::span<const std::uint8_t> raw, std::span<std::uint8_t> into, std::size_t& used) {
  const std::uint8_t* const s = raw.data();
  std::uint8_t* const d = into.data();
  const std::size_t n = raw.size(), room = into.size();
  std::size_t i = 0, out = 0;
  while (out < room) {
#if defined(__SSE2__)
    while (i + 64 <= n && out + 64 <= room && decode_chunk_apart(s, d, i, out)) {
    }
#else
    while (i + 8 <= n && out + 8 <= room) {  // ASCII a word at a time
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ULL) != 0) break;
      std::memcpy(d + out, &w, 8);
      i += 8, out += 8;
    }
#endif
    if (i >= n || out >= room) break;
    if (s[i] < 0x80) {
      d[out++] = s[i++];
      continue;
    }
    if ((s[i] & 0xFE) == 0xC2 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      d[out++] = static_cast<std::uint8_t>(s[i] << 6 | (s[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    // A character cut by the end of what is buffered goes into carry_: the stream under it
    // may go on, and if it does not, the next block finds that out.
    std::size_t at = i, to = out;
    const bool whole = decode_one(s, n, at, d, to, true);
    i = at, out = to;
    if (!whole) break;
  }
  used = i;
  return out;
}

bool DecodingSource::decode_one(const std::uint8_t* b, std::size_t n, std::size_t& i, std::uint8_t* d, std::size_t& out,
                                bool more) {
  const std::uint8_t lead = b[i];
  if (lead < 0x80) {
    d[out++] = lead;
    ++i;
    return true;
  }
  if (encoding_ == TextEncoding::kCp860) {
    const char32_t c = cp860_to_unicode(lead);
    d[out] = c <= 0xFF ? static_cast<std::uint8_t>(c) : replace(out);
    ++out;
    ++i;
    return true;
  }
  std::size_t extra = 0;
  std::uint32_t c = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, c = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, c = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, c = lead & 0x07u, least = 0x10000;
  } else {
    d[out] = replace_broken(out);
    ++out;
    ++i;
    return true;
  }
  if (more && i + extra >= n) {  // cut by the end of the block: the rest comes with the next
    carry_n_ = n - i;
    std::copy(b + i, b + n, carry_.begin());
    i = n;
    return false;
  }
  // The lead and the continuation bytes that follow it make one character, or one
  // replacement when the sequence breaks off.
  std::size_t k = 1;
  for (; k <= extra && i + k < n && (b[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (b[i + k] & 0x3Fu);
  i += k;
  if (k <= extra || c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    d[out] = replace_broken(out);
    ++out;
  } else if (c > 0xFF) {
    d[out] = replace(out);
    ++out;
  } else {
    d[out++] = static_cast<std::uint8_t>(c);
  }
  return true;
}

std::optional<TextEncoding> encoding_if_not_utf8(std::span<const std::uint8_t> head) {
  bool c1 = false, broken = false, whole = false;
  for (std::size_t i = 0; i < head.size();) {
    const std::uint8_t lead = head[i];
    c1 = c1 || (lead >= 0x80 && lead <= 0x9F);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    std::size_t k = 1;
    while (k <= extra && i + k < head.size() && (head[i + k] & 0xC0) == 0x80) ++k;
    if (extra == 0 || (k <= extra && i + k < head.size())) broken = true;
    whole = whole || (extra > 0 && k > extra);
    i += k;
  }
  if (!broken || whole) return std::nullopt;  // UTF-8 with a byte out of place is still UTF-8
  return c1 ? TextEncoding::kCp860 : TextEncoding::kLatin1;
}

EncodingSink::EncodingSink(sheet::ByteSink& inner, TextEncoding encoding) : inner_(inner), encoding_(encoding) {
  if (encoding_ == TextEncoding::kCp860) {
    for (int b = 0; b < 256; ++b) cp860_[static_cast<std::size_t>(b)] = static_cast<std::int16_t>(unicode_to_cp860(static_cast<char32_t>(b)));
  }
}

bool EncodingSink::write_block(std::span<const std::uint8_t> bytes) {
  switch (encoding_) {
    case TextEncoding::kDos:
    case TextEncoding::kLatin1:
      inner_.write(bytes);
      break;
    case TextEncoding::kUtf8:
      if (quick && sheet::kQuickPaths) {
        write_utf8_quick(bytes);
      } else {
        write_utf8(bytes);
      }
      break;
    case TextEncoding::kCp860: {
      // A part of the block at a time through the table, written on in one go.
      std::uint8_t coded[4096];
      for (std::size_t at = 0; at < bytes.size(); at += sizeof coded) {
        const std::size_t n = std::min(sizeof coded, bytes.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
          const int c = cp860_[bytes[at + i]];
          replaced_ += c < 0 ? 1 : 0;
          coded[i] = static_cast<std::uint8_t>(c < 0 ? kReplacement : c);
        }
        inner_.write(std::span<const std::uint8_t>(coded, n));
      }
      break;
    }
  }
  return !inner_.failed();
}

void EncodingSink::write_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t run = 0;  // ASCII goes out a run at a time
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) continue;
    inner_.write(bytes.subspan(run, i - run));
    inner_.put(static_cast<std::uint8_t>(0xC0 | (b >> 6)));
    inner_.put(static_cast<std::uint8_t>(0x80 | (b & 0x3F)));
    run = i + 1;
  }
  inner_.write(bytes.subspan(run));
}

void EncodingSink::write_utf8_quick(std::span<const std::uint8_t> bytes) {
  // A part of the block at a time, encoded into a buffer twice its size (no character takes
  // more than two bytes; a word stored at the end may reach 16 bytes further) and written on in
  // one go. Each step takes the ASCII before the next byte of 0x80 or more, and that byte.
  constexpr std::size_t kPart = 4096;
  std::uint8_t encoded[2 * kPart + 16];
  for (std::size_t at = 0; at < bytes.size(); at += kPart) {
    const std::uint8_t* p = bytes.data() + at;
    const std::size_t n = std::min(kPart, bytes.size() - at);
    std::size_t i = 0, o = 0;
    const auto high = [&](std::uint8_t b) {
      encoded[o] = static_cast<std::uint8_t>(0xC0 | (b >> 6));
      encoded[o + 1] = static_cast<std::uint8_t>(0x80 | (b & 0x3F));
      o += 2;
    };
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(encoded + o), v);  // right up to the first high byte
      const int mask = _mm_movemask_epi8(v);
      if (mask == 0) {
        i += 16, o += 16;
        continue;
      }
      const std::size_t k = static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
      i += k, o += k;
      high(p[i++]);
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
      while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        std::memcpy(encoded + o, &w, 8);  // right up to the first high byte
        const std::uint64_t mask = w & 0x8080808080808080ULL;
        if (mask == 0) {
          i += 8, o += 8;
          continue;
        }
        const std::size_t k = static_cast<std::size_t>(std::countr_zero(mask)) / 8;
        i += k, o += k;
        high(p[i++]);
      }
    }
#endif
    for (; i < n; ++i) {
      if (p[i] < 0x80) {
        encoded[o++] = p[i];
      } else {
        high(p[i]);
      }
    }
    inner_.write(std::span<const std::uint8_t>(encoded, o));
  }
}

DecodingAhead::DecodingAhead(sheet::ByteSource& inner, TextEncoding encoding)
    : ByteSource(Lending{}), decoder_(inner, encoding) {
  decoder_.keep_marks_ = true;
  for (auto& chunk : chunks_) chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
}

DecodingAhead::~DecodingAhead() { stop(); }

void DecodingAhead::stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::uint64_t DecodingAhead::replaced_before(std::uint64_t read) {
  stop();
  return decoder_.replaced_before(read);
}

std::uint64_t DecodingAhead::broken_before(std::uint64_t read) {
  stop();
  return decoder_.broken_before(read);
}

void DecodingAhead::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // A chunk is free once the reader has asked for the one after it.
    changed_.wait(hold, [this] { return closing_ || made_ - (lent_ == 0 ? 0 : lent_ - 1) < kChunks; });
    if (closing_) return;
    const std::size_t at = made_ % kChunks;
    decoder_.taken_ = released_;  // the reader is past every mark before this
    hold.unlock();
    const std::size_t n = decoder_.read(std::span<std::uint8_t>(chunks_[at].get(), kChunk));
    hold.lock();
    sizes_[at] = n;
    ++made_;
    changed_.notify_all();
    if (n == 0) return;  // the end, told by a chunk of nothing
  }
}

std::span<const std::uint8_t> DecodingAhead::lend_block() {
  if (!thread_.joinable() && !ended_) {
    thread_ = sheet::start_quiet_thread([this] { run(); });
    if (!thread_.joinable()) {
      // No thread to be had: the chunks are decoded here, one at a time.
      const std::size_t n = decoder_.read(std::span<std::uint8_t>(chunks_[0].get(), kChunk));
      decoder_.taken_ = released_ += n;
      return {chunks_[0].get(), n};
    }
  }
  std::unique_lock<std::mutex> hold(lock_);
  if (lent_ > 0) released_ += sizes_[(lent_ - 1) % kChunks];
  changed_.notify_all();
  changed_.wait(hold, [this] { return made_ > lent_; });
  const std::size_t at = lent_ % kChunks;
  ++lent_;
  if (sizes_[at] == 0) {
    ended_ = true;
    return {};
  }
  return {chunks_[at].get(), sizes_[at]};
}

bool DecodingAhead::seek_start() {
  stop();
  closing_ = ended_ = false;
  made_ = lent_ = 0;
  released_ = 0;
  thread_ = std::thread();
  return decoder_.rewind();
}

}  // namespace conv::charset
