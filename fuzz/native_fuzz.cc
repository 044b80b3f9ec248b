// A native sheet in, through the delimited text export: whatever it is given, the export ends
// (at the marker or at the end of the stream); it accepts only a whole sheet, cells in order
// and its trailer sections up to the end of the file, and then its text is well formed: lines
// ended by CR LF, the end-of-text mark last. A header it refuses gets no text at all.
#include <cstdint>
#include <cstdlib>

#include <vector>

#include "asv/asv_export.h"
#include "fuzz_support.h"
#include "sheet/header.h"

using namespace conv;

// An input that starts with a native header is taken as it is; any other gets a valid header
// in front of it, so that the cell entries are reached past the checksum.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Bytes bytes = fuzz::with_native_header(data, size);
  sheet::MemorySource in(bytes);
  sheet::MemorySink out;
  asv::AsvExport cx(in, out);
  const sheet::Error e = asv::native_to_asv(cx);
  const auto& text = out.bytes();
  if (e.fault == sheet::Fault::kNotNativeSheet) {
    if (e.offset == 0 && !text.empty()) std::abort();  // the header
    if (e.offset != 0 && e.offset < sheet::kHeaderSize) std::abort();
    return 0;
  }
  if (!e.ok()) {
    if (e.fault != sheet::Fault::kTruncated) std::abort();
    return 0;
  }
  if (text.size() < 3 || text.back() != 26 || text[text.size() - 2] != 10 || text[text.size() - 3] != 13) std::abort();
  return 0;
}
