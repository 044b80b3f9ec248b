// The quick readers of number texts: ASCBCD for the texts of the usual form, and
// build_number_cell_if_number, which reads a text once both to test it and to build its cell.
// Each must give what its general path in cell_record.cc gives (ascbcd_exact; is_number_text,
// then build_number_cell), as tests/sheet/cell_record_test.cc checks for every form of text.
// Gain: bench/asv_bench.cc asv_to_native/numbers against a build with SLVCONV_REFERENCE_PATHS.
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sheet/cell_record.h"
#include "sheet/number_cell_parts.h"
#include "sheet/quick_paths.h"

namespace conv::sheet {

using number_parts::clear_record;
using number_parts::kDigits;
using number_parts::kExponentLimit;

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
  if (!kQuickPaths || !pack(number_form(text), dest)) ascbcd_exact(text, dest);
}

namespace {

// The constant's code, as EXP_CEL2 writes it: the number operand, the `n` bytes of the text after
// its sign, the sign's own item for a negative number and the end mark; then the record's size.
[[gnu::always_inline]] inline void put_constant_code(Work& w, const char* body, std::size_t n, bool negative) {
  std::uint8_t* const code = w.data() + kCodeArea;
  code[0] = kNumberOperand;
  copy_bytes(code + 1, body, n);
  std::size_t at = 1 + n;
  if (negative) code[at++] = kNegativeConstant;
  code[at] = 0xFF;
  code[at + 1] = 0xFF;
  set_size(w, kCodeArea + at + 2);
}

#if defined(__SSE2__)
// The n bytes (at most 16) from `body` in the lowest lanes of a vector, the lanes past them 0,
// built in registers from loads of those bytes only. (Two stores into a buffer read back at
// once as one 16-byte word would stall the load until both stores had gone through.)
[[gnu::always_inline]] inline __m128i load_body16(const char* body, unsigned n) {
  std::uint64_t low = 0, high = 0;
  if (n >= 8) {
    std::uint64_t tail;
    std::memcpy(&low, body, 8);
    std::memcpy(&tail, body + n - 8, 8);
    if (n > 8) high = tail >> (8 * (16 - n));  // bytes 8 to n - 1
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, body, 4);
    std::memcpy(&tail, body + n - 4, 4);
    low = head | static_cast<std::uint64_t>(tail) >> (8 * (8 - n)) << 32;  // bytes 4 to n - 1 above the first four
  } else {
    for (unsigned i = 0; i < n; ++i) low |= static_cast<std::uint64_t>(static_cast<unsigned char>(body[i])) << (8 * i);
  }
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// The digits of a plain body in the lowest n lanes of `v` (digits with at most one point; the
// lanes past them 0) packed two a byte, the first in the high half, as the eight bytes after a
// packed decimal's exponent byte; where the point stands (n when there is none) and how many
// digits there are. false when the body holds anything else or no digit.
[[gnu::always_inline]] inline bool pack_body16(__m128i v, unsigned n, std::uint8_t* packed8, unsigned& integer,
                                               unsigned& written) {
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const unsigned lanes = (1u << n) - 1;
  const unsigned digit = static_cast<unsigned>(_mm_movemask_epi8(is_digit)) & lanes;
  const unsigned point = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')))) & lanes;
  if ((digit | point) != lanes || (point & (point - 1)) != 0 || digit == 0) return false;
  integer = point != 0 ? static_cast<unsigned>(std::countr_zero(point)) : n;
  written = n - (point != 0 ? 1 : 0);
  // The digits moved over the point: lane i takes lane i + 1 from the point on.
  const __m128i digits = _mm_and_si128(d, is_digit);
  const __m128i after = _mm_cmpgt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                       _mm_set1_epi8(static_cast<char>(integer - 1)));
  const __m128i moved = _mm_or_si128(_mm_andnot_si128(after, digits), _mm_and_si128(after, _mm_srli_si128(digits, 1)));
  // Lanes 2j and 2j + 1 into byte j: the first in the high half.
  const __m128i pairs = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(moved, 4), _mm_set1_epi16(0x00F0)), _mm_srli_epi16(moved, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(packed8), _mm_packus_epi16(pairs, pairs));
  return true;
}

