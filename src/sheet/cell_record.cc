#include "sheet/cell_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sheet/text_scan.h"
#include "sheet/value_text.h"

namespace conv::sheet {

namespace {
constexpr std::uint8_t kTextTable[64] = {
    0x96, 0x86, 0x8F, 0x8E, 0x41, 0x41, 0x92, 0x80, 0x45, 0x90, 0x89, 0x45, 0x49, 0x8D, 0x49, 0x49,
    0x44, 0xA5, 0x4F, 0x95, 0x98, 0x99, 0x4F, 0x20, 0x4F, 0x55, 0x97, 0x55, 0x9A, 0x59, 0x50, 0xE1,
    0x85, 0xA0, 0x83, 0x84, 0x61, 0x61, 0x91, 0x87, 0x65, 0x82, 0x88, 0x65, 0x69, 0xA1, 0x69, 0x69,
    0xEB, 0xA4, 0x6F, 0xA2, 0x93, 0x94, 0x6F, 0x20, 0x6F, 0x75, 0xA3, 0x75, 0x81, 0x79, 0x70, 0x79,
};
constexpr unsigned kDigits = 18;
constexpr int kExponentLimit = 100000;  // far past what the exponent byte can hold
}  // namespace

bool LER_CEL2(ByteSource& in, Work& w, bool translate) {
  const int kind = in.get();
  const int size = in.get();
  w[kKindByte] = static_cast<std::uint8_t>(size < 0 ? 0 : kind);
  w[kSizeByte] = static_cast<std::uint8_t>(size < 0 ? 0 : size);
  // Read over the last record. After a text cell, 16 zero bytes end a text that fills its
  // record, and what lies past them is left as it was; after any other record everything past
  // what was read is zero, as readers of formula code may go on to the end of WORK (see the
  // file's header).
  const std::size_t length = std::max<std::size_t>(record_length(w), 2);
  const std::size_t got = 2 + in.read(std::span<std::uint8_t>(w.data() + 2, length - 2));
  static_assert(kMaxRecord + kClearedAfterText <= kWorkSize && kValueArea + kValueLength <= kClearedAfterText);
  std::memset(w.data() + got, 0, (w[kKindByte] & kKindMask) == kText ? kClearedAfterText : kWorkSize - got);
  if (size < 0 || got < length) return false;
  if (translate && (w[kKindByte] & kKindMask) == kText) CNVGRF(w.data() + kFormatByte, kWorkSize - kFormatByte);
  return true;
}

namespace {
constexpr std::array<std::uint8_t, 256> menu_letters() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = b >= 0xC0 ? kTextTable[b - 0xC0] : static_cast<std::uint8_t>(b);
  return t;
}
}  // namespace

constinit const std::array<std::uint8_t, 256> kMenuLetter = menu_letters();

void CNVGRF(std::uint8_t* text, std::size_t limit) {
  const std::size_t n = text_length(text, limit);
  // Most texts have no letter to change: a quick look first, eight bytes at a time (a byte of
  // C0 or more has both high bits set); then every byte through the table, with no branch.
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, text + i, 8);
    high |= eight & eight << 1;
  }
  for (; i < n; ++i) high |= text[i] & text[i] << 1;
  if ((high & 0x8080808080808080u) == 0) return;
  for (std::size_t k = 0; k < n; ++k) text[k] = kMenuLetter[text[k]];
}

std::size_t QUE_TAM(const std::uint8_t* code, std::size_t limit) {
  // From one FF to the next, sixteen bytes looked at at once, up to one followed by another.
  for (std::size_t i = 0; i + 1 < limit;) {
    const std::size_t at = i + find_byte(code + i, limit - 1 - i, 0xFF);
    if (at + 1 >= limit) break;
    if (code[at + 1] == 0xFF) return at + 2;
    i = at + 1;
  }
  return limit;
}

