/*
 * Looks up value indicators and turns short decimal fields into 16-bit numbers for the DIF code.
 */
#include "dif/dif_items.h"

namespace conv::dif {

int PSQ_STR(std::string_view text) {
  for (int i = 0; i < 5; ++i) {
    if (kIndicators[i] == text) return i;
  }
  return kNoIndicator;
}

std::int16_t integer_of(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Growth stops past 32768, so n stays within 327689; "99999" ends as 32767.
    if (n <= 32768) n = n * 10 + (text[i] - '0');
  }
  if (negative) n = -n;
  if (n > 32767) n = 32767;
  if (n < -32768) n = -32768;
  return static_cast<std::int16_t>(n);
}

}  // namespace conv::dif
