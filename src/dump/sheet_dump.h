// What a native sheet holds, read defensively for `slvconv dump`: no length in the file is
// trusted, and every problem found is kept with the offset where it was found. The reading
// follows the exports' (header check, cell entries up to the marker), then reads on into the
// graphs and settings sections, which the exports never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sheet/byte_stream.h"
#include "sheet/settings.h"

namespace conv::dump {

enum class ProblemKind : std::uint8_t {
  kNotNative,       // the identification text of the header differs
  kBadChecksum,     // the stored checksum is not the sum of bytes 4 to 127
  kTruncated,       // the file ends inside a part
  kBadPosition,     // a row or column outside the sheet
  kOutOfOrder,      // a cell before the cell read ahead of it
  kDuplicate,       // a second cell at one position
  kBadRecord,       // a record that does not parse
  kBadFormula,      // formula code that does not decompile
  kBadGraphs,       // the graphs section does not parse
  kTrailingBytes,   // bytes after the settings section
  kTooLarge,        // more bytes than any sheet can hold
};

struct Problem {
  ProblemKind kind;
  std::uint64_t offset = 0;  // byte of the file where it was found
  std::string detail;        // what was found or expected, in the program's words (UTF-8)
};

// One cell entry, where it stands in the file; the record's bytes stay in Sheet::bytes.
struct Cell {
  std::uint64_t offset = 0;  // of its row
  int row = 0;
  int column = 0;
  std::size_t record = 0;         // offset of the record (its kind byte)
  std::size_t record_length = 0;  // bytes of the record as read (the size byte's length)
  bool parsed = false;            // the record holds what its kind needs
};

struct Graph {
  int number = 0;
  std::uint64_t offset = 0;
  sheet::GraphRecord bytes{};
};

struct Sheet {
  std::vector<std::uint8_t> bytes;  // the whole file as read (at most kMaxSheetBytes)
  bool native = false;              // the identification text matched
  int checksum_stored = 0;
  int checksum_computed = 0;
  std::vector<Cell> cells;
  std::optional<std::uint64_t> marker;  // offset of the end-of-cells marker
  std::optional<int> graphs_declared;   // GRAFATIV
  std::vector<Graph> graphs;
  std::optional<std::uint64_t> settings_offset;
  std::optional<sheet::Settings> settings;  // T1 is the window that holds the cursor
  std::vector<Problem> problems;
};

// Header, every cell entry at the largest records, the marker, ten graphs, the settings.
constexpr std::uint64_t kMaxSheetBytes =
    128 + 2048ull * 256 * (4 + 496) + 4 + 2 + 10 * 462 + 2 + sheet::kSettingsSectionSize;

// Reads the whole source and everything it holds. Never fails: what cannot be read becomes a
// problem, and reading stops where nothing further can be trusted.
Sheet read_sheet(sheet::ByteSource& in);

}  // namespace conv::dump
