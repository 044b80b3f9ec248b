#include "dump/render.h"

#include <charconv>
#include <cmath>

#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "charset/latin1.h"
#include "formula/decompiler.h"
#include "sheet/cell_record.h"
#include "sheet/value_text.h"

namespace conv::dump {
namespace {

using charset::latin1_to_utf8;
using json = nlohmann::ordered_json;

// What one cell shows, for both renderings.
struct CellView {
  std::string name;           // A1, or "row, column" outside the sheet
  std::string kind;           // stable name
  // Points at a string literal, so it needs no owner when the view is copied.
  const char* kind_words = "";
  bool error = false, not_available = false, locked = false;
  std::optional<int> format;  // the format byte, when not 0
  int alignment = 0;
  // Unset when the record did not parse or its kind has no value to show; JSON then gives null and
  // the text report leaves the part out.
  std::optional<std::string> value;    // UTF-8
  std::optional<std::string> formula;  // UTF-8
  std::string code_hex;                // the code when it does not decompile
};

// Alignment codes 0 to 3; the three bits hold 4 to 7 too, which mean nothing.
std::string align_name(int a) {
  static const char* const names[] = {"default", "right", "left", "center"};
  // view() masks the code to three bits, so the index is never negative: 2 gives "left", 5 gives
  // "unknown_5".
  return a < 4 ? names[a] : "unknown_" + std::to_string(a);
}
std::string align_words(int a) {
  static const char* const words[] = {"padrão", "à direita", "à esquerda", "centrado"};
  return a < 4 ? words[a] : "desconhecido " + std::to_string(a);
}

// Display kinds of the format byte's high half.
const char* format_name(int kind) {
  switch (kind) {
    case 0x1: return "general";
    case 0x2: return "integer";
    case 0x3: return "fixed";
    case 0x4: return "scientific";
    case 0x5: return "currency";
    case 0x6: return "percent";
    case 0x7: return "bar";
    case 0x8: return "date";
    case 0x9: return "day_month";
    case 0xA: return "month_year";
    // A high half of 0 comes here when the low half is not 0: byte 0x03 is "unknown" with entry 3,
    // while byte 0 counts as no format and is not looked up.
    default: return "unknown";
  }
}
// Has to cover the same values as format_name, or the two reports would disagree about one byte.
const char* format_words(int kind) {
  switch (kind) {
    case 0x1: return "geral";
    case 0x2: return "inteiro";
    case 0x3: return "fixo";
    case 0x4: return "científico";
    case 0x5: return "moeda";
    case 0x6: return "percentual";
    case 0x7: return "barras";
    case 0x8: return "data (dia/mês/ano)";
    case 0x9: return "dia e mês";
    case 0xA: return "mês e ano";
    default: return "desconhecido";
  }
}

std::string hex_bytes(std::span<const std::uint8_t> b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The blank goes before each byte but the first, so C1 and 18 give "C1 18" and an empty span
    // gives an empty string.
    if (i > 0) out.push_back(' ');
    out.push_back(digits[b[i] >> 4]);
    out.push_back(digits[b[i] & 15]);
  }
  return out;
}

// Shows the byte at the lowest address of v, which is its low byte on a little-endian machine:
// 0x32 gives "32".
std::string hex2(int v) { return hex_bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&v), 1)); }