std::size_t TEX_CEL2(std::string_view text, std::uint8_t* dest) {
  const std::size_t n = std::min(text.size(), kMaxText);
  dest[0] = kPlainPrefix;
  copy_bytes(dest + 1, text.data(), n);
  dest[1 + n] = 0;
  return n;
}

std::size_t EXP_CEL2(std::string_view text, std::uint8_t* dest) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (1 + text.size() + (negative ? 1 : 0) + 2 > kMaxCode) return 0;
  std::size_t at = 0;
  dest[at++] = kNumberOperand;
  copy_bytes(dest + at, text.data(), text.size());
  at += text.size();
  if (negative) dest[at++] = kNegativeConstant;
  dest[at++] = 0xFF;
  dest[at++] = 0xFF;
  return at;
}

void ascbcd_exact(std::string_view text, std::uint8_t* dest) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && *p == '+') ++p;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  // The digits as written: the integer part [p, q), then the fraction part [f, g).
  const char* q = p;
  while (q < end && *q != '.' && *q != 'e' && *q != 'E') ++q;
  const char* f = q;
  if (f < end && *f == '.') ++f;
  const char* g = f;
  while (g < end && *g != 'e' && *g != 'E') ++g;
  long n = std::min<long>(q - p, kExponentLimit);
  if (g < end) {  // e or E
    const char* e_at = g + 1;
    bool minus = false;
    if (e_at < end && (*e_at == '+' || *e_at == '-')) minus = *e_at++ == '-';
    long e = 0;
    for (; e_at < end && *e_at >= '0' && *e_at <= '9'; ++e_at) {
      if (e < kExponentLimit) e = e * 10 + (*e_at - '0');
    }
    n += minus ? -e : e;
  }
  const long written = (q - p) + (g - f);
  // Leading zeros are kept as written, unless they would push significant digits past the
  // 18th or the exponent past its largest: then they go, and the exponent with them.
  long skip = 0;
  if (written > static_cast<long>(kDigits) || n + 64 > 127) {
    long zeros = 0;
    for (const char* c = p; c < q && *c == '0'; ++c) ++zeros;
    if (zeros == q - p) {
      for (const char* c = f; c < g && *c == '0'; ++c) ++zeros;
    }
    if (zeros < written) {
      skip = zeros;
      n -= zeros;
    }
  }
  // The digits gather in two registers, the first 16 and the last 2, each new one in the
  // lowest half-byte; stored once at the end, the first digit highest.
  unsigned stored = 0;
  std::uint64_t first16 = 0;
  unsigned last2 = 0;
  const auto take = [&](const char* from, const char* to) {
    if (skip > 0) {
      const long passed = std::min<long>(skip, to - from);
      from += passed;
      skip -= passed;
    }
    for (const char* c = from; c < to && stored < kDigits; ++c, ++stored) {
      const auto d = static_cast<unsigned>((*c - '0') & 0x0F);
      if (stored < 16) {
        first16 = first16 << 4 | d;
      } else {
        last2 = last2 << 4 | d;
      }
    }
  };
  take(p, q);
  take(f, g);
  if (stored > 0 && stored < 16) first16 <<= 4 * (16 - stored);  // no digit: all stay zero
  if (stored < kDigits && stored >= 16) last2 <<= 4 * (kDigits - stored);
  for (int k = 0; k < 8; ++k) dest[1 + k] = static_cast<std::uint8_t>(first16 >> (56 - 8 * k));
  dest[9] = static_cast<std::uint8_t>(last2);
  long exponent = n + 64;
  if (exponent < 0) {  // below what the exponent byte holds: no number text comes here
    std::memset(dest, 0, kValueLength);
    dest[0] = 0x41;
    return;
  }
  if (exponent > 127) exponent = 127;
  dest[0] = static_cast<std::uint8_t>(exponent | (negative ? 0x80 : 0));
}

