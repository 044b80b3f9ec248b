#include "asv/asv_import.h"

#include "session/texts.h"

namespace conv::asv {

namespace {

constexpr int kEndOfText = 26;
constexpr int kComma = ',', kQuote = '"', kBlank = ' ', kReturn = 13, kLineFeed = 10;

void write_field(AsvImport& cx) {
  if (cx.length > 0) {
    cx.DASV[cx.length] = 0;
    DASVCEL2(cx);
    sheet::GRV_INT(cx.out, cx.row);
    sheet::GRV_INT(cx.out, cx.column);
    sheet::GRV_CEL(cx.out, cx.WORK);
  }
  cx.length = cx.plain_length = cx.plain_kept = 0;
}

void store(AsvImport& cx, int c) {
  if (cx.length < kFieldLength) cx.DASV[cx.length++] = static_cast<char>(c);
  if (cx.plain_length < kFieldLength) cx.PLAIN[cx.plain_length++] = static_cast<char>(c);
  cx.plain_kept = cx.plain_length;
}

// A blank outside quotes: dropped from DASV, kept in PLAIN unless it leads or trails.
void store_outside_blank(AsvImport& cx) {
  if (cx.plain_length > 0 && cx.plain_length < kFieldLength) cx.PLAIN[cx.plain_length++] = kBlank;
}

// Reads up to the next carriage return or line feed (returned), or the end of the stream.
int skip_to_line_end(AsvImport& cx) {
  int c;
  do c = cx.in.get();
  while (c >= 0 && c != kReturn && c != kLineFeed);
  return c;
}

// The line ends: the field is written and the next row starts. The line feed after a carriage
// return belongs to it. false once line 2048 has ended: the rest of the source is skipped.
bool end_line(AsvImport& cx, int& c) {
  write_field(cx);
  ++cx.row;
  cx.column = 1;
  if (c == kReturn) {
    c = cx.in.get();
    if (c == kLineFeed) c = cx.in.get();
  } else {
    c = cx.in.get();
  }
  return cx.row <= sheet::kMaxRow;
}

// A byte order mark that opens the text marks its encoding; it is no part of the first field.
int first_byte(AsvImport& cx) {
  static constexpr int kMark[] = {0xEF, 0xBB, 0xBF};
  int c = cx.in.get();
  if (c != kMark[0]) return c;
  int seen = 1;
  while (seen < 3 && (c = cx.in.get()) == kMark[seen]) ++seen;
  if (seen == 3) return cx.in.get();
  // Not a mark after all: its bytes are the field's (a text is stored as it stands).
  for (int i = 0; i < seen; ++i) store(cx, kMark[i]);
  return c;
}

void TASV_QV2(AsvImport& cx) {
  int c = first_byte(cx);
  for (;;) {
    if (c < 0 || c == kEndOfText) break;
    if (c == kReturn || (c == kLineFeed && !cx.quoted)) {
      if (!end_line(cx, c)) {
        while (c >= 0 && c != kEndOfText) c = cx.in.get();
      }
      continue;
    }
    if (c == kQuote) {
      if (cx.quoted) {
        cx.quoted = false;
      } else {
        cx.quoted = true;
        store(cx, c);
      }
    } else if (c == kComma && !cx.quoted) {
      write_field(cx);
      if (cx.column == sheet::kMaxColumn) {
        c = skip_to_line_end(cx);
        continue;
      }
      ++cx.column;
    } else if (c == kBlank && !cx.quoted) {
      store_outside_blank(cx);
    } else {
      store(cx, c);
    }
    c = cx.in.get();
  }
  write_field(cx);
  sheet::GRV_INT(cx.out, 0);
  sheet::GRV_INT(cx.out, 0);
}

}  // namespace

void DASVCEL2(AsvImport& cx) {
  const std::string_view field(cx.DASV.data(), cx.length);
  if (field.front() == kQuote) {
    sheet::build_text_cell(cx.WORK, field.substr(1));
  } else if (sheet::is_number_text(field)) {
    sheet::build_number_cell(cx.WORK, field);
  } else {
    sheet::build_text_cell(cx.WORK, std::string_view(cx.PLAIN.data(), cx.plain_kept));
  }
}

sheet::Error asv_to_native(AsvImport& cx) {
  sheet::INICIALI(cx.settings);
  cx.header.GRV_HEAD(cx.out);
  TASV_QV2(cx);
  sheet::GRV_GRAF(cx.out, cx.settings);
  sheet::GRV_VAR(cx.out, cx.settings);
  return {};
}

int ASV_QV2(session::Console& con, session::Files& files, std::string& source, std::string& destination) {
  session::EXT_ARQ(source, ".CSV");
  session::EXT_ARQ(destination, ".SLV");
  if (files.ABREARQ(con, source, destination) == 0) return 0;
  con.POS_CUR(session::text::kStatusRow, session::text::kMessageColumn);
  con.write_padded(session::text::kWorking, 50);
  AsvImport cx(files.ARQ_FTE(), files.ARQ_DST());
  (void)asv_to_native(cx);
  if (files.source_failed()) return session::report_unreadable_source(con, files);
  return 1;
}

}  // namespace conv::asv