// Control characters would upset a terminal: shown as \xNN in the text for people.
std::string visible(std::string_view utf8) {
  std::string out;
  for (const char ch : utf8) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the test
    // below 0x20 and break up the UTF-8 sequences they belong to.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      // A tab becomes the four characters \x09, which with the NUL take 5 of the 8 bytes.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The text of a NUL-ended area, at most `limit` bytes.
std::string_view c_text(const std::uint8_t* p, std::size_t limit) {
  // A text that fills its area has no NUL, so the limit ends it. The result points into the area
  // and must not outlive it.
  std::size_t n = 0;
  while (n < limit && p[n] != 0) ++n;
  return {reinterpret_cast<const char*>(p), n};
}

// A file name as the system gives it: kept when it is UTF-8, read as ISO 8859-1 otherwise.
std::string file_name_utf8(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    // The high bits of the first byte give the length of the sequence: 0xC3 >> 5 is 6, so two
    // bytes. A continuation byte in first place, or any other pattern, gives 0.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // One bad sequence makes the whole name ISO 8859-1, as a name is taken to be in one encoding.
    // The bytes E7 61 announce three bytes where two are left, so they are converted and read
    // "ça".
    if (n == 0 || i + n > name.size()) return latin1_to_utf8(name);
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return latin1_to_utf8(name);
    }
    i += n;
  }
  return std::string(name);
}

// Fills the view in stages and returns as soon as the record has no more to give: first the name,
// then flags, alignment and kind, then the value, and last the formula or its code.
CellView view(const Sheet& s, const Cell& c) {
  CellView v;
  v.name = formula::cell_name(c.row, c.column);
  if (v.name.empty()) v.name = std::to_string(c.row) + "," + std::to_string(c.column);
  // With no record bytes there are no flags or kind to read, so the defaults of CellView stand.
  if (c.record_length == 0) {
    v.kind = "unreadable";
    v.kind_words = "ilegível";
    return v;
  }
  // The record in a WORK buffer as the exports read it, but with its texts as stored.
  sheet::Work w{};
  // The buffer starts as zeros, so the bytes a short record lacks read as 0, and a record longer
  // than the buffer is cut. The record must lie within s.bytes.
  std::copy_n(s.bytes.begin() + static_cast<std::ptrdiff_t>(c.record),
              std::min(c.record_length, w.size()), w.begin());
  const std::uint8_t k = w[sheet::kKindByte];
  v.error = (k & sheet::kErrorFlag) != 0;
  v.not_available = (k & sheet::kNotAvailableFlag) != 0;
  v.locked = (k & sheet::kLockedFlag) != 0;
  // The low three bits of the size byte are the alignment, so they are masked out here rather than
  // read as part of a size.
  v.alignment = w[sheet::kSizeByte] & 0x07;
  const int kind = k & sheet::kKindMask;
  switch (kind) {
    case sheet::kNumber: v.kind = "number"; v.kind_words = "número"; break;
    case sheet::kTextValue: v.kind = "text_value"; v.kind_words = "valor de texto"; break;
    case sheet::kLogical: v.kind = "logical"; v.kind_words = "lógico"; break;
    case sheet::kDate: v.kind = "date"; v.kind_words = "data"; break;
    case 4: v.kind = "kind_4"; v.kind_words = "tipo 4"; break;
    case sheet::kText:
      // In a text cell the format byte can hold a prefix instead of a display format, which is why
      // v.format is set only after text cells have returned.
      if (w[sheet::kFormatByte] == sheet::kRepeatPrefix) {
        v.kind = "repeated_text";
        v.kind_words = "texto repetido";
      } else {
        v.kind = "text";
        v.kind_words = "texto";
      }
      break;
    default: v.kind = "unknown"; v.kind_words = "desconhecido"; break;
  }
  // An unparsed record keeps the kind and flags found so far. The lines below subtract kValueArea
  // and kCodeArea from record_length unchecked, so they rely on a parsed record being at least
  // that long.
  if (!c.parsed) return v;
  if (kind == sheet::kText) {
    v.value = latin1_to_utf8(c_text(w.data() + sheet::kValueArea, c.record_length - sheet::kValueArea));
    return v;
  }
  if (kind == 4) return v;
  if (w[sheet::kFormatByte] != 0) v.format = w[sheet::kFormatByte];
  const std::uint8_t* value = w.data() + sheet::kValueArea;
  if (v.error) {
    v.value = "ERRO";
  } else if (v.not_available) {
    v.value = "ND";
  } else if (kind == sheet::kNumber) {
    char out[sheet::kNumberTextSize];
    sheet::EXP_VAL(out, value);
    v.value = out;
  } else if (kind == sheet::kTextValue) {
    v.value = latin1_to_utf8(c_text(value, sheet::kValueLength));
  } else if (kind == sheet::kLogical) {
    // A byte other than 0 or 1 is shown as its number, so 7 gives "7" and an odd record stays
    // recognizable.
    v.value = value[0] == 1 ? "VERD" : value[0] == 0 ? "FALSO" : std::to_string(value[0]);
  } else if (kind == sheet::kDate) {
    // A date is six characters in three pairs with no NUL counted on: "190214" gives "19/02/14".
    // The characters are not checked to be digits, so they go through latin1_to_utf8 as other
    // stored texts do.
    const std::string_view d(reinterpret_cast<const char*>(value), 6);
    v.value = latin1_to_utf8(std::string(d.substr(0, 2)) + "/" + std::string(d.substr(2, 2)) + "/" +
                             std::string(d.substr(4, 2)));
  }
  const std::span<const std::uint8_t> code(w.data() + sheet::kCodeArea,
                                           c.record_length - sheet::kCodeArea);
  const formula::Decompiled d = formula::decompile(code);
  if (d.ok) {
    v.formula = latin1_to_utf8(d.text);
  } else {
    v.code_hex = hex_bytes(code.first(sheet::QUE_TAM(code.data(), code.size())));
  }
  return v;
}