namespace {

// A text read once for both the number test and the packed decimal.
struct NumberForm {
  bool plain = false;  // [+-] digits [. digits] [e|E [+-] digits], and nothing else
  bool negative = false;
  bool significant = false;  // a digit other than 0
  long integer = 0;          // digits before the point
  long written = 0;          // digits before and after it
  long leading_zeros = 0;    // digits before the first significant one
  long exponent = 0;         // with its sign; its digits stop growing it at kExponentLimit
  std::uint64_t first16 = 0;  // the first 16 digits as written, each new one lowest
  unsigned last2 = 0;         // the 17th and 18th
};

// Sixteen digits, the first in the highest four bits of `first16`, as the eight bytes of a
// packed decimal that follow its exponent byte.
[[gnu::always_inline]] inline void put_digits16(std::uint8_t* dest, std::uint64_t first16) {
  if constexpr (std::endian::native == std::endian::little) first16 = __builtin_bswap64(first16);
  std::memcpy(dest, &first16, 8);
}

// The exponent that follows the number's digits, if any, into r.exponent. false for an "e"
// without digits, when the text is no number.
[[gnu::always_inline]] inline bool read_exponent(const char*& p, const char* end, NumberForm& r) {
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool minus = false;
    if (p < end && (*p == '+' || *p == '-')) minus = *p++ == '-';
    const char* const from = p;
    long e = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (e < kExponentLimit) e = e * 10 + (*p - '0');
    }
    if (p == from) return false;
    r.exponent = minus ? -e : e;
  }
  return true;
}

NumberForm any_number_form(std::string_view text) {
  NumberForm r;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p < end && (*p == '+' || *p == '-')) r.negative = *p++ == '-';
  unsigned long stored = 0;
  const auto digits = [&] {
    for (; p < end; ++p) {
      const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (d > 9) break;
      r.significant |= d != 0;
      r.leading_zeros += r.significant ? 0 : 1;
      if (stored < 16) {
        r.first16 = r.first16 << 4 | d;
      } else if (stored < kDigits) {
        r.last2 = r.last2 << 4 | d;
      }
      ++stored;
    }
  };
  digits();
  r.integer = static_cast<long>(stored);
  if (p < end && *p == '.') {
    ++p;
    digits();
  }
  r.written = static_cast<long>(stored);
  if (!read_exponent(p, end, r)) return r;
  r.plain = p == end;
  return r;
}

// Every digit at most once: a text of at most 16 digits keeps them all in first16, and its
// leading zeros are those of the packed digits. A text with more is read by any_number_form.
[[gnu::always_inline]] inline NumberForm number_form(std::string_view text) {
  NumberForm r;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p < end && (*p == '+' || *p == '-')) r.negative = *p++ == '-';
  std::uint64_t packed = 0;
  const char* const first = p;
  for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9; ++p) {
    packed = packed << 4 | d;
  }
  r.integer = p - first;
  long written = r.integer;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9; ++p) {
      packed = packed << 4 | d;
    }
    written += p - fraction;
  }
  if (written > 16) return any_number_form(text);
  r.written = written;
  r.first16 = packed;
  r.significant = packed != 0;
  // The packed digits fill the lowest 4 x written bits.
  r.leading_zeros = r.significant ? std::countl_zero(packed) / 4 - (16 - written) : written;
  if (!read_exponent(p, end, r)) return r;
  r.plain = p == end;
  return r;
}

// is_number_text of the text read into `r`.
[[gnu::always_inline]] inline bool is_number(const NumberForm& r) {
  if (!r.plain || r.written == 0) return false;
  if (!r.significant) return true;
  const long s = r.integer + r.exponent - r.leading_zeros;
  return s >= -63 && s <= 63;
}

