// Delimited text in: whatever it is given, in whatever dialect, the import writes a well-formed
// native sheet whose cells stand in the sheet, each record within its limits, no text holding
// a CR.
#include <cstdint>
#include <cstdlib>

#include "asv/asv_import.h"
#include "sheet/cell_entry.h"
#include "sheet/header.h"

using namespace conv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sheet::MemorySource in({data, size});
  sheet::MemorySink out;
  asv::AsvImport cx(in, out);
  // The first byte picks the dialect: the menu's, or the one found in the text as the command
  // line finds it.
  if (size > 0 && data[0] % 2 == 1) cx.dialect = asv::find_dialect({data, size}, true, {}).dialect;
  if (!asv::asv_to_native(cx).ok()) std::abort();
  const auto& native = out.bytes();
  sheet::MemorySource back(native);
  sheet::NativeHeader header;
  if (header.EHDR_QV2(back) != 1) std::abort();
  sheet::Work w{};
  sheet::CellPosition at;
  sheet::Error error;
  int last_row = 0, last_column = 0;
  while (sheet::read_cell_entry(back, w, at, error)) {
    if (at.row < 1 || at.row > sheet::kMaxRow || at.column < 1 || at.column > sheet::kMaxColumn) std::abort();
    if (at.row < last_row || (at.row == last_row && at.column <= last_column)) std::abort();
    last_row = at.row;
    last_column = at.column;
    const std::size_t length = sheet::record_length(w);
    if (length == 0 || length > sheet::kMaxRecord) std::abort();
    const std::uint8_t kind = w[sheet::kKindByte];
    if (kind == sheet::kNumber) {
      if (sheet::kCodeArea + sheet::QUE_TAM(w.data() + sheet::kCodeArea, length - sheet::kCodeArea) > length) std::abort();
    } else if (kind == sheet::kText) {
      // Every CR of the source ends a line or becomes an LF inside quotes: no text keeps one.
      for (std::size_t i = sheet::kFormatByte + 1; i < length && w[i] != 0; ++i) {
        if (w[i] == 13) std::abort();
      }
    } else {
      std::abort();
    }
  }
  if (!error.ok()) std::abort();
  // The trailer: no graphs, then the settings section, and nothing after it.
  if (native.size() - back.offset() != 4 + sheet::kSettingsSectionSize) std::abort();
  return 0;
}