std::string range_text(const std::uint8_t* p) {
  // Low byte first; the cast to 16 bits restores the sign, so FF FF gives -1. The four numbers at
  // 0, 2, 4 and 6 are the row and column of one corner, then of the other.
  const auto i16 = [p](int at) { return static_cast<std::int16_t>(p[at] | p[at + 1] << 8); };
  // Eight zero bytes mean that the range is not set; callers leave out an empty result.
  if (i16(0) == 0 && i16(2) == 0 && i16(4) == 0 && i16(6) == 0) return {};
  const std::string a = formula::cell_name(i16(0), i16(2));
  const std::string b = formula::cell_name(i16(4), i16(6));
  // If either corner lies outside the sheet, both are written as numbers, so that one range does
  // not mix two notations: rows 1 to 3000 of column 2 give "1,2:3000,2".
  if (a.empty() || b.empty()) {
    return std::to_string(i16(0)) + "," + std::to_string(i16(2)) + ":" + std::to_string(i16(4)) +
           "," + std::to_string(i16(6));
  }
  return a + ":" + b;
}

// In the order the ranges stand in a graph's bytes. The legends use the same names from index 1
// on, as X has none.
const char* const kGraphRanges[] = {"X", "A", "B", "C", "D", "E", "F"};

std::string title_span(int first, int last, bool columns) {
  // A negative first number means no titles, and window_text tests for the empty result. Otherwise
  // 1 and 2 give "1-2" for rows and "A-B" for columns.
  if (first < 0) return {};
  const auto name = [columns](int v) {
    if (!columns) return std::to_string(v);
    std::string l = formula::column_letters(v);
    // A column without letters falls back to its number, so the span never has an empty side.
    return l.empty() ? std::to_string(v) : l;
  };
  return name(first) + "-" + name(last);
}

json window_json(const sheet::WindowRecord& w) {
  json j;
  j["top"] = w.top;
  j["left"] = w.left;
  j["height"] = w.height;
  j["width"] = w.width;
  j["cursor"] = formula::cell_name(w.cursor_row, w.cursor_column);
  j["first_shown"] = formula::cell_name(w.first_row, w.first_column);
  // Two numbers in braces make a JSON array such as [1,2]; without title rows the key stays, with
  // null.
  j["title_rows"] = w.title_row_first < 0 ? json() : json{w.title_row_first, w.title_row_last};
  j["title_columns"] =
      w.title_column_first < 0 ? json() : json{w.title_column_first, w.title_column_last};
  j["show_formulas"] = w.show_formulas != 0;
  j["locks_on"] = w.locks_on != 0;
  j["column_width"] = w.column_width;
  j["format"] = w.format;
  return j;
}

