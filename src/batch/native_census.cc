#include "batch/native_census.h"

#include <algorithm>

namespace conv::batch {

namespace {

// The code of a plain number as the imports store it: 04, the number's text, BF when it is
// negative, FF FF.
bool is_constant_code(std::span<const std::uint8_t> code) {
  if (code.empty() || code[0] != sheet::kNumberOperand) return false;
  std::size_t i = 1;
  while (i < code.size() && ((code[i] >= '0' && code[i] <= '9') || code[i] == '.' || code[i] == 'E' || code[i] == 'e' ||
                             code[i] == '+' || code[i] == '-')) {
    ++i;
  }
  if (i < code.size() && code[i] == sheet::kNegativeConstant) ++i;
  return i + 1 < code.size() && code[i] == 0xFF && code[i + 1] == 0xFF;
}

}  // namespace

void NativeCensus::end_of_entry() {
  ++figures_.cells;
  if ((record_[sheet::kKindByte] & sheet::kKindMask) != sheet::kText && have_ > sheet::kCodeArea &&
      !is_constant_code(std::span<const std::uint8_t>(record_).subspan(sheet::kCodeArea, have_ - sheet::kCodeArea))) {
    ++figures_.formulas;
  }
  part_ = Part::kPlace;
  need_ = 4;
  have_ = 0;
}

void NativeCensus::feed(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty() && part_ != Part::kDone) {
    switch (part_) {
      case Part::kHeader: {
        const std::size_t n = std::min(need_, bytes.size());
        bytes = bytes.subspan(n);
        need_ -= n;
        if (need_ == 0) part_ = Part::kPlace, need_ = 4;
        break;
      }
      case Part::kPlace: {  // row and column; a row of 0 ends the cells
        record_[have_++] = bytes[0];
        bytes = bytes.subspan(1);
        if (have_ == 2 && record_[0] == 0 && record_[1] == 0) {
          part_ = Part::kDone;
        } else if (have_ == 4) {
          part_ = Part::kRecord;
          need_ = 2;  // kind and size byte first: they tell the rest
          have_ = 0;
        }
        break;
      }
      case Part::kRecord: {
        const std::size_t n = std::min(need_, bytes.size());
        std::copy_n(bytes.begin(), n, record_.begin() + static_cast<std::ptrdiff_t>(have_));
        have_ += n;
        need_ -= n;
        bytes = bytes.subspan(n);
        if (need_ > 0) break;
        if (have_ == 2) {
          const std::size_t length = static_cast<std::size_t>(record_[sheet::kSizeByte] & 0xF8) * 2;
          if (length < 16) {  // no record has fewer than one unit: the cells end here
            part_ = Part::kDone;
            break;
          }
          need_ = length - 2;
        } else {
          end_of_entry();
        }
        break;
      }
      case Part::kDone: break;
    }
  }
}

}  // namespace conv::batch
