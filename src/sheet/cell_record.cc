#include "sheet/cell_record.h"

#include <algorithm>
#include <cstring>

#include "sheet/value_text.h"

namespace conv::sheet {

namespace {
constexpr std::uint8_t kTextTable[64] = {
    0x96, 0x86, 0x8F, 0x8E, 0x41, 0x41, 0x92, 0x80, 0x45, 0x90, 0x89, 0x45, 0x49, 0x8D, 0x49, 0x49,
    0x44, 0xA5, 0x4F, 0x95, 0x98, 0x99, 0x4F, 0x20, 0x4F, 0x55, 0x97, 0x55, 0x9A, 0x59, 0x50, 0xE1,
    0x85, 0xA0, 0x83, 0x84, 0x61, 0x61, 0x91, 0x87, 0x65, 0x82, 0x88, 0x65, 0x69, 0xA1, 0x69, 0x69,
    0xEB, 0xA4, 0x6F, 0xA2, 0x93, 0x94, 0x6F, 0x20, 0x6F, 0x75, 0xA3, 0x75, 0x81, 0x79, 0x70, 0x79,
};
constexpr int kDigits = 18;
constexpr int kExponentLimit = 100000;  // far past what the exponent byte can hold
}  // namespace

void GRV_CEL(ByteSink& out, const Work& w) {
  out.write(std::span<const std::uint8_t>(w.data(), record_length(w)));
}

bool LER_CEL2(ByteSource& in, Work& w) {
  w.fill(0);
  const int kind = in.get();
  const int size = in.get();
  if (size < 0) return false;
  w[kKindByte] = static_cast<std::uint8_t>(kind);
  w[kSizeByte] = static_cast<std::uint8_t>(size);
  const std::size_t length = record_length(w);
  for (std::size_t i = 2; i < length; ++i) {
    const int c = in.get();
    if (c < 0) return false;
    w[i] = static_cast<std::uint8_t>(c);
  }
  if ((w[kKindByte] & kKindMask) == kText) CNVGRF(w.data() + kFormatByte, kWorkSize - kFormatByte);
  return true;
}

void CNVGRF(std::uint8_t* text, std::size_t limit) {
  for (std::size_t i = 0; i < limit && text[i] != 0; ++i) {
    if (text[i] >= 0xC0) text[i] = kTextTable[text[i] - 0xC0];
  }
}

std::size_t QUE_TAM(const std::uint8_t* code, std::size_t limit) {
  for (std::size_t i = 0; i + 1 < limit; ++i) {
    if (code[i] == 0xFF && code[i + 1] == 0xFF) return i + 2;
  }
  return limit;
}

std::size_t TEX_CEL2(std::string_view text, std::uint8_t* dest) {
  const std::size_t n = std::min(text.size(), kMaxText);
  dest[0] = kPlainPrefix;
  std::memcpy(dest + 1, text.data(), n);
  dest[1 + n] = 0;
  return n;
}

bool EXP_CEL2(std::string_view text, std::uint8_t* dest) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (1 + text.size() + (negative ? 1 : 0) + 2 > kMaxCode) return false;
  std::size_t at = 0;
  dest[at++] = kNumberOperand;
  std::memcpy(dest + at, text.data(), text.size());
  at += text.size();
  if (negative) dest[at++] = kNegativeConstant;
  dest[at++] = 0xFF;
  dest[at++] = 0xFF;
  return true;
}

void ASCBCD(std::string_view text, std::uint8_t* dest) {
  std::size_t i = 0;
  const auto more = [&] { return i < text.size(); };
  bool negative = false;
  if (more() && text[i] == '+') ++i;
  if (more() && text[i] == '-') {
    negative = true;
    ++i;
  }
  std::uint8_t digits[kDigits] = {};
  int stored = 0;
  long n = 0;
  for (; more() && text[i] != '.' && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (n < kExponentLimit) ++n;
    if (stored < kDigits) digits[stored++] = static_cast<std::uint8_t>((text[i] - '0') & 0x0F);
  }
  if (more() && text[i] == '.') {
    ++i;
    for (; more() && text[i] != 'e' && text[i] != 'E'; ++i) {
      if (stored < kDigits) digits[stored++] = static_cast<std::uint8_t>((text[i] - '0') & 0x0F);
    }
  }
  if (more()) {  // e or E
    ++i;
    bool minus = false;
    if (more() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    long e = 0;
    for (; more() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (e < kExponentLimit) e = e * 10 + (text[i] - '0');
    }
    n += minus ? -e : e;
  }
  long exponent = n + 64;
  if (exponent < 0) {  // below 10^-64: zero
    std::memset(dest, 0, kValueLength);
    dest[0] = 0x41;
    return;
  }
  if (exponent > 127) exponent = 127;
  dest[0] = static_cast<std::uint8_t>(exponent | (negative ? 0x80 : 0));
  for (int k = 0; k < kDigits / 2; ++k) {
    dest[1 + k] = static_cast<std::uint8_t>(digits[2 * k] << 4 | digits[2 * k + 1]);
  }
}

void build_number_cell(Work& w, std::string_view text) {
  w.fill(0);
  w[kKindByte] = kNumber;
  w[kFormatByte] = 0;
  ASCBCD(text, w.data() + kValueArea);
  if (!EXP_CEL2(text, w.data() + kCodeArea)) {
    char shorter[kNumberTextSize];
    const std::size_t n = EXP_VAL(shorter, w.data() + kValueArea);
    (void)EXP_CEL2(std::string_view(shorter, n), w.data() + kCodeArea);
  }
  set_size(w, kCodeArea + QUE_TAM(w.data() + kCodeArea));
}

void build_text_cell(Work& w, std::string_view text) {
  w.fill(0);
  w[kKindByte] = kText;
  const std::size_t n = TEX_CEL2(text, w.data() + kFormatByte);
  set_size(w, 7 + n);
}

}  // namespace conv::sheet
