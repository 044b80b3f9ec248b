/*
 * Hands out copies of TFP entries by index, with a bounds check.
 */
#include "formula/function_table.h"

namespace conv::formula {

std::optional<FunctionEntry> function_at(std::size_t index) {
  if (index >= TFP.size()) return std::nullopt;
  return TFP[index];
}

}  // namespace conv::formula