// The packed decimal of the text read into `r`, when it has at most 18 digits and its exponent
// byte needs no cut: then ascbcd_exact drops no zero and keeps every digit as written. false
// (nothing written) otherwise.
[[gnu::always_inline]] inline bool pack(const NumberForm& r, std::uint8_t* dest) {
  if (!r.plain || r.written > static_cast<long>(kDigits)) return false;
  const long exponent = r.integer + r.exponent + 64;
  if (exponent < 0 || exponent > 127) return false;
  const auto stored = static_cast<unsigned>(r.written);
  std::uint64_t first16 = r.first16;
  unsigned last2 = r.last2;
  if (stored == 0) {
    first16 = 0;
  } else if (stored < 16) {
    first16 <<= 4 * (16 - stored);
  } else if (stored < kDigits) {
    last2 <<= 4 * (kDigits - stored);
  }
  dest[0] = static_cast<std::uint8_t>(exponent | (r.negative ? 0x80 : 0));
  put_digits16(dest + 1, first16);
  dest[9] = static_cast<std::uint8_t>(last2);
  return true;
}

}  // namespace

void ASCBCD(std::string_view text, std::uint8_t* dest) {
  if (!pack(number_form(text), dest)) ascbcd_exact(text, dest);
}

namespace {
// Zero from the start up to the whole record of `used` bytes: what lies beyond is never written.
void clear_record(Work& w, std::size_t used) {
  const std::size_t units = (std::min(kWorkSize, used) + 15) / 16;
  // Most cells are a few units of 16 bytes: one store each, spelled out, for a compiler turns
  // a loop of them into a string instruction that costs more than the rest of the cell.
  static constexpr std::uint8_t kZeros[16] = {};
  std::uint8_t* const p = w.data();
  switch (units) {
    case 6: std::memcpy(p + 80, kZeros, 16); [[fallthrough]];
    case 5: std::memcpy(p + 64, kZeros, 16); [[fallthrough]];
    case 4: std::memcpy(p + 48, kZeros, 16); [[fallthrough]];
    case 3: std::memcpy(p + 32, kZeros, 16); [[fallthrough]];
    case 2: std::memcpy(p + 16, kZeros, 16); [[fallthrough]];
    case 1: std::memcpy(p, kZeros, 16); [[fallthrough]];
    case 0: break;
    default: std::memset(p, 0, std::min(kWorkSize, units * 16));
  }
}
}  // namespace

bool is_number_text(std::string_view f) {
  std::size_t i = 0;
  std::size_t leading_zeros = 0;  // before the first significant digit
  bool significant = false;
  const auto digits = [&] {
    const std::size_t from = i;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
      if (f[i] != '0') significant = true;
      if (!significant) ++leading_zeros;
    }
    return i - from;
  };
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
  const std::size_t integer = digits();
  std::size_t mantissa = integer;
  if (i < f.size() && f[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  long exponent = 0;
  if (i < f.size() && (f[i] == 'e' || f[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) minus = f[i++] == '-';
    const std::size_t from = i;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
      if (exponent < kExponentLimit) exponent = exponent * 10 + (f[i] - '0');
    }
    if (i == from) return false;
    if (minus) exponent = -exponent;
  }
  if (i != f.size()) return false;
  if (!significant) return true;  // zero
  // The value is 0.d... x 10^s with d its first significant digit; a packed decimal holds s
  // from -63 to +63, so magnitudes from 10^-64 up to below 10^63.
  const long s = static_cast<long>(integer) + exponent - static_cast<long>(leading_zeros);
  return s >= -63 && s <= 63;
}

void build_number_cell(Work& w, std::string_view text) {
  clear_record(w, kCodeArea + std::min(text.size() + 4, kMaxCode));
  w[kKindByte] = kNumber;
  w[kFormatByte] = 0;
  ASCBCD(text, w.data() + kValueArea);
  std::size_t code = EXP_CEL2(text, w.data() + kCodeArea);
  if (code == 0) {
    char shorter[kNumberTextSize];
    const std::size_t n = EXP_VAL(shorter, w.data() + kValueArea);
    code = EXP_CEL2(std::string_view(shorter, n), w.data() + kCodeArea);
  }
  set_size(w, kCodeArea + code);
}

namespace {
// build_number_cell_if_number for the plainest number texts: an optional sign, then at most 16
// digits with at most one point, and nothing else. Such a text is always a number (its value
// lies between 10^-17 and 10^16), whose digits are packed as written, the exponent byte 64 plus
// the digits before the point. false, with nothing written, for any other text.
[[gnu::always_inline]] inline bool build_plain_number_cell(Work& w, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = *p == '-';
  const std::size_t sign = negative || *p == '+' ? 1 : 0;
  p += sign;
  const char* const first = p;
  std::uint64_t packed = 0;
  for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9; ++p) packed = packed << 4 | d;
  const auto integer = static_cast<unsigned>(p - first);
  unsigned written = integer;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9; ++p) packed = packed << 4 | d;
    written += static_cast<unsigned>(p - fraction);
  }
  if (p != end || written == 0 || written > 16) return false;
  const std::size_t digits = text.size() - sign;
  const std::size_t code = 1 + digits + (negative ? 1 : 0) + 2;
  clear_record(w, kCodeArea + code);
  w[kValueArea] = static_cast<std::uint8_t>((64 + integer) | (negative ? 0x80 : 0));
  put_digits16(w.data() + kValueArea + 1, packed << 4 * (16 - written));
  std::uint8_t* const c = w.data() + kCodeArea;
  c[0] = kNumberOperand;
  copy_bytes(c + 1, text.data() + sign, digits);
  std::size_t at = 1 + digits;
  if (negative) c[at++] = kNegativeConstant;
  c[at] = 0xFF;
  c[at + 1] = 0xFF;
  set_size(w, kCodeArea + code);
  return true;
}
}  // namespace

