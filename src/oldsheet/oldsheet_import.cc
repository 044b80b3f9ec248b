#include "oldsheet/oldsheet_import.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "console/texts.h"
#include "sheet/worker_pool.h"

namespace conv::oldsheet {

namespace {

// Offsets of the version-1 settings section.
constexpr std::size_t kColumnsByColumn = 400;  // recalculation by columns
constexpr std::size_t kDefaultWidth = 401;
constexpr std::size_t kScrollTogether = 402;
constexpr std::size_t kTitleColumnFirst = 506;
constexpr std::size_t kTitleColumnLast = 507;
constexpr std::size_t kTitleRowFirst = 508;
constexpr std::size_t kTitleRowLast = 510;
constexpr std::size_t kWidths = 512;       // columns 1 to 64
constexpr std::size_t kFirstColumnShown = 576;
constexpr std::size_t kFirstRowShown = 577;
constexpr std::size_t kWindowSetting = 579;
constexpr std::size_t kDirection = 580;
constexpr std::size_t kAutomatic = 582;
constexpr std::size_t kCursorRow = 583;
constexpr std::size_t kCursorColumn = 585;
constexpr std::size_t kColumnFormats = 589;  // columns 1 to 64
constexpr std::size_t kRowFormats = 653;     // rows 1 to 254
constexpr int kOldColumns = 64;
constexpr int kOldRows = 254;

std::int16_t int16_at(const std::array<std::uint8_t, kOldSettingsSize>& v, std::size_t at) {
  return static_cast<std::int16_t>(v[at] | v[at + 1] << 8);
}

sheet::Error not_old_sheet(const Qv1Import& cx) { return {sheet::Fault::kNotNativeSheet, cx.in.offset()}; }
// The source ends among its cells, before the end byte: told as such where the caller asks,
// otherwise as no sheet of the older edition, as the menu tells it.
sheet::Error cut_short(const Qv1Import& cx) {
  return {cx.tell_truncated ? sheet::Fault::kTruncated : sheet::Fault::kNotNativeSheet, cx.in.offset()};
}

// Passes over `count` bytes; false when the source ends before the last of them.
bool skip(sheet::ByteSource& in, std::size_t count) { return in.skip(count) == count; }

void LER_CEL1(sheet::ByteSource& in, WorkQv1& body) {
  // A body that lies whole in the source's buffer, as nearly all do, is copied from there.
  if (const std::uint8_t* kind = in.peek(1); kind != nullptr) {
    const std::size_t length = body_length(kind[kOldKind]);
    // With the work record's size in the buffer, copies of fixed sizes: the record's bytes,
    // then zeros over those past the body, which is whole units of 16 bytes.
    if (const std::uint8_t* p = in.peek(kWorkQv1Size); p != nullptr) {
      static_assert(kWorkQv1Size == 5 * 16 + 12);
      std::memcpy(body.data(), p, kWorkQv1Size);
      if (length < kWorkQv1Size) {
        for (std::size_t at = length; at < 5 * 16; at += 16) std::memset(body.data() + at, 0, 16);
        std::memset(body.data() + 5 * 16, 0, 12);
      }
      in.skip(length);
      return;
    }
    if (const std::uint8_t* p = in.peek(length); p != nullptr) {
      const std::size_t kept = std::min(length, kWorkQv1Size);
      std::memcpy(body.data(), p, kept);
      std::fill(body.begin() + static_cast<std::ptrdiff_t>(kept), body.end(), 0);
      in.skip(length);
      return;
    }
  }
  // Bytes are gathered as ints first: a store of a byte may alias the stream's own fields and
  // make every read reload them.
  std::array<int, kWorkQv1Size> read;
  for (std::size_t i = 0; i < 3; ++i) read[i] = sheet::LER_CAR(in);
  const std::size_t length = body_length(static_cast<std::uint8_t>(read[kOldKind]));
  const std::size_t kept = std::min(length, kWorkQv1Size);
  for (std::size_t i = 3; i < kept; ++i) read[i] = sheet::LER_CAR(in);
  sheet::DESPREZA(in, static_cast<int>(length - kept));
  for (std::size_t i = 0; i < kept; ++i) body[i] = static_cast<std::uint8_t>(read[i]);
  std::fill(body.begin() + static_cast<std::ptrdiff_t>(kept), body.end(), 0);
}

// The place of the next cell entry, as the native file has it: row, then column, 16 bits each,
// row low byte first. False at the end byte (or the end of the source, which the check ruled
// out).
bool read_place(sheet::ByteSource& in, std::uint8_t (&place)[4]) {
  place[3] = 0;
  if (const std::uint8_t* p = in.peek(3); p != nullptr) {
    in.skip(1);
    if (p[0] == kEndByte) return false;
    place[0] = p[1];
    place[1] = p[2];
    place[2] = p[0];
    in.skip(2);
    return true;
  }
  const int column = sheet::LER_CAR(in);
  if (column == kEndByte || column < 0) return false;
  const int row = sheet::LER_INT(in);
  place[0] = static_cast<std::uint8_t>(row & 0xFF);
  place[1] = static_cast<std::uint8_t>((row >> 8) & 0xFF);
  place[2] = static_cast<std::uint8_t>(column);
  return true;
}

void end_of_cells(sheet::ByteSink& out) {
  sheet::GRV_INT(out, 0);
  sheet::GRV_INT(out, 0);
}

// The cells up to the end byte, then the end-of-cells marker. The entries were checked, so
// each is whole and ends before the end byte.
sheet::Error TQV1_QV2(Qv1Import& cx) {
  for (std::uint8_t place[4]; read_place(cx.in, place);) {
    const std::uint64_t at = cx.in.offset();
    LER_CEL1(cx.in, cx.cells.WRKQV1);
    if (CEL1CEL2(cx.cells) == CellResult::kUnknownFunction) return {sheet::Fault::kUnknownOldFunction, at};
    cx.out.write(place);
    sheet::GRV_CEL(cx.out, cx.cells.WORK);
  }
  end_of_cells(cx.out);
  return {};
}

struct Part {  // a run of cell entries that one thread converts
  std::uint64_t first = 0;  // where its first entry begins in the source
  std::size_t entries = 0;
  std::uint64_t failed_at = 0;  // where the body with an unknown function began; 0: none
};

// The entries of `part`, from the sheet in memory, into `made`. It stops at a formula with an
// unknown function, as TQV1_QV2 does.
void convert_part(std::span<const std::uint8_t> sheet, Part& part, CellConversion& c, sheet::ByteSink& made) {
  sheet::MemorySource in(sheet.subspan(part.first));
  std::uint8_t place[4];
  for (std::size_t e = 0; e < part.entries && read_place(in, place); ++e) {
    const std::uint64_t at = part.first + in.offset();
    LER_CEL1(in, c.WRKQV1);
    if (CEL1CEL2(c) == CellResult::kUnknownFunction) {
      part.failed_at = at;
      return;
    }
    made.write(place);
    sheet::GRV_CEL(made, c.WORK);
  }
}

}  // namespace

sheet::Error check_old_sheet(Qv1Import& cx) {
  sheet::ByteSource& in = cx.in;
  // A version-2 file starts with the identification text and its checksum. The text is
  // compared whole: the header check alone takes 128 zero bytes, which may open a version-1
  // sheet.
  const bool version_2 = cx.header.EHDR_QV2(in) == 1;
  const auto& ident = sheet::header_template();
  if (version_2 && std::equal(ident.begin() + sheet::kIdentFirst, ident.begin() + sheet::kIdentFirst + sheet::kIdentLength,
                              cx.header.HDRAUX.begin() + sheet::kIdentFirst)) {
    return not_old_sheet(cx);
  }
  if (!skip(in, kOldSettingsSize - sheet::kHeaderSize)) return not_old_sheet(cx);
  cx.cell_entries = 0;
  cx.part_starts.clear();
  for (;;) {
    if (cx.mark_parts && cx.cell_entries % kPartEntries == 0) cx.part_starts.push_back(in.offset());
    // Place, kind and the body's first bytes straight from the buffer where they lie whole;
    // the end byte and a source that ends go the long way below.
    if (const std::uint8_t* p = in.peek(3 + kOldFormula); p != nullptr && p[0] != kEndByte) {
      const int row = p[1] + 256 * p[2];
      const std::uint8_t* head = p + 3;
      if (p[0] == 0 || row < 1 || row > sheet::kMaxRow) {
        in.skip(4);  // refused where the long way refuses it: after the kind
        return not_old_sheet(cx);
      }
      const std::size_t length = body_length(head[kOldKind]);
      const bool number = head[kOldKind] >> 4 == kOldNumberKind;
      const std::size_t content = number ? kOldFormula + head[kOldFormulaLength] : kOldText + head[kOldTextCount];
      in.skip(3 + kOldFormula);
      if (content > length) return not_old_sheet(cx);
      if (!skip(in, length - kOldFormula)) return cut_short(cx);
      ++cx.cell_entries;
      continue;
    }
    const int column = in.get();
    if (column == kEndByte) return {};
    const int low = in.get();
    const int high = in.get();
    const int kind = in.get();
    if (kind < 0) return cut_short(cx);
    const int row = low + 256 * high;
    if (column == 0 || row < 1 || row > sheet::kMaxRow) return not_old_sheet(cx);
    // The text or the formula that the body says it holds lies inside it.
    const std::size_t length = body_length(static_cast<std::uint8_t>(kind));
    std::array<int, kOldFormula> head{};
    head[0] = kind;
    for (std::size_t i = 1; i < head.size(); ++i) head[i] = in.get();
    if (head.back() < 0) return cut_short(cx);
    const bool number = kind >> 4 == kOldNumberKind;
    const std::size_t content = number ? kOldFormula + static_cast<std::size_t>(head[kOldFormulaLength] & 0xFF)
                                       : kOldText + static_cast<std::size_t>(head[kOldTextCount] & 0xFF);
    if (content > length) return not_old_sheet(cx);
    if (!skip(in, length - head.size())) return cut_short(cx);
    ++cx.cell_entries;
  }
}

int LER_VAR1(Qv1Import& cx) {
  const auto& v = cx.VAR1;
  sheet::Settings& s = cx.settings;
  sheet::WindowRecord& window = s.T1;
  s.CDIR = v[kColumnsByColumn];
  window.column_width = v[kDefaultWidth];
  s.SMSINC = v[kScrollTogether];
  window.title_column_first = BYPAL(v[kTitleColumnFirst]);
  window.title_column_last = BYPAL(v[kTitleColumnLast]);
  window.title_row_first = int16_at(v, kTitleRowFirst);
  window.title_row_last = int16_at(v, kTitleRowLast);
  for (int c = 1; c <= kOldColumns; ++c) s.LARCOL[static_cast<std::size_t>(c)] = v[kWidths + static_cast<std::size_t>(c - 1)];
  window.first_column = BYPAL(v[kFirstColumnShown]);
  window.first_row = int16_at(v, kFirstRowShown);
  // Title columns and rows are not shown twice: the window starts after them.
  if (window.first_column == window.title_column_first) {
    window.first_column = static_cast<std::int16_t>(window.title_column_last + 1);
  }
  if (window.first_row == window.title_row_first) {
    window.first_row = static_cast<std::int16_t>(window.title_row_last + 1);
  }
  window.b23 = v[kWindowSetting];
  s.DIRECAO = v[kDirection];
  s.AUTOM = v[kAutomatic];
  window.cursor_row = int16_at(v, kCursorRow);
  window.cursor_column = BYPAL(v[kCursorColumn]);
  for (int c = 1; c <= kOldColumns; ++c) {
    s.FMTC[static_cast<std::size_t>(c)] = MUD_FMT(v[kColumnFormats + static_cast<std::size_t>(c - 1)]);
  }
  for (int r = 1; r <= kOldRows; ++r) {
    s.FMTL[static_cast<std::size_t>(r)] = MUD_FMT(v[kRowFormats + static_cast<std::size_t>(r - 1)]);
  }
  return 1;
}

namespace {

// The source into `whole`, to its end; false when it holds more than kSharedBound bytes (what
// was read is then in `whole`, and the source is to be read again from its start).
bool read_whole(sheet::ByteSource& in, std::vector<std::uint8_t>& whole) {
  constexpr std::size_t kStep = std::size_t{1} << 20;
  // One buffer of the size the source tells, filled once: fresh memory costs a fault a page.
  if (const std::uint64_t size = in.size_hint(); size <= kSharedBound) whole.reserve(static_cast<std::size_t>(size) + kStep);
  for (;;) {
    if (whole.size() > kSharedBound) return false;
    const std::size_t have = whole.size();
    whole.resize(have + kStep);
    const std::size_t n = in.read(std::span<std::uint8_t>(whole.data() + have, kStep));
    whole.resize(have + n);
    if (n == 0) return true;
  }
}

// The settings, the header and the cells of a sheet that the check passed, read from `cx.in`
// from its start; the cells of `parts`, when there are any, converted by the pool.
sheet::Error upgrade(Qv1Import& cx, std::span<const std::uint8_t> whole, std::span<Part> parts, sheet::WorkerPool& pool) {
  sheet::INICIALI(cx.settings);
  for (auto& b : cx.VAR1) b = static_cast<std::uint8_t>(sheet::LER_CAR(cx.in));
  LER_VAR1(cx);
  cx.header.GRV_HEAD(cx.out);
  if (parts.empty()) {
    const sheet::Error cells = TQV1_QV2(cx);
    if (!cells.ok()) return cells;
  } else {
    // Each converting thread has its cell buffers and two sinks, the round's and the one
    // before's, made once: fresh memory costs a fault a page.
    const std::size_t converting = pool.size() - 1;
    std::vector<std::unique_ptr<CellConversion>> cells;
    std::vector<std::unique_ptr<sheet::MemorySink>> made[2];
    for (std::size_t k = 0; k < converting; ++k) {
      cells.push_back(std::make_unique<CellConversion>());
      for (auto& side : made) side.push_back(std::make_unique<sheet::MemorySink>(kPartEntries * 64));
    }
    const auto write_round = [&](std::vector<std::unique_ptr<sheet::MemorySink>>& sinks, std::size_t count) {
      for (std::size_t k = 0; k < count; ++k) {
        cx.out.write(sinks[k]->bytes());
        sinks[k]->clear();
      }
    };
    int side = 0;
    std::size_t before = 0;  // parts of the round converted last, not yet written
    for (std::size_t first = 0; first < parts.size(); first += converting) {
      const std::size_t count = std::min(converting, parts.size() - first);
      pool.run([&](unsigned k) {
        if (k == 0) {
          write_round(made[1 - side], before);  // a round with a failure has no round after it
        } else if (k - 1 < count) {
          convert_part(whole, parts[first + k - 1], *cells[k - 1], *made[side][k - 1]);
        }
      });
      for (std::size_t k = 0; k < count; ++k) {
        if (parts[first + k].failed_at != 0) {
          write_round(made[side], k + 1);
          return {sheet::Fault::kUnknownOldFunction, parts[first + k].failed_at};
        }
      }
      before = count;
      side = 1 - side;
    }
    write_round(made[1 - side], before);
    end_of_cells(cx.out);
  }
  sheet::GRV_GRAF(cx.out, cx.settings);
  sheet::GRV_VAR(cx.out, cx.settings);
  return {};
}

}  // namespace

sheet::Error qv1_to_native(Qv1Import& cx) {
  if (cx.threads > 1) {
    std::vector<std::uint8_t> whole;
    if (read_whole(cx.in, whole)) {
      // The same steps from the bytes in memory, the source itself read once.
      sheet::MemorySource mem(whole);
      Qv1Import m(mem, cx.out);
      m.tell_truncated = cx.tell_truncated;
      m.mark_parts = true;
      const sheet::Error shape = check_old_sheet(m);
      if (!shape.ok()) return shape;
      if (!cx.in.rewind() || !mem.rewind()) return {sheet::Fault::kTruncated, m.in.offset()};
      // A start is kept before the end byte too, when the entries fill their last part.
      const std::size_t count = m.cell_entries < kSharedCells ? 0 : (m.cell_entries + kPartEntries - 1) / kPartEntries;
      sheet::WorkerPool pool(count == 0 ? 1 : cx.threads);
      std::vector<Part> parts(pool.size() == 1 ? 0 : count);
      for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i].first = m.part_starts[i];
        parts[i].entries = static_cast<std::size_t>(std::min<std::uint64_t>(m.cell_entries - i * kPartEntries, kPartEntries));
      }
      cx.shared_parts = parts.size();
      return upgrade(m, whole, parts, pool);
    }
    if (!cx.in.rewind()) return {sheet::Fault::kTruncated, cx.in.offset()};
  }
  const sheet::Error shape = check_old_sheet(cx);
  if (!shape.ok()) return shape;
  if (!cx.in.rewind()) return {sheet::Fault::kTruncated, cx.in.offset()};
  sheet::WorkerPool alone(1);
  return upgrade(cx, {}, {}, alone);
}

console::OptionResult QV1_QV2(console::Console& con, files::Files& files, const console::Option& option,
                              std::string& source, std::string& destination) {
  if (!files::open_for_option(con, files, option, source, destination)) return 0;
  sheet::Error error;
  {
    Qv1Import cx(files.ARQ_FTE(), files.ARQ_DST());
    cx.threads = sheet::conversion_threads();
    error = qv1_to_native(cx);
  }
  if (files.source_failed()) return files::report_unreadable_source(con, files);
  switch (error.fault) {
    case sheet::Fault::kNone:
      return 1;
    case sheet::Fault::kNotNativeSheet:
      files::report_failure(con, con.screen_text_of(source) + std::string(option.not_this_format), 0);
      files.abandon();
      return 0;
    case sheet::Fault::kUnknownOldFunction:
      return error;  // the program ends with it: the menu tells it and closes the files
    default:
      return files::report_unreadable_source(con, files);
  }
}

}  // namespace conv::oldsheet
