// Any bytes as formula code for the translation, and as a native sheet for the workbook export:
// the translation ends with a formula or a reason, and the export with a workbook (a zip
// archive) or a fault and nothing written. An input that does not start with a native header
// gets one in front of it, so that the cells and the trailer sections are reached.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "sheet/byte_stream.h"
#include "sheet/header.h"
#include "xlsx/xlsx_export.h"
#include "xlsx/xlsx_formula.h"

using namespace conv;

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const xlsx::Translation t = xlsx::translate(std::span(data, size));
  require(t.ok ? !t.text.empty() : !t.why_not.empty());

  const fuzz::Bytes bytes = fuzz::with_native_header(data, size);
  sheet::MemorySource in(bytes);
  sheet::MemorySink out;
  xlsx::XlsxExport cx(in, out);
  const sheet::Error e = xlsx::native_to_xlsx(cx);
  const std::vector<std::uint8_t>& book = out.bytes();
  if (e.ok()) {
    require(book.size() > 2 && book[0] == 'P' && book[1] == 'K');
  } else {
    require(book.empty());
  }
  return 0;
}
