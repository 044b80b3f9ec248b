#include "sheet/cell_record.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "sheet/number_cell_parts.h"
#include "sheet/quick_paths.h"
#include "sheet/text_scan.h"
#include "sheet/value_text.h"

namespace conv::sheet {

using number_parts::clear_record;
using number_parts::kDigits;
using number_parts::kExponentLimit;

namespace {
constexpr std::uint8_t kTextTable[64] = {
    0x96, 0x86, 0x8F, 0x8E, 0x41, 0x41, 0x92, 0x80, 0x45, 0x90, 0x89, 0x45, 0x49, 0x8D, 0x49, 0x49,
    0x44, 0xA5, 0x4F, 0x95, 0x98, 0x99, 0x4F, 0x20, 0x4F, 0x55, 0x97, 0x55, 0x9A, 0x59, 0x50, 0xE1,
    0x85, 0xA0, 0x83, 0x84, 0x61, 0x61, 0x91, 0x87, 0x65, 0x82, 0x88, 0x65, 0x69, 0xA1, 0x69, 0x69,
    0xEB, 0xA4, 0x6F, 0xA2, 0x93, 0x94, 0x6F, 0x20, 0x6F, 0x75, 0xA3, 0x75, 0x81, 0x79, 0x70, 0x79,
};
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
  // The table leaves every other byte as it is, so the look changes nothing but the time
  // (bench/asv_bench.cc native_to_asv/texts).
  if (kQuickPaths) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, text + i, 8);
      high |= eight & eight << 1;
    }
    for (; i < n; ++i) high |= text[i] & text[i] << 1;
    if ((high & 0x8080808080808080u) == 0) return;
  }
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
enum class NumberText { kNone, kNumber, kOutOfRange };
NumberText number_text(std::string_view f);
}  // namespace

bool is_number_text(std::string_view f) { return number_text(f) == NumberText::kNumber; }
bool is_number_out_of_range(std::string_view f) { return number_text(f) == NumberText::kOutOfRange; }

namespace {
NumberText number_text(std::string_view f) {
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
  if (mantissa == 0) return NumberText::kNone;
  long exponent = 0;
  if (i < f.size() && (f[i] == 'e' || f[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) minus = f[i++] == '-';
    const std::size_t from = i;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
      if (exponent < kExponentLimit) exponent = exponent * 10 + (f[i] - '0');
    }
    if (i == from) return NumberText::kNone;
    if (minus) exponent = -exponent;
  }
  if (i != f.size()) return NumberText::kNone;
  if (!significant) return NumberText::kNumber;  // zero
  // The value is 0.d... x 10^s with d its first significant digit; a packed decimal holds s
  // from -63 to +63, so magnitudes from 10^-64 up to below 10^63.
  const long s = static_cast<long>(integer) + exponent - static_cast<long>(leading_zeros);
  return s >= -63 && s <= 63 ? NumberText::kNumber : NumberText::kOutOfRange;
}
}  // namespace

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

bool build_compiled_number_cell_if_number(Work& w, std::string_view text) {
  const number_parts::NumberCell form = number_parts::build_number_cell_form(w, text);
  if (form == number_parts::NumberCell::kNotNumber) return false;
  const std::size_t sign = text.front() == '+' || text.front() == '-' ? 1 : 0;
  // Digits with at most one point: the code is the text's own unless the point comes first or
  // last, which this finds without a search.
  if (form == number_parts::NumberCell::kPlain && text[sign] != '.' && text.back() != '.') return true;
  const std::string_view digits = text.substr(sign);
  const std::size_t point = digits.find('.');
  if (point == std::string_view::npos) return true;
  const bool leading = point == 0;
  const bool bare = point + 1 == digits.size() || digits[point + 1] == 'e' || digits[point + 1] == 'E';
  std::uint8_t* const code = w.data() + kCodeArea;
  // Only the text's own code is written again (a text too long has its value's code); the
  // value stays as the text gave it.
  if ((!leading && !bare) || code[0] != kNumberOperand || digits.size() + 5 > kMaxCode ||
      std::memcmp(code + 1, digits.data(), digits.size()) != 0) {
    return true;
  }
  std::size_t at = 1;
  if (leading) code[at++] = '0';
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i == point && bare) continue;
    code[at++] = static_cast<std::uint8_t>(digits[i]);
  }
  if (text.front() == '-') code[at++] = kNegativeConstant;
  code[at++] = 0xFF;
  code[at++] = 0xFF;
  // Past the code, zeros up to the end of its last unit, as the record is built.
  const std::size_t used = kCodeArea + at;
  std::memset(w.data() + used, 0, (used + 15) / 16 * 16 - used);
  set_size(w, used);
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
