// A sheet of the older edition (version 1) upgraded to a native sheet file of version 2: its
// settings section (907 bytes) carried into the native settings, its cells converted one by
// one, and the graphs and settings sections that the older edition lacks given their defaults.
//
// A version-1 file has no header of its own, so the reader checks its whole shape before it
// writes anything: at least the settings section and the end byte; not a version-2 native
// file (its identification text and checksum); every cell entry complete, on a column of 1 to
// 254 and a row of 1 to 2048, with its whole body, and the formula or text that the body says
// it holds inside that body; the cell entries ended by the end byte 0xFF. Bytes after the end
// byte are never read. Every file the older edition writes has that shape; a file that lacks
// it is refused whole, so no cell is made of the filler of a cut body or of bytes past the end,
// and a file refused for its shape never reaches the formula translation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oldsheet/cell.h"
#include "console/console.h"
#include "console/option.h"
#include "files/files.h"
#include "sheet/byte_stream.h"
#include "sheet/error.h"
#include "sheet/header.h"
#include "sheet/settings.h"

namespace conv::oldsheet {

constexpr std::size_t kOldSettingsSize = 907;
constexpr int kEndByte = 0xFF;

struct Qv1Import {  // one upgrade; nothing in it outlives the call
  Qv1Import(sheet::ByteSource& source, sheet::ByteSink& destination) : in(source), out(destination) {}
  sheet::ByteSource& in;
  sheet::ByteSink& out;
  sheet::Settings settings;
  sheet::NativeHeader header;
  std::array<std::uint8_t, kOldSettingsSize> VAR1{};  // the version-1 settings section
  CellConversion cells;
  // A source that ends among its cells is kTruncated, not kNotNativeSheet (the menu's word).
  bool tell_truncated = false;
  // Threads that may share the cells' conversion, this one included. With more than one, the
  // source is read into memory whole (up to kSharedBound bytes), and a sheet of kSharedCells
  // cells or more is converted in parts of kPartEntries entries, a round of parts at a time:
  // the other threads convert a round while this one writes the round before. The bytes
  // written are the same.
  unsigned threads = 1;
  std::uint64_t cell_entries = 0;  // counted by check_old_sheet
  // Where every kPartEntries-th entry begins, kept by check_old_sheet when asked.
  bool mark_parts = false;
  std::vector<std::uint64_t> part_starts;
  std::size_t shared_parts = 0;  // the parts the cells were converted in; 0: by this thread alone
};

constexpr std::size_t kPartEntries = 4096;
constexpr std::uint64_t kSharedCells = 2 * kPartEntries;
constexpr std::size_t kSharedBound = std::size_t{64} << 20;

// The check above, from the start of the source; the source is left wherever it stopped. It
// counts the cell entries.
// kNotNativeSheet when the file is not a version-1 sheet; kTruncated (with tell_truncated)
// when it ends among its cells.
[[nodiscard]] sheet::Error check_old_sheet(Qv1Import& cx);

// A widened title column, first column shown or cursor column: 0xFF gives -1.
inline std::int16_t BYPAL(std::uint8_t b) { return b == 0xFF ? std::int16_t{-1} : std::int16_t{b}; }

// VAR1 into the native settings (INICIALI first).
int LER_VAR1(Qv1Import& cx);

// check_old_sheet; then, from the start again, INICIALI, LER_VAR1, GRV_HEAD, TQV1_QV2 (cells
// and the end-of-cells marker), GRV_GRAF, GRV_VAR. kNotNativeSheet: nothing written.
// kUnknownOldFunction: a formula names a function this system does not know; the native file
// stops after the cells before it and must be thrown away. kTruncated: the source could not
// be read again from its start (not a file); nothing written.
[[nodiscard]] sheet::Error qv1_to_native(Qv1Import& cx);

// Menu option 6. 1: written, both files open. 0: reported and closed. An unknown function in
// a formula comes back as kUnknownOldFunction, not yet shown and both files still open: the
// program is to end with it, the destination left as it was.
console::OptionResult QV1_QV2(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination);

}  // namespace conv::oldsheet
