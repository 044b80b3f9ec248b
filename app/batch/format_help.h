// What --help says of the formats, read from the table of conversions (UTF-8).
#pragma once

#include <string>

namespace conv::cli::format_help {

// The sentence of what converts into what, by extension: the imports into the native sheet,
// the exports from it, and the ways through a native sheet in memory. Ends in a line break.
std::string ways();
// The formats --from takes, with their notes: "slv, slv1 (edição anterior), csv ...".
std::string sources();
// The formats --to takes.
std::string targets();

}  // namespace conv::cli::format_help