bool build_number_cell_if_number(Work& w, std::string_view text) {
  // Up to this length the code area always holds the text's own code.
  constexpr std::size_t kShortText = 64;
  if (text.empty()) return false;
  if (text.size() <= 18 && build_plain_number_cell(w, text)) return true;
  if (text.size() > kShortText) {
    if (!is_number_text(text)) return false;
    build_number_cell(w, text);
    return true;
  }
  const NumberForm r = number_form(text);
  if (!is_number(r)) return false;
  clear_record(w, kCodeArea + text.size() + 4);
  w[kKindByte] = kNumber;
  w[kFormatByte] = 0;
  if (!pack(r, w.data() + kValueArea)) ascbcd_exact(text, w.data() + kValueArea);
  // The constant's code, as EXP_CEL2 writes it: the text without its sign.
  const std::size_t sign = text.front() == '-' || text.front() == '+' ? 1 : 0;
  std::uint8_t* const code = w.data() + kCodeArea;
  code[0] = kNumberOperand;
  copy_bytes(code + 1, text.data() + sign, text.size() - sign);
  std::size_t at = 1 + text.size() - sign;
  if (r.negative) code[at++] = kNegativeConstant;
  code[at] = 0xFF;
  code[at + 1] = 0xFF;
  set_size(w, kCodeArea + at + 2);
  return true;
}

void build_text_cell(Work& w, std::string_view text) {
  // The record's bytes are written once each: its last unit of 16 cleared first, then the
  // front, the text and its NUL over it; what the record holds past the NUL lies in that unit.
  const std::size_t n = std::min(text.size(), kMaxText);
  const std::size_t units = (7 + n + 15) / 16 * 16;
  static constexpr std::uint8_t kZeros[16] = {};
  std::memcpy(w.data() + units - 16, kZeros, 16);
  const std::uint8_t front[kValueArea] = {kText, 0, 0, 0, 0, kPlainPrefix};
  std::memcpy(w.data(), front, kValueArea);
  set_size(w, 7 + n);
  copy_bytes(w.data() + kValueArea, text.data(), n);
  w[kValueArea + n] = 0;
}

}  // namespace conv::sheet
