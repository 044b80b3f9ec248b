// The sheet settings and the two trailer sections that follow the end-of-cells marker: graphs
// and settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <optional>

#include "sheet/byte_stream.h"

namespace conv::sheet {

constexpr int kMaxRow = 2048;
constexpr int kMaxColumn = 256;
// The bounds of a delimited text or DIF source that the command line reads. A row of 256
// fields of the longest text, every character doubled, takes under 300 KB: a line past
// kMaxTextLine holds no row of a sheet. Rows past the last are counted over the first
// kMaxTextSource bytes of the source, past which it is not read.
constexpr std::uint64_t kMaxTextLine = std::uint64_t{8} << 20;
constexpr std::uint64_t kMaxTextSource = std::uint64_t{1} << 30;
// The number format that shows a logical value (1 or 0) in a workbook as the sheet shows it; the
// workbook export writes it, and the workbook import knows a logical cell by it.
inline constexpr std::string_view kLogicalNumberFormat = "\"VERDADEIRO\";\"VERDADEIRO\";\"FALSO\"";
constexpr int kMaxGraphs = 10;
constexpr std::size_t kGraphRecordSize = 460;
constexpr std::size_t kSettingsSectionSize = 5615;
constexpr std::size_t kPageTextSize = 31;  // 30 characters and NUL

// One window on the sheet. Field names follow the byte offsets of the stored record.
struct WindowRecord {
  std::uint8_t top = 0;        // 0
  std::uint8_t left = 0;       // 1
  std::uint8_t b2 = 0;         // 2
  std::uint8_t b3 = 0;         // 3
  std::uint8_t height = 0;     // 4
  std::uint8_t width = 0;      // 5
  std::int16_t cursor_row = 0;     // 6
  std::int16_t cursor_column = 0;  // 8
  std::int16_t first_column = 0;   // 10
  std::int16_t first_row = 0;      // 12
  std::int16_t title_row_first = -1;     // 14
  std::int16_t title_column_first = -1;  // 16
  std::int16_t title_row_last = -1;      // 18
  std::int16_t title_column_last = -1;   // 20
  std::uint8_t b22 = 0;
  std::uint8_t b23 = 0;
  std::uint8_t show_formulas = 0;  // 24
  std::uint8_t b25 = 0;
  std::uint8_t locks_on = 0;       // 26
  std::uint8_t column_width = 0;   // 27
  std::uint8_t b28 = 0;
  std::uint8_t format = 0;         // 29
};

using GraphRecord = std::array<std::uint8_t, kGraphRecordSize>;

struct Settings {
  WindowRecord T1, T2;
  bool cursor_in_t2 = false;  // TA refers to T2 and TP to T1
  WindowRecord& TA() { return cursor_in_t2 ? T2 : T1; }
  WindowRecord& TP() { return cursor_in_t2 ? T1 : T2; }
  const WindowRecord& TA() const { return cursor_in_t2 ? T2 : T1; }
  const WindowRecord& TP() const { return cursor_in_t2 ? T1 : T2; }

  std::uint8_t SM = 0, SMSINC = 0, AUTOM = 0, CDIR = 0, DIRECAO = 1, NINT = 0;
  std::int16_t CLI = 1, CLF = kMaxRow, CCI = 1, CCF = kMaxColumn;
  std::array<std::uint8_t, 8> TABFORM{};
  std::array<std::uint8_t, 8> TABDECI{};
  std::array<std::uint8_t, kMaxRow + 1> POSL{}, FMTL{};
  std::array<std::uint8_t, kMaxColumn + 1> POSC{}, FMTC{}, LARCOL{};
  std::int16_t ALTF = 66, ALTP = 60, MSUP = 3, MESQ = 10, LRGF = 132, LRGP = 112;
  std::array<std::uint8_t, kPageTextSize> CABECA{}, RODAPE{};
  std::int16_t LIHL = 0, CIHL = 0, LFHL = 0, CFHL = 0;
  std::int16_t GRAFATIV = 0;
  std::array<std::optional<GraphRecord>, kMaxGraphs + 1> GRAF{};  // entries 1 to 10
  int FO = 0, FCUR = 0;
};

// Every setting to its default.
void INICIALI(Settings& s);
void GRV_GRAF(ByteSink& out, const Settings& s);
void GRV_VAR(ByteSink& out, const Settings& s);

}  // namespace conv::sheet
