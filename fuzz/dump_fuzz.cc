// Any bytes as a native sheet for the dump: reading ends, every problem lies inside the file,
// the cells lie inside the file in the order read, and the JSON parses back with one object
// per cell. An input that does not start with a native header gets one in front of it, so
// that the cells and the trailer sections are reached past the checksum.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "dump/render.h"
#include "dump/sheet_dump.h"
#include "fuzz_support.h"
#include "sheet/header.h"

using namespace conv;

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Bytes bytes = fuzz::with_native_header(data, size);
  sheet::MemorySource in(bytes);
  const dump::Sheet s = dump::read_sheet(in);
  require(s.bytes == bytes);
  std::uint64_t last = 0;
  for (const dump::Cell& c : s.cells) {
    require(c.offset >= last && c.record + c.record_length <= bytes.size());
    last = c.offset;
  }
  for (const dump::Problem& p : s.problems) require(p.offset <= bytes.size());
  if (s.settings) require(s.settings_offset && *s.settings_offset + sheet::kSettingsSectionSize <= bytes.size());

  const std::string text = dump::render_text(s, "fuzz.slv");
  require(!text.empty() && text.back() == '\n');
  const nlohmann::json j = nlohmann::json::parse(dump::render_json(s, "fuzz.slv"));
  require(j.at("cells").size() == s.cells.size());
  require(j.at("problems").size() == s.problems.size());
  return 0;
}
