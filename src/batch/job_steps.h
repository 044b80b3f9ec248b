// Steps of one job of a run that stand apart from its conversion: which edition a ".slv" is,
// whether its destination is there already, and the source's time given to the destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sheet/byte_stream.h"

namespace conv::batch {

enum class Edition : std::uint8_t {
  kCurrent,     // its header holds: the identification text and its checksum
  kOlder,       // no header of the current edition: the older edition's check decides
  kUnreadable,  // the source could not be read back from its start
};

// From the first bytes of `in`, which is then back at its start.
Edition edition_of(sheet::ByteSource& in);

// Something has the name `path`: a file, a folder, or a link even where it leads nowhere.
bool name_taken(const std::string& path);

// Gives `destination` the modification time of `source` (following links, as opening them
// does). 0, or the errno of the failed call.
int keep_time(const std::string& source, const std::string& destination);

}  // namespace conv::batch