std::string window_text(const sheet::WindowRecord& w) {
  std::string out = "linha " + std::to_string(w.top) + ", coluna " + std::to_string(w.left) + ", " +
                    std::to_string(w.height) + " linhas x " + std::to_string(w.width) +
                    " colunas; cursor " + formula::cell_name(w.cursor_row, w.cursor_column) +
                    "; primeira célula " + formula::cell_name(w.first_row, w.first_column);
  const std::string rows = title_span(w.title_row_first, w.title_row_last, false);
  const std::string cols = title_span(w.title_column_first, w.title_column_last, true);
  // Rows and columns are held independently, so either can appear alone after "títulos".
  if (rows.empty() && cols.empty()) {
    out += "; sem títulos";
  } else {
    out += "; títulos";
    if (!rows.empty()) out += " linhas " + rows;
    if (!cols.empty()) out += " colunas " + cols;
  }
  out += "; largura padrão " + std::to_string(w.column_width);
  // A default format of 0 is left out here, while window_json always gives the number.
  if (w.format != 0) out += "; formato " + hex2(w.format);
  if (w.show_formulas != 0) out += "; mostra fórmulas";
  if (w.locks_on != 0) out += "; proteção ativa";
  return out;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new ProblemKind lacks a case; the
// return after it serves values outside the enumeration. These words are the "problem" field of
// the JSON.
const char* problem_name(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kNotNative: return "not_native";
    case ProblemKind::kBadChecksum: return "bad_checksum";
    case ProblemKind::kTruncated: return "truncated";
    case ProblemKind::kBadPosition: return "bad_position";
    case ProblemKind::kOutOfOrder: return "out_of_order";
    case ProblemKind::kDuplicate: return "duplicate";
    case ProblemKind::kBadRecord: return "bad_record";
    case ProblemKind::kBadFormula: return "bad_formula";
    case ProblemKind::kBadGraphs: return "bad_graphs";
    case ProblemKind::kTrailingBytes: return "trailing_bytes";
    case ProblemKind::kTooLarge: return "too_large";
  }
  return "unknown";
}

// The sentence for people, used by both renderings; a new ProblemKind needs a case here as well as
// in problem_name.
const char* problem_text(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kNotNative: return "Não e' um arquivo Solvaro(KOR/DOS)";
    case ProblemKind::kBadChecksum: return "Soma de verificação do cabeçalho errada";
    case ProblemKind::kTruncated: return "Arquivo origem incompleto";
    case ProblemKind::kBadPosition: return "Célula fora da planilha";
    case ProblemKind::kOutOfOrder: return "Célula fora de ordem";
    case ProblemKind::kDuplicate: return "Célula repetida";
    case ProblemKind::kBadRecord: return "Registro de célula inválido";
    case ProblemKind::kBadFormula: return "Fórmula inválida";
    case ProblemKind::kBadGraphs: return "Seção de gráficos inválida";
    case ProblemKind::kTrailingBytes: return "Bytes depois da seção de parâmetros";
    case ProblemKind::kTooLarge: return "Arquivo grande demais para uma planilha";
  }
  return "?";
}

