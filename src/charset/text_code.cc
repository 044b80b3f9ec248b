#include "charset/text_code.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "charset/cp860.h"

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
  // A reader that asks for a block has taken the one before whole.
  marks_.clear();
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
  if (encoding_ == TextEncoding::kDos || encoding_ == TextEncoding::kLatin1) {
    block_start_ += have;
    return have;
  }
  const std::size_t n = decode(into.first(have), more);
  block_start_ += n;
  return n;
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

std::size_t DecodingSource::decode(std::span<std::uint8_t> b, bool more) {
  const std::size_t n = b.size();
  std::size_t i = 0;
  while (i < n && b[i] < 0x80) ++i;  // most text is ASCII: nothing to do
  std::size_t out = i;
  while (i < n) {
    const std::uint8_t lead = b[i];
    if (lead < 0x80) {
      b[out++] = lead;
      ++i;
      continue;
    }
    if (encoding_ == TextEncoding::kCp860) {
      const char32_t c = cp860_to_unicode(lead);
      b[out] = c <= 0xFF ? static_cast<std::uint8_t>(c) : replace(out);
      ++out;
      ++i;
      continue;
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
      b[out] = replace_broken(out);
      ++out;
      ++i;
      continue;
    }
    if (more && i + extra >= n) {  // cut by the end of the block: the rest comes with the next
      carry_n_ = n - i;
      std::copy(b.begin() + static_cast<std::ptrdiff_t>(i), b.end(), carry_.begin());
      break;
    }
    // The lead and the continuation bytes that follow it make one character, or one
    // replacement when the sequence breaks off.
    std::size_t k = 1;
    for (; k <= extra && i + k < n && (b[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (b[i + k] & 0x3Fu);
    i += k;
    if (k <= extra || c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      b[out] = replace_broken(out);
      ++out;
    } else if (c > 0xFF) {
      b[out] = replace(out);
      ++out;
    } else {
      b[out++] = static_cast<std::uint8_t>(c);
    }
  }
  return out;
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
    case TextEncoding::kUtf8: {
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
      break;
    }
    case TextEncoding::kCp860:
      for (const std::uint8_t b : bytes) {
        const int c = cp860_[b];
        if (c < 0) ++replaced_;
        inner_.put(static_cast<std::uint8_t>(c < 0 ? kReplacement : c));
      }
      break;
  }
  return !inner_.failed();
}

}  // namespace conv::charset
