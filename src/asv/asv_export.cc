/*
 * Converts a native sheet to delimited text in one forward pass, keeping one cell in memory at a
 * time. Once the header is accepted, each cell read into WORK is turned into a field in DASV and
 * written before the next is read. CEL2DASV sets DASV, its length and the quoted flag together,
 * and GRV_DASV relies on all three, so they must run in that order.
 */
#include "asv/asv_export.h"

#include <cstring>

#include "session/texts.h"
#include "sheet/cell_entry.h"
#include "sheet/text_scan.h"
#include "sheet/value_text.h"

namespace conv::asv {

namespace {

void line_end(sheet::ByteSink& out) {
  out.put(13);
  out.put(10);
}

// The text is written as the cells are read; a sheet found damaged on the way, or after its
// last cell, is reported and what was written of it is abandoned.
sheet::Error TQV2_ASV(AsvExport& cx) {
  // Where the output stands. A cell does not advance the column, so the next cell's commas also
  // separate the two: from row 1 column 1 to row 1 column 3 takes two commas, to row 3 column 2
  // two line ends and one comma.
  int line = 1, column = 1;
  sheet::NativeCells cells(cx.in, cx.menu_bytes);
  sheet::CellPosition at;
  sheet::Error error;
  while (cells.next(cx.WORK, at, error)) {
    for (; line < at.row; ++line) {
      line_end(cx.out);
      column = 1;
    }
    for (; column < at.column; ++column) cx.out.put(',');
    CEL2DASV(cx);
    GRV_DASV(cx);
  }
  if (!error.ok()) return error;
  line_end(cx.out);
  if (cx.menu_bytes) cx.out.put(26);
  return {};
}

}  // namespace

void CEL2DASV(AsvExport& cx) {
  const sheet::Work& w = cx.WORK;
  char* out = cx.DASV.data();
  const std::uint8_t kind = w[sheet::kKindByte];
  cx.quoted = false;
  out[0] = 0;
  // Tested before the kind, so a flagged cell gives an unquoted 0 whatever its value area holds.
  if (kind & (sheet::kErrorFlag | sheet::kNotAvailableFlag)) {
    std::strcpy(out, "0");
    cx.length = 1;
    return;
  }
  switch (kind & sheet::kKindMask) {
    case sheet::kNumber:
      cx.length = sheet::EXP_VAL(out, w.data() + sheet::kValueArea);
      return;
    case sheet::kTextValue:  // its text holds no NUL
      cx.length = sheet::VTX_STR(out, w.data() + sheet::kValueArea);
      cx.quoted = true;
      return;
    case sheet::kLogical:
      out[0] = static_cast<char>('0' + w[sheet::kValueArea]);
      out[1] = 0;
      break;
    case sheet::kDate: {
      // A date that holds a NUL ends there: its closing quote follows what stands before it.
      const std::size_t n = sheet::DAT_STR(out, w.data() + sheet::kValueArea);
      const std::size_t kept = std::strlen(out);
      // As kept is below n, the quote and its NUL land no further than index n.
      if (kept < n) {
        out[kept] = '"';
        out[kept + 1] = 0;
      }
      cx.quoted = true;
      break;
    }
    case sheet::kText:  // nor does this one
      cx.length = sheet::TXT_STR(out, w.data() + sheet::kFormatByte);
      cx.quoted = true;
      return;
    default:
      break;
  }
  cx.length = std::strlen(out);
}

void GRV_DASV(AsvExport& cx) {
  const char* text = cx.DASV.data();
  const std::size_t n = cx.length;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  // A search result of n - 2 means no inner quote; n < 2 is tested first because n - 2 would wrap.
  // The text "a"b" fails the test and leaves as "a""b".
  if (!cx.quoted || n < 2 || sheet::find_byte(bytes + 1, n - 2, '"') == n - 2) {  // nothing to double
    cx.out.write(std::span<const std::uint8_t>(bytes, n));
    return;
  }
  cx.out.put('"');
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (text[i] == '"') cx.out.put('"');
    cx.out.put(static_cast<std::uint8_t>(text[i]));
  }
  cx.out.put('"');
}

sheet::Error native_to_asv(AsvExport& cx) {
  if (cx.header.EHDR_QV2(cx.in) == 0) return {sheet::Fault::kNotNativeSheet, 0};
  return TQV2_ASV(cx);
}

int QV2_ASV(session::Console& con, session::Files& files, std::string& source, std::string& destination) {
  session::EXT_ARQ(source, ".SLV");
  session::EXT_ARQ(destination, ".CSV");
  if (files.ABREARQ(con, source, destination) == 0) return 0;
  con.POS_CUR(session::text::kStatusRow, session::text::kMessageColumn);
  con.write_padded(session::text::kWorking, 46);
  AsvExport cx(files.ARQ_FTE(), files.ARQ_DST());
  const sheet::Error error = native_to_asv(cx);
  if (!error.ok() || files.source_failed()) {
    // A failed read counts as a truncated source even when the export itself found no fault.
    return session::report_native_source(con, files, source, error.ok() ? sheet::Fault::kTruncated : error.fault);
  }
  return 1;
}

}  // namespace conv::asv