std::string render_text(const Sheet& s, std::string_view file_name) {
  std::string out;
  const auto line = [&out](const std::string& l) { out += l; out += '\n'; };
  // Escaping keeps a line feed in the name from starting a new line of the report. The name's
  // other bytes stay as given, while render_json also brings them to UTF-8.
  line("arquivo: " + visible(std::string(file_name)) + ", " + std::to_string(s.bytes.size()) + " bytes");
  if (s.native) {
    line("cabeçalho: soma " + std::string(s.checksum_stored == s.checksum_computed ? "confere" : "errada"));
  }
  line("células: " + std::to_string(s.cells.size()));
  for (const Cell& c : s.cells) {
    const CellView v = view(s, c);
    std::string l = "  " + v.name + ": " + v.kind_words;
    if (v.error) l += "; erro";
    if (v.not_available) l += "; não disponível";
    if (v.locked) l += "; protegida";
    if (v.format) {
      // The format byte is split into halves: 0x32 reads "formato fixo, tabela 2".
      l += "; formato " + std::string(format_words(*v.format >> 4)) + ", tabela " +
           std::to_string(*v.format & 0x0F);
    }
    if (v.alignment != 0) l += "; alinhamento " + align_words(v.alignment);
    if (v.value) {
      // The quotes tell a text value that happens to read ERRO or ND from the words view() puts in
      // for the flags.
      const bool quoted = c.parsed && (v.kind == "text" || v.kind == "repeated_text" || v.kind == "text_value") &&
                          !v.error && !v.not_available;
      l += "; valor " + (quoted ? "\"" + visible(*v.value) + "\"" : visible(*v.value));
    }
    if (v.formula) l += "; fórmula " + visible(*v.formula);
    if (!v.code_hex.empty()) l += "; código " + v.code_hex;
    line(l);
  }
  if (s.settings) {
    const sheet::Settings& st = *s.settings;
    std::string split = st.SM == 0 ? "uma janela" : st.SM == 1 ? "divisão horizontal"
                        : st.SM == 2 ? "divisão vertical" : "divisão " + std::to_string(st.SM);
    if (st.SMSINC != 0) split += ", rolam juntas";
    line("janelas: " + split);
    line("  janela do cursor: " + window_text(st.T1));
    // The second window record is shown only when the sheet is split, as in render_json.
    if (st.SM != 0) line("  outra janela: " + window_text(st.T2));
    line(std::string("recálculo: ") + (st.AUTOM != 0 ? "automático" : "manual") +
         (st.CDIR != 0 ? ", por colunas" : ", por linhas") + ", iterações " + std::to_string(st.NINT));
    std::string widths;
    for (int col = 1; col <= sheet::kMaxColumn; ++col) {
      // Entry 0 of the array is not used, and a width of 0 means that the column has none of its
      // own. If no column has one, the line reads "padrão".
      if (st.LARCOL[static_cast<std::size_t>(col)] == 0) continue;
      widths += (widths.empty() ? "" : ", ") + formula::column_letters(col) + " " +
                std::to_string(st.LARCOL[static_cast<std::size_t>(col)]);
    }
    line("larguras de coluna: " + (widths.empty() ? std::string("padrão") : widths));
    std::string tables;
    for (std::size_t i = 0; i < 8; ++i) {
      tables += (i ? ", " : "") + std::to_string(i) + ": estilo " + hex2(st.TABFORM[i]) + " decimais " +
                std::to_string(st.TABDECI[i]);
    }
    line("tabelas de formato: " + tables);
    std::string rows, cols;
    // Rows and columns are gathered first, so that a list with no formats leaves out its whole
    // line.
    for (int r = 1; r <= sheet::kMaxRow; ++r) {
      const int f = st.FMTL[static_cast<std::size_t>(r)];
      if (f != 0) rows += (rows.empty() ? "" : ", ") + std::to_string(r) + " " + hex2(f);
    }
    for (int col = 1; col <= sheet::kMaxColumn; ++col) {
      const int f = st.FMTC[static_cast<std::size_t>(col)];
      if (f != 0) cols += (cols.empty() ? "" : ", ") + formula::column_letters(col) + " " + hex2(f);
    }
    if (!rows.empty()) line("formatos de linha: " + rows);
    if (!cols.empty()) line("formatos de coluna: " + cols);
    line("página: " + std::to_string(st.ALTF) + " linhas, " + std::to_string(st.ALTP) +
         " impressas, margem superior " + std::to_string(st.MSUP) + ", margem esquerda " +
         std::to_string(st.MESQ) + ", largura " + std::to_string(st.LRGF) + ", margem direita " +
         std::to_string(st.LRGP));
    // The size bounds the search for the NUL, so a page header that fills its array is still read
    // correctly.
    const std::string head = latin1_to_utf8(c_text(st.CABECA.data(), st.CABECA.size()));
    const std::string foot = latin1_to_utf8(c_text(st.RODAPE.data(), st.RODAPE.size()));
    if (!head.empty()) line("cabeçalho de página: " + visible(head));
    if (!foot.empty()) line("rodapé: " + visible(foot));
  }
  // The line depends on graphs_declared and not on the list, so a declared section from which no
  // graph was kept shows "gráficos: 0".
  if (s.graphs_declared) line("gráficos: " + std::to_string(s.graphs.size()));
  for (const Graph& g : s.graphs) {
    // Offsets used in a graph's bytes: seven ranges of 8 from 0, four titles of 32 from 124, six
    // legends of 32 from 252 to 443, then the type at 445 and the variant at 446. render_json uses
    // the same numbers, so both must change together.
    std::string l = "  gráfico " + std::to_string(g.number) + ": tipo " + std::to_string(g.bytes[445]) +
                    ", variante " + std::to_string(g.bytes[446]);
    for (int r = 0; r < 7; ++r) {
      // Range B has index 2 and so starts at byte 16.
      const std::string t = range_text(g.bytes.data() + 8 * r);
      if (!t.empty()) l += std::string("; ") + kGraphRanges[r] + " " + t;
    }
    for (int t = 0; t < 4; ++t) {
      const std::string title = latin1_to_utf8(c_text(g.bytes.data() + 124 + 32 * t, 32));
      if (!title.empty()) l += "; título " + std::to_string(t + 1) + " " + visible(title);
    }
    for (int t = 0; t < 6; ++t) {
      // Legend t belongs to range t + 1: the first, at 252, goes with A and the last, at 412, with
      // F.
      const std::string legend = latin1_to_utf8(c_text(g.bytes.data() + 252 + 32 * t, 32));
      if (!legend.empty()) l += std::string("; legenda ") + kGraphRanges[t + 1] + " " + visible(legend);
    }
    line(l);
  }
  line("problemas: " + (s.problems.empty() ? std::string("nenhum") : std::to_string(s.problems.size())));
  for (const Problem& p : s.problems) {
    std::string l = "  byte " + std::to_string(p.offset) + ": " + problem_text(p.kind);
    // The detail can carry bytes from the sheet's contents, so it is escaped like the other texts.
    if (!p.detail.empty()) l += " (" + visible(p.detail) + ")";
    line(l);
  }
  return out;
}

