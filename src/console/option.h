// One option of the menu as its dialogue sees it: what its row in the table of conversions
// gives the dialogue, and what the dialogue gives back.
#pragma once

#include <cstddef>
#include <string_view>

#include "sheet/error.h"

namespace conv::console {

struct Option {
  std::string_view source_extension;       // completes a source name without a point: ".CSV"
  std::string_view destination_extension;
  std::size_t working_width = 0;           // text::kWorking is padded to it
  std::string_view not_this_format;        // follows the source name when the source is not of its format
};

// What a dialogue gives back: its 1 (the destination is written, both files still open) or its
// 0 (the failure reported, both files closed); or a fault that ends the program, not yet shown
// and with both files still open, for the menu to show, close them and end with.
struct [[nodiscard]] OptionResult {
  OptionResult(int written) : written(written == 1) {}  // NOLINT: a dialogue's 1 or 0
  OptionResult(sheet::Error ending) : ending(ending) {}  // NOLINT
  bool written = false;
  sheet::Error ending;
};

}  // namespace conv::console
