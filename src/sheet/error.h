// What went wrong in a conversion, and where. The converters' dialogue turns it into a message.
#pragma once

#include <cstdint>

namespace conv::sheet {

enum class Fault : std::uint8_t {
  kNone,
  kNotNativeSheet,      // the header check failed
  kTruncated,           // the source ended inside a cell entry or before the end-of-cells marker
  kCodeTooLong,         // formula code would not fit the cell record
  kUnknownOldFunction,  // a version-1 formula names a function this system does not know
  kBadHeader,           // a foreign header that the reader refuses (DIF, Lotus)
  kOutOfMemory,
  kWriteFailed,         // the destination could not be written completely
  kLibraryMissing,      // a library the conversion loads when it is first needed could not be loaded
  kLineTooLong,         // a line of a text source longer than any row of a sheet (kMaxTextLine)
};

struct [[nodiscard]] Error {
  Fault fault = Fault::kNone;
  std::uint64_t offset = 0;  // source byte where it was found
  bool ok() const { return fault == Fault::kNone; }
};

}  // namespace conv::sheet
