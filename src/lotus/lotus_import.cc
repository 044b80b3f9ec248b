#include "lotus/lotus_import.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "console/texts.h"
#include "lotus/cell_workers.h"
#include "sheet/worker_pool.h"

namespace conv::lotus {

namespace {

// The four cell codes must stay consecutive from kInteger on, because ECELULA indexes its table of
// lengths with code - kInteger.
enum Code : int {
  kEnd = 1, kRecalcMode = 2, kRecalcOrder = 3, kSplit = 4, kSync = 5, kWindow1 = 7,
  kColumnWidth = 8, kWindow2 = 9, kInteger = 13, kNumber = 14, kLabel = 15, kFormula = 16,
  kProtect = 36, kFooter = 37, kHeader = 38, kMargins = 40, kGraph = 45, kNamedGraph = 46,
  kIterations = 47, kCursorWindow = 49,
};

constexpr std::size_t kGraphRanges = 7;
// The slots are contiguous: four titles from 124 end at 252, where the six legends start, and
// those end at 444, the first of the single bytes that GRAFICO sets.
constexpr std::size_t kTitleSlot = 124, kLegendSlot = 252, kSlotSize = 32;

// The body of the record being handled; fields past its length are not there.
struct Body {
  const std::uint8_t* bytes;
  std::size_t length;
  // byte and word do not check the length themselves. cx.body still holds bytes of earlier records
  // past the current length, so a read without this test could pick up stale data.
  bool has(std::size_t at, std::size_t n) const { return at + n <= length; }
  std::uint8_t byte(std::size_t at) const { return bytes[at]; }
  // Least significant byte first, then made signed, so FF FF reads as -1.
  std::int16_t word(std::size_t at) const { return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8); }
};

Body body_of(const LotusImport& cx) { return {cx.body.data(), cx.length}; }

// A word of the body when it is there, otherwise `fallback`.
int word_or(const Body& b, std::size_t at, int fallback) { return b.has(at, 2) ? b.word(at) : fallback; }

void one_byte_setting(LotusImport& cx, int code) {
  const Body b = body_of(cx);
  if (!b.has(0, 1)) return;
  const std::uint8_t v = b.byte(0);
  sheet::Settings& s = cx.settings;
  switch (code) {
    case kRecalcMode: s.AUTOM = v == 0xFF ? 1 : 0; break;
    case kRecalcOrder: s.CDIR = v == 1 ? 1 : 0; break;
    // TELA1 and TELA2 read SM: 1 puts the second window below the first, 2 puts it to the right,
    // and 0 means one window.
    case kSplit: s.SM = v == 1 ? 2 : v == 0xFF ? 1 : 0; break;
    case kSync: s.SMSINC = v == 0xFF ? 1 : 0; break;
    case kIterations: s.NINT = v; break;
    default:  // kProtect: any byte but 0 puts the locks in force
      s.T1.locks_on = s.T2.locks_on = v != 0 ? 1 : 0;
      break;
  }
}

void LARGCOL(LotusImport& cx) {
  const Body b = body_of(cx);
  if (!b.has(0, 3)) return;
  const int column = b.word(0);
  if (column < 0 || column >= sheet::kMaxColumn) return;  // no such column
  // Source columns count from 0 and LARCOL is used from 1, so column 0 sets slot 1.
  cx.settings.LARCOL[static_cast<std::size_t>(column) + 1] = b.byte(2);
}

// Keeps one section of a page text that bars divide. Text without a bar is kept from its start.
// The first bar restarts the output, so what follows it overwrites what came before, and a second
// bar ends it: "a|bcd|e" gives "bcd".
void TITULO(LotusImport& cx, std::array<std::uint8_t, sheet::kPageTextSize>& text) {
  text.fill(0);
  const Body b = body_of(cx);
  std::size_t i = 0;
  bool bar = false;
  for (std::size_t at = 0; at < b.length; ++at) {
    const std::uint8_t ch = b.byte(at);
    if (ch == '|' && !bar) {
      i = 0;
      bar = true;
      continue;
    }
    if (ch == '|') break;
    text[i] = ch;
    // The NUL has just been stored, so the text is already ended.
    if (ch == 0) return;
    if (++i == sheet::kPageTextSize - 1) break;
  }
  text[i] = 0;  // a text cut at a bar, at 30 characters or at the record's end
}

void IMPRESSA(LotusImport& cx) {
  const Body b = body_of(cx);
  sheet::Settings& s = cx.settings;
  if (b.has(0, 2)) s.MESQ = b.word(0);
  if (b.has(2, 2)) s.LRGP = b.word(2);
  if (b.has(4, 2)) s.ALTF = b.word(4);
  if (b.has(6, 2)) s.MSUP = b.word(6);
  // The lines left for text are the page length less the top and bottom margins: 66, 2 and 2 give
  // 62. A body that holds word 8 also holds words 4 and 6.
  if (b.has(8, 2)) s.ALTP = static_cast<std::int16_t>(b.word(4) - b.word(6) - b.word(8));
  // The form is 80 columns wide until the two words add up to more: 4 + 76 stays at 80, 4 + 77
  // gives 132.
  if (b.has(2, 2)) s.LRGF = b.word(2) + b.word(0) > 80 ? 132 : 80;
}

// The fields both window records share.
void window_fields(LotusImport& cx, sheet::WindowRecord& w, const Body& b) {
  if (b.has(0, 2)) w.cursor_column = static_cast<std::int16_t>(b.word(0) + 1);
  if (b.has(2, 2)) w.cursor_row = static_cast<std::int16_t>(b.word(2) + 1);
  if (b.has(4, 1)) {
    // FORMATO must run before show_formulas is set, because it leaves its answer in cx.FTEXTO. It
    // may also add an entry to the format table and it changes cx.PROT.
    w.format = FORMATO(cx, b.byte(4), true);
    w.show_formulas = cx.FTEXTO;
  }
  if (b.has(6, 2)) w.column_width = static_cast<std::uint8_t>(b.word(6) & 0xFF);
  if (b.has(12, 2)) w.first_column = static_cast<std::int16_t>(b.word(12) + 1);
  if (b.has(14, 2)) w.first_row = static_cast<std::int16_t>(b.word(14) + 1);
}

void finish_window(sheet::WindowRecord& w) {
  w.b22 = 0;
  w.b23 = 1;
  w.b25 = 1;
  w.b28 = 0;
}

void mark_cursor(sheet::Settings& s) {
  s.LIHL = s.LFHL = s.T1.cursor_row;
  s.CIHL = s.CFHL = s.T1.cursor_column;
}

// Fills the first window and, when SM asks for a split, places both. SM has to be set by then, so
// a split record takes effect here only if it came before this one.
void TELA1(LotusImport& cx) {
  const Body b = body_of(cx);
  sheet::Settings& s = cx.settings;
  sheet::WindowRecord& t1 = s.T1;
  window_fields(cx, t1, b);
  const int r = word_or(b, 10, 0);
  const int tc = word_or(b, 16, 0);
  const int tr = word_or(b, 18, 0);
  const int w = word_or(b, 28, 0);
  if (tc != 0 && b.has(20, 2)) {
    t1.title_column_first = static_cast<std::int16_t>(b.word(20) + 1);
    // The last title column is inclusive and counts from 1: source column 0 with tc of 2 gives
    // columns 1 to 2.
    t1.title_column_last = static_cast<std::int16_t>(b.word(20) + tc);
  }
  if (tr != 0 && b.has(22, 2)) {
    t1.title_row_first = static_cast<std::int16_t>(b.word(22) + 1);
    t1.title_row_last = static_cast<std::int16_t>(b.word(22) + tr);
  }
  if (s.SM == 0) {
    t1.height = 18;
    t1.width = 78;
    // Keeps the cursor within the rows on show, less the title rows: first row 1 without titles
    // allows row 17, with two title rows row 15.
    const int limit = t1.first_row + 16 - tr;
    if (t1.cursor_row > limit) t1.cursor_row = static_cast<std::int16_t>(limit);
    // Comes after the limit is applied, so that the marked range is the cell where the cursor ends
    // up.
    mark_cursor(s);
  } else {
    // Split windows carry no titles, so the ones read above are dropped.
    t1.title_row_first = t1.title_column_first = t1.title_row_last = t1.title_column_last = -1;
    sheet::WindowRecord& t2 = s.T2;
    t1.top = t1.left = 0;
    if (s.SM == 1) {
      // The two heights always add up to 18: r of 8 gives 9 rows above and 9 below, with the
      // second window starting at row 9.
      t1.height = static_cast<std::uint8_t>(r + 1);
      t1.width = 78;
      t2.top = static_cast<std::uint8_t>(r + 1);
      t2.left = 0;
      t2.height = static_cast<std::uint8_t>(17 - r);
      t2.width = 78;
    } else {
      t1.height = 18;
      // Side by side, the widths add up to 78: w of 36 gives 41 and 37, and the second window
      // starts at column 41.
      t1.width = static_cast<std::uint8_t>(w + 5);
      t2.top = 0;
      t2.left = static_cast<std::uint8_t>(w + 5);
      t2.height = 18;
      t2.width = static_cast<std::uint8_t>(73 - w);
    }
  }
  finish_window(t1);
}

void TELA2(LotusImport& cx) {
  const Body b = body_of(cx);
  sheet::WindowRecord& t2 = cx.settings.T2;
  window_fields(cx, t2, b);
  if (cx.settings.SM == 1) {
    // Uses the height that TELA1 gave this window, so the first window's record has to come
    // earlier. A height of 9 with first row 1 allows the cursor down to row 8.
    const int limit = t2.first_row + t2.height - 2;
    if (t2.cursor_row > limit) t2.cursor_row = static_cast<std::int16_t>(limit);
  }
  finish_window(t2);
}

void TELATIV(LotusImport& cx) {
  const Body b = body_of(cx);
  if (!b.has(0, 1) || b.byte(0) != 2) return;
  cx.settings.cursor_in_t2 = true;
  mark_cursor(cx.settings);
}

void put_word(sheet::GraphRecord& g, std::size_t at, int v) {
  g[at] = static_cast<std::uint8_t>(v & 0xFF);
  g[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// Bytes of a source field into a slot, up to and including a NUL, at most `limit`.
void text_field(const Body& b, std::size_t from, std::size_t limit, std::uint8_t* slot) {
  for (std::size_t i = 0; i < limit && b.has(from + i, 1); ++i) {
    slot[i] = b.byte(from + i);
    if (slot[i] == 0) return;
  }
}

// The fields that the body holds; a body shorter than the layout (the 435 bytes that release
// 1A writes) leaves the rest 0.
void GRAFICO(LotusImport& cx, int code) {
  sheet::Settings& s = cx.settings;
  if (s.GRAFATIV >= sheet::kMaxGraphs) return;
  const Body b = body_of(cx);
  // A named graph has 16 more bytes in front, and every later offset shifts by them.
  const std::size_t base = code == kNamedGraph ? 16 : 0;
  sheet::GraphRecord g{};
  bool any = false;
  for (std::size_t k = 0; k < kGraphRanges; ++k) {
    const std::size_t at = base + 8 * k;
    // A first word of -1 marks a range that is not in use; its slot stays 0.
    if (!b.has(at, 8) || b.word(at) == -1) continue;
    // The source holds column before row and counts from 0; the native record holds row before
    // column and counts from 1. Source words 0, 1, 0, 5 become 2, 1, 6, 1.
    put_word(g, 8 * k, b.word(at + 2) + 1);
    put_word(g, 8 * k + 2, b.word(at) + 1);
    put_word(g, 8 * k + 4, b.word(at + 6) + 1);
    put_word(g, 8 * k + 6, b.word(at + 4) + 1);
    any = true;
  }
  if (!any) return;
  const std::size_t type_at = base + 56 + 2 + 46;
  if (b.has(type_at, 1)) {
    static constexpr std::uint8_t kKinds[6][2] = {{5, 0}, {4, 2}, {6, 0}, {0, 0}, {2, 0}, {4, 3}};
    const std::uint8_t t = b.byte(type_at);
    g[445] = t < 6 ? kKinds[t][0] : 0;
    g[446] = t < 6 ? kKinds[t][1] : 0;
  }
  if (b.has(type_at + 1, 1)) g[447] = static_cast<std::uint8_t>(b.byte(type_at + 1) + 2);
  const std::size_t titles_at = type_at + 2 + 47;
  // Source titles are 40 bytes apart, but only 30 are copied, so a title without a NUL still ends
  // in the zeros of its 32-byte slot.
  for (std::size_t k = 0; k < 4; ++k) text_field(b, titles_at + 40 * k, 30, g.data() + kTitleSlot + kSlotSize * k);
  const std::size_t legends_at = titles_at + 4 * 40;
  for (std::size_t k = 0; k < 6; ++k) text_field(b, legends_at + 20 * k, 20, g.data() + kLegendSlot + kSlotSize * k);
  g[444] = 0;
  g[448] = 19;
  g[449] = 2;
  // Counted before storing, so graphs occupy GRAF from 1 and element 0 is not written here.
  ++s.GRAFATIV;
  s.GRAF[static_cast<std::size_t>(s.GRAFATIV)] = g;
}

void FIMPLAN(LotusImport& cx) {
  // Written cells have row and column of at least 1, so a pair of zeros where the next position
  // would stand cannot be taken for a cell.
  sheet::GRV_INT(cx.out, 0);
  sheet::GRV_INT(cx.out, 0);
  sheet::GRV_GRAF(cx.out, cx.settings);
  sheet::GRV_VAR(cx.out, cx.settings);
}

// A word of the source; false at its end.
bool read_word(sheet::ByteSource& in, int& value) {
  const int lo = in.get();
  const int hi = in.get();
  // Testing the high byte is enough: when the source ends after the low byte, half a word counts
  // as the end too.
  if (hi < 0) return false;
  value = lo | hi << 8;
  return true;
}

// The body of `length` bytes into cx.body; false when the source ends inside it.
bool read_body(LotusImport& cx, int length) {
  cx.length = static_cast<std::size_t>(length);
  return cx.in.read(std::span<std::uint8_t>(cx.body.data(), cx.length)) == cx.length;
}

}  // namespace

// Returns the number, 1 to 7, of a format table entry, shared by all cells and windows that ask
// for the same thing. All currency formats share one entry, whatever their decimals. When the
// table is full the result is 0, which leaves the caller with the bare kind.
int FORMOPC(sheet::Settings& s, int decimals, bool currency) {
  if (currency) {
    if (s.FCUR != 0) return s.FCUR;
    if (s.FO >= 7) return 0;
    ++s.FO;
    s.TABFORM[static_cast<std::size_t>(s.FO)] = 0x8D;
    s.FCUR = s.FO;
    return s.FO;
  }
  for (int i = 1; i <= s.FO; ++i) {
    // The currency entry is passed over because its decimals are not set here, so a chance match
    // would give a plain number the currency format.
    if (s.TABDECI[static_cast<std::size_t>(i)] == decimals && i != s.FCUR) return i;
  }
  if (s.FO >= 7) return 0;
  ++s.FO;
  s.TABDECI[static_cast<std::size_t>(s.FO)] = static_cast<std::uint8_t>(decimals);
  return s.FO;
}

// Translates a Lotus format byte: bit 7 is protection, bits 4 to 6 the type, the low four bits the
// decimals or, for type 7, a special format. The result has the kind in the high half and a table
// number in the low half: 0x02 with an empty table gives 0x31. PROT and FTEXTO are set again on
// each call, so they must be used before the next one.
std::uint8_t FORMATO(LotusImport& cx, std::uint8_t format, bool window) {
  cx.PROT = (format & 0x80) != 0 ? 1 : 0;
  cx.FTEXTO = 0;
  const int t = (format >> 4) & 7, n = format & 0x0F;
  if (t == 7) {
    static constexpr std::uint8_t kSpecial[5] = {0x70, 0x10, 0x80, 0x90, 0xA0};
    if (n < 5) return kSpecial[n];
    if (n == 5 && window) cx.FTEXTO = 1;
    return 0;
  }
  static constexpr std::uint8_t kKinds[7] = {0x30, 0x40, 0x50, 0x60, 0x30, 0, 0};
  const std::uint8_t kind = kKinds[t];
  if (t == 2) return static_cast<std::uint8_t>(kind + FORMOPC(cx.settings, n, true));
  // No decimals needs no table entry, which saves one of the seven places.
  if (n == 0) return kind;
  return static_cast<std::uint8_t>(kind + FORMOPC(cx.settings, n, false));
}

void build_cell(CellBuilder& c, int code, const std::uint8_t* body, std::size_t length, std::uint8_t format,
                bool locked) {
  sheet::Work& w = c.WORK;
  const Body b{body, length};
  // Every byte the last record used, and only those, may be other than 0.
  if (w[sheet::kSizeByte] == 0) {
    w.fill(0);
  } else {  // whole units of 16 bytes
    const std::size_t used = sheet::record_length(w);
    for (std::size_t at = 0; at < used; at += 16) std::memset(w.data() + at, 0, 16);
  }
  c.COLUNA = b.word(1) + 1;
  c.LINHA = b.word(3) + 1;
  if (code == kLabel) {
    w[sheet::kKindByte] = locked ? 0x85 : sheet::kText;
    w[sheet::kFormatByte] = sheet::kPlainPrefix;
    int alignment = 0;
    switch (b.byte(5)) {
      case '"': alignment = 1; break;
      case '\'': alignment = 2; break;
      case '^': alignment = 3; break;
      case '\\': w[sheet::kFormatByte] = sheet::kRepeatPrefix; break;
      default: break;
    }
    // At most 239 characters, up to the NUL or the end of the record.
    std::size_t n = 0;
    while (n < 239 && b.has(6 + n, 1) && b.byte(6 + n) != 0) {
      w[sheet::kValueArea + n] = b.byte(6 + n);
      ++n;
    }
    sheet::set_size(w, 7 + n, alignment);
    return;
  }
  w[sheet::kFormatByte] = format;
  if (locked) w[sheet::kKindByte] = sheet::kLockedFlag;
  if (code == kInteger) {
    INTEIRO(c, b.word(5));
  } else if (code == kNumber) {
    DOUPREC(c, std::span<const std::uint8_t, 8>(body + 5, 8));
  } else {
    const std::size_t declared = static_cast<std::uint16_t>(b.word(13));
    const std::size_t n = std::min(declared, length - 15);
    FORMULA(c, std::span<const std::uint8_t, 8>(body + 5, 8), std::span<const std::uint8_t>(body + 15, n));
  }
  const std::size_t used = c.code_length + 20;
  w[sheet::kSizeByte] = static_cast<std::uint8_t>((used + 15) / 16 * 8);
}

namespace {

// What the loop does for a cell record itself, in the records' order: the fixed part of its
// kind, its format byte (FORMATO fills the format tables and sets PROT), whether it lands in
// the sheet (a cell outside it has no place in it). False: no cell to build.
bool cell_in_sheet(LotusImport& cx, int code, const Body& b, std::uint8_t& format) {
  static constexpr std::size_t kFixed[4] = {7, 13, 6, 15};  // integer, number, label, formula
  if (!b.has(0, kFixed[code - kInteger])) return false;
  format = FORMATO(cx, b.byte(0), false);
  const int column = b.word(1) + 1, row = b.word(3) + 1;
  if (row < 1 || row > sheet::kMaxRow || column < 1 || column > sheet::kMaxColumn) {
    ++cx.cells_outside;
    return false;
  }
  ++cx.written;
  if (code == kFormula) ++cx.formulas;
  return true;
}

bool is_cell(int code) { return code >= kInteger && code <= kFormula; }

// ECELULA of a body that lies elsewhere.
void cell_record(LotusImport& cx, int code, const Body& b) {
  std::uint8_t format = 0;
  if (!cell_in_sheet(cx, code, b, format)) return;
  CellBuilder& c = cx.cell;
  build_cell(c, code, b.bytes, b.length, format, cx.PROT != 0);
  sheet::write_entry(cx.out, c.LINHA, c.COLUNA, c.WORK);
}

}  // namespace

void ECELULA(LotusImport& cx, int code) { cell_record(cx, code, body_of(cx)); }

void handle_record(LotusImport& cx, int code) {
  switch (code) {
    case kRecalcMode: case kRecalcOrder: case kSplit: case kSync: case kProtect: case kIterations:
      one_byte_setting(cx, code);
      break;
    case kWindow1: TELA1(cx); break;
    case kColumnWidth: LARGCOL(cx); break;
    case kWindow2: TELA2(cx); break;
    case kInteger: case kNumber: case kLabel: case kFormula: ECELULA(cx, code); break;
    case kFooter: TITULO(cx, cx.settings.RODAPE); break;
    case kHeader: TITULO(cx, cx.settings.CABECA); break;
    case kMargins: IMPRESSA(cx); break;
    case kGraph: case kNamedGraph: GRAFICO(cx, code); break;
    case kCursorWindow: TELATIV(cx); break;
    default: break;  // any other record is skipped whole
  }
}

namespace {

// Every record is consumed by its length word, whatever its handler reads. The loop builds the
// cells itself until cx.threads allows workers and the cells prove costly enough (see below);
// from then on they go to `workers`.
sheet::Error CONVERT(LotusImport& cx, std::unique_ptr<CellWorkers>& workers) {
  int code = 0, length = 0;
  bool may_start = cx.threads > 1;
  // The cells since the last look: how many, and how many of them cost work of their own.
  std::uint64_t looked_at = 0, costly_before = 0, next_look = cx.sequential_cells;
  for (;;) {
    // The code and length words where they lie in the source's buffer, when all four bytes
    // are there (the end record is two).
    if (const std::uint8_t* p = cx.in.peek(4)) {
      code = p[0] | p[1] << 8;
      if (code == kEnd) {
        cx.in.skip(2);
        break;
      }
      length = p[2] | p[3] << 8;
      cx.in.skip(4);
    } else {
      if (!read_word(cx.in, code)) return {sheet::Fault::kTruncated, cx.in.offset()};
      if (code == kEnd) break;
      if (!read_word(cx.in, length)) return {sheet::Fault::kTruncated, cx.in.offset()};
    }
    if (!is_cell(code)) {
      if (!read_body(cx, length)) return {sheet::Fault::kTruncated, cx.in.offset()};
      handle_record(cx, code);
      continue;
    }
    // A cell's body is read where it lies in the source's buffer when it is all there.
    Body b{cx.in.peek(static_cast<std::size_t>(length)), static_cast<std::size_t>(length)};
    if (b.bytes != nullptr) {
      cx.in.skip(b.length);
    } else {
      if (!read_body(cx, length)) return {sheet::Fault::kTruncated, cx.in.offset()};
      b.bytes = cx.body.data();
    }
    if (workers) {
      std::uint8_t format = 0;
      if (cell_in_sheet(cx, code, b, format)) workers->add(code, b.bytes, b.length, format, cx.PROT != 0, cx.out);
      continue;
    }
    cell_record(cx, code, b);
    if (may_start && cx.written >= next_look) {
      // Cells that cost little (texts, repeated numbers) are built by the loop in less time
      // than it takes to hand them over: the workers start once a quarter of the cells since
      // the last look cost more, looked at every sequential_cells cells.
      const std::uint64_t costly = cx.formulas + cx.cell.numbers_converted;
      if (4 * (costly - costly_before) >= cx.written - looked_at) {
        may_start = false;
        workers = std::make_unique<CellWorkers>(cx.threads - 1);  // the loop is one of the threads
        cx.workers_started = workers->started();
        if (cx.workers_started == 0) workers.reset();
      }
      looked_at = cx.written;
      costly_before = costly;
      next_look = cx.written + std::max<std::uint64_t>(cx.sequential_cells, 1);
    }
  }
  return {};
}

}  // namespace

sheet::Error lotus_to_native(LotusImport& cx) {
  int code = 0, length = 0;
  // TST_HEAD: a first record of two bytes holding the version word; its code is not looked at.
  if (!read_word(cx.in, code) || !read_word(cx.in, length) || length != 2 || !read_body(cx, length) ||
      (cx.body[0] | cx.body[1] << 8) != kVersion) {
    return {sheet::Fault::kBadHeader, cx.in.offset()};
  }
  cx.header.GRV_HEAD(cx.out);
  sheet::INICIALI(cx.settings);
  cx.PROT = cx.FTEXTO = 0;
  std::unique_ptr<CellWorkers> workers;
  const sheet::Error error = CONVERT(cx, workers);
  // What was queued before an early end is written all the same, as it would have been one
  // cell at a time.
  if (workers) workers->finish(cx.out);
  if (!error.ok()) return error;
  FIMPLAN(cx);
  return {};
}

console::OptionResult LOT_QV2(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination) {
  if (!files::open_for_option(con, files, option, source, destination)) return 0;
  sheet::Error error;
  {
    const auto cx = std::make_unique<LotusImport>(files.ARQ_FTE(), files.ARQ_DST());
    cx->threads = sheet::conversion_threads();
    error = lotus_to_native(*cx);
  }
  if (files.source_failed()) return files::report_unreadable_source(con, files);
  if (error.ok()) return 1;
  if (error.fault == sheet::Fault::kTruncated) {
    files::report_failure(con, console::text::kSourceTruncated, console::text::kSourceErrorWidth);
  } else {
    files::report_failure(con, con.screen_text_of(source) + std::string(option.not_this_format), 0);
  }
  files.abandon();
  return 0;
}

}  // namespace conv::lotus
