// A worksheet of the release-1 record format into a new native sheet: its settings records
// (recalculation, windows, column widths, cell locks, page texts and margins, graphs) into the
// sheet settings, and its cells, in the order the worksheet holds them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lotus/lotus_cell.h"
#include "console/console.h"
#include "console/option.h"
#include "files/files.h"
#include "sheet/byte_stream.h"
#include "sheet/error.h"
#include "sheet/header.h"
#include "sheet/settings.h"

namespace conv::lotus {

constexpr int kVersion = 0x0404;              // the body of the first record of a release-1 file
constexpr std::size_t kMaxBody = 0xFFFF;      // the longest body a length word can give

struct LotusImport {  // one import; nothing in it outlives the call
  LotusImport(sheet::ByteSource& source, sheet::ByteSink& destination) : in(source), out(destination) {}
  sheet::ByteSource& in;
  sheet::ByteSink& out;
  sheet::NativeHeader header;
  sheet::Settings settings;
  CellBuilder cell;
  std::uint8_t PROT = 0;    // the last format byte mapped was a locked cell's
  std::uint8_t FTEXTO = 0;  // the last window format byte mapped was "formulas as text"
  std::array<std::uint8_t, kMaxBody> body{};  // the record being handled
  std::size_t length = 0;                     // bytes of it
  std::uint64_t written = 0;                  // cell entries written
  std::uint64_t cells_outside = 0;            // cells outside A1:IV2048, dropped
  // Threads of the import, the loop included: the others build the cells once the source has
  // shown sequential_cells of them (the loop goes on reading meanwhile), when a quarter of those
  // at least cost work of their own (formulas, and numbers not met before); 1: every cell built
  // by the loop itself. The bytes are the same either way.
  unsigned threads = 1;
  std::uint64_t sequential_cells = 8192;
  unsigned workers_started = 0;  // the threads that built cells
  std::uint64_t formulas = 0;    // formula cells in the sheet
};

// TST_HEAD, GRV_HEAD, INICIALI, CONVERT up to the end record (end-of-cells marker, GRV_GRAF,
// GRV_VAR). kBadHeader: not a release-1 worksheet, nothing written. kTruncated: the source
// ended before the end record or inside a record; what was written is to be discarded.
[[nodiscard]] sheet::Error lotus_to_native(LotusImport& cx);

// Settings records by their code, with their body in cx.body; the cells go to ECELULA.
void handle_record(LotusImport& cx, int code);
// A cell record: its format byte mapped, and its entry written when it lands in the sheet.
void ECELULA(LotusImport& cx, int code);

// Native format byte of a Lotus format byte; sets PROT and, for a window, FTEXTO.
std::uint8_t FORMATO(LotusImport& cx, std::uint8_t format, bool window);
// Format table entry (1 to 7) for `decimals`, or for currency; 0 when the tables are full.
int FORMOPC(sheet::Settings& s, int decimals, bool currency);

// Menu option 5. 1: written, both files open. 0: reported and closed.
console::OptionResult LOT_QV2(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination);

}  // namespace conv::lotus
