#include "sheet/value_text.h"

#include <cstring>

#include "sheet/cell_record.h"

namespace conv::sheet {

namespace {
constexpr int kDigits = 18;
constexpr std::size_t kRepeatWidth = 9;
constexpr std::size_t kTextLimit = kMaxRecord - kValueArea;  // a text with no NUL in its record

char digit_char(int d) { return static_cast<char>('0' + d); }

std::size_t put_decimal(char* out, int value) {
  char tmp[4];
  std::size_t n = 0;
  do {
    tmp[n++] = digit_char(value % 10);
    value /= 10;
  } while (value > 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}
}  // namespace

std::size_t EXP_VAL(char* out, const std::uint8_t* packed) {
  std::size_t at = 0;
  if (packed[0] & 0x80) out[at++] = '-';
  char d[kDigits];
  for (int k = 0; k < kDigits / 2; ++k) {
    d[2 * k] = digit_char(packed[1 + k] >> 4);
    d[2 * k + 1] = digit_char(packed[1 + k] & 0x0F);
  }
  int n = kDigits;
  while (n > 1 && d[n - 1] == '0') --n;
  const int x = (packed[0] & 0x7F) - 64;
  auto put = [&](const char* from, int count) {
    std::memcpy(out + at, from, static_cast<std::size_t>(count));
    at += static_cast<std::size_t>(count);
  };
  auto zeros = [&](int count) {
    for (int i = 0; i < count; ++i) out[at++] = '0';
  };
  if (x == 0) {
    put("0.", 2);
    put(d, n);
  } else if (x > 0 && n + x <= kDigits) {
    if (x >= n) {
      put(d, n);
      zeros(x - n);
    } else {
      put(d, x);
      out[at++] = '.';
      put(d + x, n - x);
    }
  } else if (x > 0) {
    put("0.", 2);
    put(d, n);
    put("E+", 2);
    at += put_decimal(out + at, x);
  } else if (n - x <= kDigits) {
    put("0.", 2);
    zeros(-x);
    put(d, n);
  } else {
    put("0.", 2);
    put(d, n);
    put("E-", 2);
    at += put_decimal(out + at, -x);
  }
  out[at] = 0;
  return at;
}

std::size_t VTX_STR(char* out, const std::uint8_t* value) {
  std::size_t at = 0;
  out[at++] = '"';
  for (std::size_t i = 0; i < kValueLength && value[i] != 0; ++i) out[at++] = static_cast<char>(value[i]);
  out[at++] = '"';
  out[at] = 0;
  return at;
}

std::size_t DAT_STR(char* out, const std::uint8_t* value) {
  const char text[] = {'"', static_cast<char>(value[2]), static_cast<char>(value[3]), '/',
                       static_cast<char>(value[0]), static_cast<char>(value[1]), '/',
                       static_cast<char>(value[4]), static_cast<char>(value[5]), '"'};
  std::memcpy(out, text, sizeof text);
  out[sizeof text] = 0;
  return sizeof text;
}

std::size_t TXT_STR(char* out, const std::uint8_t* from_prefix) {
  const char* text = reinterpret_cast<const char*>(from_prefix + 1);
  const std::size_t m = strnlen(text, kTextLimit);
  std::size_t at = 0;
  out[at++] = '"';
  if (from_prefix[0] == kRepeatPrefix) {
    if (m > 0) {
      for (std::size_t i = 0; i < kRepeatWidth; ++i) out[at++] = text[i % m];
    }
  } else {
    std::memcpy(out + at, text, m);
    at += m;
  }
  out[at++] = '"';
  out[at] = 0;
  return at;
}

}  // namespace conv::sheet