// build_number_cell_form for a number written with an exponent: after its sign, a plain body
// of `mantissa` bytes (1 to 16: digits with at most one point) from `body`, "e" or "E", then an
// optional sign and digits. `v`: the body's bytes as load_body16 gives them, whose digits are
// packed at once (pack_body16). The cell is the one that the reading of any form (number_form,
// then pack) gives. false, with nothing written, for any other text, and for those whose value
// lies past what the exponent byte holds as written: the reading of any form sees to them.
[[gnu::noinline]] bool build_exponent_number_cell(Work& w, std::string_view text, const char* body, unsigned mantissa,
                                                  __m128i v, bool negative) {
  std::uint8_t packed8[8];
  unsigned integer = 0, written = 0;
  if (!pack_body16(v, mantissa, packed8, integer, written)) return false;
  // The exponent as read_exponent reads it: its digits, which must end the text.
  const char* p = body + mantissa + 1;
  const char* const end = text.data() + text.size();
  bool minus = false;
  if (p < end && (*p == '+' || *p == '-')) minus = *p++ == '-';
  if (p == end) return false;
  long exponent = 0;
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    if (exponent < kExponentLimit) exponent = exponent * 10 + digit;
  }
  if (minus) exponent = -exponent;
  std::uint64_t digits;
  std::memcpy(&digits, packed8, 8);
  if constexpr (std::endian::native == std::endian::little) digits = __builtin_bswap64(digits);
  // is_number: a value of zero always, any other within 10^-63 to 10^63 ...
  if (digits != 0) {
    const long leading_zeros = std::countl_zero(digits) / 4;
    const long magnitude = static_cast<long>(integer) + exponent - leading_zeros;
    if (magnitude < -63 || magnitude > 63) return false;
  }
  // ... and pack: the exponent byte of the digits as written.
  const long exponent_byte = static_cast<long>(integer) + exponent + 64;
  if (exponent_byte < 0 || exponent_byte > 127) return false;
  clear_record(w, kCodeArea + text.size() + 4);
  w[kKindByte] = kNumber;
  w[kFormatByte] = 0;
  w[kValueArea] = static_cast<std::uint8_t>(exponent_byte | (negative ? 0x80 : 0));
  std::memcpy(w.data() + kValueArea + 1, packed8, 8);
  w[kValueArea + 9] = 0;
  put_constant_code(w, body, static_cast<std::size_t>(end - body), negative);
  return true;
}

// build_exponent_number_cell for the n bytes after the sign (at most 16, `v` as load_body16
// gives them) whose plain reading failed: the body before the first "e" or "E" among them.
[[gnu::always_inline]] inline bool build_short_exponent_number_cell(Work& w, std::string_view text, __m128i v, unsigned n,
                                                                    bool negative) {
  const unsigned e = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('e')))) &
                     ((1u << n) - 1);
  if (e == 0) return false;
  const auto mantissa = static_cast<unsigned>(std::countr_zero(e));
  if (mantissa == 0) return false;
  // The lanes from the "e" on cleared, as past a plain body.
  const __m128i before = _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                        _mm_set1_epi8(static_cast<char>(mantissa)));
  return build_exponent_number_cell(w, text, text.data() + (text.size() - n), mantissa, _mm_and_si128(v, before), negative);
}

// build_exponent_number_cell for a longer text (more than 16 bytes after its sign, at most
// kLongExponentText) whose "e" or "E" stands among its last bytes, after a body of at most 16.
constexpr std::size_t kLongExponentText = 32;
[[gnu::always_inline]] inline bool build_long_exponent_number_cell(Work& w, std::string_view text) {
  const bool negative = text.front() == '-';
  const std::size_t sign = negative || text.front() == '+' ? 1 : 0;
  if (text.size() - sign <= 16) return false;
  // The mark is the last "e" before the exponent's sign and digits, which are few.
  std::size_t k = text.size() - 1;
  for (const std::size_t stop = std::max(sign + 1, text.size() - std::min<std::size_t>(text.size(), 8)); k > stop; --k) {
    if ((text[k] | 0x20) == 'e') break;
  }
  const std::size_t mantissa = k - sign;
  if ((text[k] | 0x20) != 'e' || mantissa == 0 || mantissa > 16) return false;
  const char* const body = text.data() + sign;
  return build_exponent_number_cell(w, text, body, static_cast<unsigned>(mantissa),
                                    load_body16(body, static_cast<unsigned>(mantissa)), negative);
}
#endif

