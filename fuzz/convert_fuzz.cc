// Any bytes through every conversion of the command line, as convert runs it: each row of the
// table in each encoding, and a native source whose cells are out of order put in order first.
// Whatever it is given, a conversion ends with a result; a sheet that the sort accepts has its
// cells in order (so the export never finds one out of place) and sorts to itself; a text
// written in UTF-8 is well-formed UTF-8.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "conversions/conversions.h"
#include "conversions/native_order.h"
#include "sheet/header.h"

using namespace conv;

namespace {

bool is_utf8(const std::vector<std::uint8_t>& b) {
  for (std::size_t i = 0; i < b.size();) {
    const std::uint8_t c = b[i];
    const std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    if (extra == 9 || i + extra >= b.size() + (extra == 0 ? 1 : 0)) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// UTF-8 to the sheet's set a character at a time: what the decoding stream must give, however
// its blocks cut the text.
std::vector<std::uint8_t> decoded(const std::vector<std::uint8_t>& b, std::uint64_t& replaced) {
  std::vector<std::uint8_t> out;
  std::size_t i = b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
  while (i < b.size()) {
    const std::uint8_t lead = b[i];
    std::size_t extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::uint32_t c = lead & (extra == 1 ? 0x1Fu : extra == 2 ? 0x0Fu : 0x07u);
    std::size_t k = 1;
    for (; extra > 0 && k <= extra && i + k < b.size() && (b[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (b[i + k] & 0x3Fu);
    const std::uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    const bool whole = extra > 0 && k > extra && c >= least && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
    i += extra == 0 ? 1 : k;
    if (whole && c <= 0xFF) {
      out.push_back(static_cast<std::uint8_t>(c));
    } else {
      out.push_back('?');
      ++replaced;
    }
  }
  return out;
}

}  // namespace

// The first byte picks the row and the encoding; a native source without a header gets one in
// front, so that the cell entries are reached past the checksum.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto rows = conversions::conversions();
  const conversions::Conversion& c = rows[(data[0] & 0x0F) % rows.size()];
  conversions::ConvertOptions options;
  options.text = static_cast<charset::TextEncoding>((data[0] >> 4) % 4);
  std::vector<std::uint8_t> bytes;
  ++data, --size;
  if (c.from == conversions::Format::kNative && (size < 8 || data[4] != 'O' || data[5] != 'R')) {
    sheet::MemorySink header;
    sheet::NativeHeader h;
    h.GRV_HEAD(header);
    bytes = header.bytes();
  }
  bytes.insert(bytes.end(), data, data + size);

  {  // the text, long enough to cross the stream's blocks, against a character at a time
    std::vector<std::uint8_t> text;
    while (!bytes.empty() && text.size() < 20000) text.insert(text.end(), bytes.begin(), bytes.end());
    sheet::MemorySource raw(text);
    charset::DecodingSource decoding(raw, charset::TextEncoding::kUtf8);
    std::vector<std::uint8_t> got;
    for (int ch = decoding.get(); ch >= 0; ch = decoding.get()) got.push_back(static_cast<std::uint8_t>(ch));
    std::uint64_t replaced = 0;
    if (got != decoded(text, replaced) || replaced != decoding.replaced()) std::abort();
  }

  sheet::MemorySource in(bytes);
  sheet::MemorySink out;
  conversions::ConvertCounts counts;
  sheet::Error e = c.core(in, out, options, counts).error;
  std::vector<std::uint8_t> written = out.bytes();
  if (c.sorts_unordered && e.fault == sheet::Fault::kNotNativeSheet && e.offset > 0) {
    const conversions::SortedSheet sorted = conversions::sort_native_cells(in);
    if (sorted.problem != conversions::SortedSheet::Problem::kNone) return 0;
    sheet::MemorySource again(sorted.bytes);
    const conversions::SortedSheet twice = conversions::sort_native_cells(again);
    if (twice.problem != conversions::SortedSheet::Problem::kNone || twice.bytes != sorted.bytes) std::abort();
    sheet::MemorySource sorted_in(sorted.bytes);
    sheet::MemorySink sorted_out;
    counts = {};
    e = c.core(sorted_in, sorted_out, options, counts).error;
    if (e.fault == sheet::Fault::kNotNativeSheet && e.offset > 0) std::abort();  // still out of order
    written = sorted_out.bytes();
  }
  if (e.ok() && c.to != conversions::Format::kNative && options.text == charset::TextEncoding::kUtf8 && !is_utf8(written)) {
    std::abort();
  }
  return 0;
}
