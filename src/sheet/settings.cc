/*
 * Sets the sheet settings to their defaults and writes them as the two trailer sections, graphs
 * first, then settings. Both writers only read the Settings they are given and put fields out one
 * by one in file order, so the order of the calls is the format. The settings section has the same
 * length whatever the values.
 */
#include "sheet/settings.h"

namespace conv::sheet {

namespace {
void zeros(ByteSink& out, int count) {
  for (int i = 0; i < count; ++i) out.put(0);
}
void bytes(ByteSink& out, std::span<const std::uint8_t> b) { out.write(b); }
}  // namespace

void INICIALI(Settings& s) {
  // Also drops the graphs and puts the cursor back in T1, the one window that gets values below;
  // T2 keeps its zeros and its titles of -1.
  s = Settings{};
  WindowRecord& w = s.T1;
  w.height = 18;
  w.width = 78;
  w.cursor_row = w.cursor_column = w.first_column = w.first_row = 1;
  w.b23 = 1;
  w.b25 = 1;
  w.locks_on = 1;
  w.column_width = 9;
  s.TABFORM = {4, 5, 5, 5, 5, 5, 5, 5};
  s.TABDECI = {0, 2, 2, 2, 2, 2, 2, 2};
}

void GRV_GRAF(ByteSink& out, const Settings& s) {
  GRV_INT(out, s.GRAFATIV);
  // The first empty entry ends the list, so a graph after a gap is not written. GRAFATIV goes out
  // as the count before them and must equal the number written here.
  for (int i = 1; i <= kMaxGraphs && s.GRAF[static_cast<std::size_t>(i)]; ++i) {
    GRV_INT(out, i);
    bytes(out, *s.GRAF[static_cast<std::size_t>(i)]);
  }
  GRV_INT(out, 0);
}

void GRV_VAR(ByteSink& out, const Settings& s) {
  const WindowRecord& w = s.TA();
  const WindowRecord& p = s.TP();
  for (std::uint8_t b : {w.top, w.left, w.b2, w.b3, w.height, w.width}) GRV_CAR(out, b);
  for (int v : {w.cursor_row, w.cursor_column, w.first_column, w.first_row}) GRV_INT(out, v);
  zeros(out, 124);
  for (int v : {w.title_row_first, w.title_column_first, w.title_row_last, w.title_column_last}) GRV_INT(out, v);
  GRV_CAR(out, s.SM);
  GRV_CAR(out, s.SMSINC);
  if (s.SM == 0) {
    // As many bytes as the other branch writes (18 + 188 + 8 + 8 + 8 + 2 = 232), so what follows
    // keeps its offset and the section its 5615 bytes.
    zeros(out, 232);
  } else {
    GRV_CAR(out, p.top);
    GRV_CAR(out, p.left);
    zeros(out, 2);
    GRV_CAR(out, p.height);
    GRV_CAR(out, p.width);
    GRV_INT(out, p.cursor_row);
    GRV_INT(out, p.cursor_column);
    zeros(out, 4);
    GRV_INT(out, p.first_column);
    GRV_INT(out, p.first_row);
    zeros(out, 188);
    for (int v : {p.title_row_first, p.title_column_first, p.title_row_last, p.title_column_last}) GRV_INT(out, v);
    for (std::uint8_t b : {p.b23, p.show_formulas, p.b25, p.locks_on, p.column_width, p.b28, p.format, p.b22}) {
      GRV_CAR(out, b);
    }
    for (int v : {s.LIHL, s.CIHL, s.LFHL, s.CFHL}) GRV_INT(out, v);
    zeros(out, 2);
  }
  for (std::uint8_t b : {w.b22, w.b23, w.show_formulas, w.b25, w.locks_on, w.column_width, w.b28, w.format}) {
    GRV_CAR(out, b);
  }
  GRV_CAR(out, s.AUTOM);
  GRV_CAR(out, s.CDIR);
  GRV_CAR(out, s.DIRECAO);
  GRV_CAR(out, s.NINT);
  for (int v : {s.CLI, s.CLF, s.CCI, s.CCF}) GRV_INT(out, v);
  zeros(out, 241);
  bytes(out, s.TABFORM);
  bytes(out, s.TABDECI);
  // These tables go out whole, with their element 0: 2049 bytes for each row table, 257 for each
  // column table.
  bytes(out, s.POSL);
  bytes(out, s.FMTL);
  bytes(out, s.POSC);
  bytes(out, s.FMTC);
  bytes(out, s.LARCOL);
  for (int v : {s.ALTF, s.ALTP, s.MSUP, s.MESQ, s.LRGF, s.LRGP}) GRV_INT(out, v);
  bytes(out, s.CABECA);
  bytes(out, s.RODAPE);
  zeros(out, 15);
}

}  // namespace conv::sheet