// build_number_cell_if_number for the plainest number texts: an optional sign, then at most 16
// digits with at most one point, and nothing else. Such a text is always a number (its value
// lies between 10^-17 and 10^16), whose digits are packed as written, the exponent byte 64 plus
// the digits before the point: kPlain. kNotNumber, with nothing written, for any other text;
// but with SSE2, whose body of at most 16 bytes is read at once (a longer one as the portable
// twin reads every one), kOther for one with an exponent built from the same look at its bytes
// (build_exponent_number_cell).
constexpr std::size_t kPlainText = 18;
using number_parts::NumberCell;
[[gnu::always_inline]] inline NumberCell build_plain_number_cell(Work& w, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = *p == '-';
  const std::size_t sign = negative || *p == '+' ? 1 : 0;
  p += sign;
#if defined(__SSE2__)
  if (text.size() - sign <= 16) {
    std::uint8_t packed8[8];
    unsigned integer = 0, written = 0;
    const auto n = static_cast<unsigned>(text.size() - sign);
    const __m128i v = load_body16(p, n);
    if (!pack_body16(v, n, packed8, integer, written)) {
      return build_short_exponent_number_cell(w, text, v, n, negative) ? NumberCell::kOther : NumberCell::kNotNumber;
    }
    const std::size_t code = 1 + n + (negative ? 1 : 0) + 2;
    clear_record(w, kCodeArea + code);
    w[kValueArea] = static_cast<std::uint8_t>((64 + integer) | (negative ? 0x80 : 0));
    std::memcpy(w.data() + kValueArea + 1, packed8, 8);
    put_constant_code(w, p, n, negative);
    return NumberCell::kPlain;
  }
#endif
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
  if (p != end || written == 0 || written > 16) return NumberCell::kNotNumber;
  const std::size_t digits = text.size() - sign;
  const std::size_t code = 1 + digits + (negative ? 1 : 0) + 2;
  clear_record(w, kCodeArea + code);
  w[kValueArea] = static_cast<std::uint8_t>((64 + integer) | (negative ? 0x80 : 0));
  put_digits16(w.data() + kValueArea + 1, packed << 4 * (16 - written));
  put_constant_code(w, text.data() + sign, digits, negative);
  return NumberCell::kPlain;
}

}  // namespace

bool build_number_cell_if_number(Work& w, std::string_view text) {
  return number_parts::build_number_cell_form(w, text) != number_parts::NumberCell::kNotNumber;
}

number_parts::NumberCell number_parts::build_number_cell_form(Work& w, std::string_view text) {
  if (!kQuickPaths) {
    if (!is_number_text(text)) return NumberCell::kNotNumber;
    build_number_cell(w, text);
    return NumberCell::kOther;
  }
  // Up to this length the code area always holds the text's own code.
  constexpr std::size_t kShortText = 64;
  if (text.empty()) return NumberCell::kNotNumber;
#if defined(__SSE2__)
  if (text.size() > 16 && text.size() <= kLongExponentText && build_long_exponent_number_cell(w, text)) return NumberCell::kOther;
#endif
  if (text.size() <= kPlainText) {
    // A plain number, or with SSE2 one with an exponent that the same look at its bytes finds.
    const NumberCell form = build_plain_number_cell(w, text);
    if (form != NumberCell::kNotNumber) return form;
  }
  if (text.size() > kShortText) {
    if (!is_number_text(text)) return NumberCell::kNotNumber;
    build_number_cell(w, text);
    return NumberCell::kOther;
  }
  const NumberForm r = number_form(text);
  if (!is_number(r)) return NumberCell::kNotNumber;
  clear_record(w, kCodeArea + text.size() + 4);
  w[kKindByte] = kNumber;
  w[kFormatByte] = 0;
  if (!pack(r, w.data() + kValueArea)) ascbcd_exact(text, w.data() + kValueArea);
  const std::size_t sign = text.front() == '-' || text.front() == '+' ? 1 : 0;
  put_constant_code(w, text.data() + sign, text.size() - sign, r.negative);
  return NumberCell::kOther;
}

}  // namespace conv::sheet