namespace {

// The number a decimal text stands for ("12.5", "-1E+63"); false for any other text.
bool decimal_number(const std::string& text, double& number) {
  const char* const end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && at == end && std::isfinite(number);
}

}  // namespace

std::string render_json(const Sheet& s, std::string_view file_name) {
  json j;
  j["file"] = file_name_utf8(file_name);
  j["size"] = s.bytes.size();
  j["native"] = s.native;
  if (s.native) {
    j["checksum"] = {{"stored", s.checksum_stored}, {"computed", s.checksum_computed}};
  }
  json cells = json::array();
  for (const Cell& c : s.cells) {
    const CellView v = view(s, c);
    json o;
    o["cell"] = v.name;
    o["row"] = c.row;
    o["column"] = c.column;
    o["offset"] = c.offset;
    o["kind"] = v.kind;
    o["error"] = v.error;
    o["not_available"] = v.not_available;
    o["locked"] = v.locked;
    if (v.format) {
      o["format"] = {{"byte", *v.format}, {"kind", format_name(*v.format >> 4)}, {"entry", *v.format & 0x0F}};
    } else {
      o["format"] = nullptr;
    }
    o["alignment"] = align_name(v.alignment);
    // A number as a JSON number, with its decimal text beside it: the digits the sheet holds,
    // which a binary floating value may not keep.
    double number = 0;
    if (v.value && v.kind == std::string_view("number") && decimal_number(*v.value, number)) {
      o["value"] = number;
      o["value_text"] = *v.value;
    } else {
      o["value"] = v.value ? json(*v.value) : json();
    }
    o["formula"] = v.formula ? json(*v.formula) : json();
    if (!v.code_hex.empty()) o["code"] = v.code_hex;
    cells.push_back(std::move(o));
  }
  j["cells"] = std::move(cells);
  if (s.settings) {
    const sheet::Settings& st = *s.settings;
    json o;
    o["split"] = st.SM;
    o["scroll_together"] = st.SMSINC != 0;
    o["windows"] = json::array({window_json(st.T1)});
    if (st.SM != 0) o["windows"].push_back(window_json(st.T2));
    o["recalculation"] = {{"automatic", st.AUTOM != 0}, {"by_columns", st.CDIR != 0}, {"iterations", st.NINT}};
    json widths = json::object();
    json col_formats = json::object();
    json row_formats = json::object();
    for (int col = 1; col <= sheet::kMaxColumn; ++col) {
      const auto i = static_cast<std::size_t>(col);
      if (st.LARCOL[i] != 0) widths[formula::column_letters(col)] = st.LARCOL[i];
      if (st.FMTC[i] != 0) col_formats[formula::column_letters(col)] = st.FMTC[i];
    }
    for (int r = 1; r <= sheet::kMaxRow; ++r) {
      const auto i = static_cast<std::size_t>(r);
      if (st.FMTL[i] != 0) row_formats[std::to_string(r)] = st.FMTL[i];
    }
    o["column_widths"] = std::move(widths);
    o["column_formats"] = std::move(col_formats);
    o["row_formats"] = std::move(row_formats);
    json tables = json::array();
    for (std::size_t i = 0; i < 8; ++i) tables.push_back({{"style", st.TABFORM[i]}, {"decimals", st.TABDECI[i]}});
    o["format_tables"] = std::move(tables);
    o["page"] = {{"length", st.ALTF}, {"lines", st.ALTP}, {"top_margin", st.MSUP}, {"left_margin", st.MESQ},
                 {"width", st.LRGF}, {"right_margin", st.LRGP},
                 {"header", latin1_to_utf8(c_text(st.CABECA.data(), st.CABECA.size()))},
                 {"footer", latin1_to_utf8(c_text(st.RODAPE.data(), st.RODAPE.size()))}};
    j["settings"] = std::move(o);
  } else {
    j["settings"] = nullptr;
  }
  json graphs = json::array();
  for (const Graph& g : s.graphs) {
    json o;
    o["number"] = g.number;
    o["offset"] = g.offset;
    o["kind"] = g.bytes[445];
    o["variant"] = g.bytes[446];
    json ranges = json::object();
    for (int r = 0; r < 7; ++r) {
      const std::string t = range_text(g.bytes.data() + 8 * r);
      if (!t.empty()) ranges[kGraphRanges[r]] = t;
    }
    o["ranges"] = std::move(ranges);
    json titles = json::array();
    for (int t = 0; t < 4; ++t) titles.push_back(latin1_to_utf8(c_text(g.bytes.data() + 124 + 32 * t, 32)));
    o["titles"] = std::move(titles);
    json legends = json::array();
    for (int t = 0; t < 6; ++t) legends.push_back(latin1_to_utf8(c_text(g.bytes.data() + 252 + 32 * t, 32)));
    o["legends"] = std::move(legends);
    graphs.push_back(std::move(o));
  }
  j["graphs"] = std::move(graphs);
  json problems = json::array();
  for (const Problem& p : s.problems) {
    problems.push_back({{"offset", p.offset}, {"problem", problem_name(p.kind)},
                        {"message", problem_text(p.kind)}, {"detail", p.detail}});
  }
  j["problems"] = std::move(problems);
  return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace conv::dump
