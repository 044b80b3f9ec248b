#include "session/text_code.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "session/console_cp860.h"

namespace conv::session {

std::optional<TextEncoding> encoding_named(std::string_view name) {
  std::string n;
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char c : name) n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (n == "utf-8" || n == "utf8") return TextEncoding::kUtf8;
  if (n == "cp860" || n == "ibm860" || n == "860") return TextEncoding::kCp860;
  if (n == "latin1" || n == "latin-1" || n == "iso-8859-1" || n == "iso8859-1") return TextEncoding::kLatin1;
  return std::nullopt;
}

std::size_t DecodingSource::read_block(std::span<std::uint8_t> into) {
  std::size_t n = 0;
  while (n < into.size()) {
    const int c = next();
    if (c < 0) break;
    into[n++] = static_cast<std::uint8_t>(c);
  }
  return n;
}

bool DecodingSource::seek_start() {
  pending_ = -1;
  started_ = false;
  return inner_.rewind();
}

int DecodingSource::next() {
  for (;;) {
    int b = pending_;
    if (b >= 0) {
      pending_ = -1;
    } else {
      b = inner_.get();
    }
    const bool first = !started_;
    started_ = true;
    if (b < 0x80) return b;  // ASCII, or -1 at the end
    switch (encoding_) {
      case TextEncoding::kDos:
      case TextEncoding::kLatin1:
        return b;
      case TextEncoding::kCp860: {
        const char32_t c = cp860_to_unicode(static_cast<unsigned char>(b));
        return c <= 0xFF ? static_cast<int>(c) : replace();
      }
      case TextEncoding::kUtf8: {
        const int c = next_utf8(b);
        if (c == 0xFEFF && first) continue;  // the byte order mark
        return c <= 0xFF ? c : replace();
      }
    }
    return b;
  }
}

// The character that `lead` starts; more than 0xFF for any that has no byte of its own.
int DecodingSource::next_utf8(int lead) {
  int extra = 0;
  int c = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return 0x110000;
  }
  for (int i = 0; i < extra; ++i) {
    const int b = inner_.get();
    if (b < 0) return 0x110000;
    if ((b & 0xC0) != 0x80) {
      pending_ = b;  // starts the next character
      return 0x110000;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0x110000;
  return c;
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
      for (const std::uint8_t b : bytes) {
        if (b < 0x80) {
          inner_.put(b);
        } else {
          inner_.put(static_cast<std::uint8_t>(0xC0 | (b >> 6)));
          inner_.put(static_cast<std::uint8_t>(0x80 | (b & 0x3F)));
        }
      }
      break;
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

}  // namespace conv::session
