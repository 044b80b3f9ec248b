/*
 * Loads a whole sheet file into memory and then walks it once from front to back, filling in a
 * Sheet as it goes. The parts are read in file order through one shared cursor, because each part
 * begins where the one before it ended. A part that cannot tell where it ends returns false, and
 * the later parts are then left unread. Damage is recorded as a problem with its file offset, and
 * what was gathered before it stays in the result.
 */
#include "dump/sheet_dump.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <memory>
#include <span>

#include "formula/decompiler.h"
#include "sheet/cell_record.h"
#include "sheet/header.h"

namespace conv::dump {
namespace {

constexpr std::size_t kMinNumberRecord = sheet::kCodeArea + 2;  // an empty code is FF FF
constexpr std::size_t kMinTextRecord = 7;                       // kind, size, 3, prefix, NUL

// With no default label, a compiler can warn when a new fault has no case; the last return serves
// values outside the cases.
std::string fault_words(formula::CodeFault f) {
  switch (f) {
    case formula::CodeFault::kNone: return {};
    case formula::CodeFault::kNoEndMark: return "sem FF FF";
    case formula::CodeFault::kTruncatedItem: return "item incompleto";
    case formula::CodeFault::kUnknownByte: return "byte desconhecido";
    case formula::CodeFault::kMissingOperand: return "operador sem operandos";
    case formula::CodeFault::kLeftOver: return "sobram valores";
    case formula::CodeFault::kBadReference: return "referência inválida";
    case formula::CodeFault::kBadRange: return "intervalo inválido";
    case formula::CodeFault::kBadFunction: return "função desconhecida";
    case formula::CodeFault::kBadConstant: return "constante inválida";
  }
  return {};
}

// A reader over the bytes of one file; every read is checked against the end.
class Reader {
 public:
  explicit Reader(Sheet& s) : s_(s), bytes_(s.bytes) {}

  // The order also carries data: graphs() dereferences the marker set by cells(), and settings()
  // dereferences the count set by graphs(). Neither may run after a failed predecessor.
  void run() {
    if (!header()) return;
    if (!cells()) return;
    if (!graphs()) return;
    settings();
  }

 private:
  // The subtraction is unsigned, so at_ must never pass the end; every advance therefore follows a
  // check that enough bytes remain.
  std::size_t left() const { return bytes_.size() - at_; }
  // Low byte first and signed: 02 01 gives 258, FF FF gives -1. It checks nothing itself, so the
  // caller must know that two bytes are there.
  int int16(std::size_t at) const {
    return static_cast<std::int16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  void problem(ProblemKind kind, std::uint64_t offset, std::string detail = {}) {
    s_.problems.push_back({kind, offset, std::move(detail)});
  }

  // The identification as the exports check it; a wrong checksum is kept and read past.
  bool header() {
    sheet::HeaderBytes h;
    // The filler gives a file shorter than the header defined bytes to compare and sum, so the
    // fields below are set for it too.
    h.fill(0xFF);
    std::copy_n(bytes_.begin(), std::min(bytes_.size(), h.size()), h.begin());
    const sheet::HeaderBytes& t = sheet::header_template();
    s_.native = sheet::CMP_STR(h.data() + sheet::kIdentFirst, t.data() + sheet::kIdentFirst,
                               sheet::kIdentLength) == 0;
    if (bytes_.size() < sheet::kHeaderSize) {
      problem(ProblemKind::kTruncated, bytes_.size(), "cabeçalho de 128 bytes");
    }
    if (!s_.native) {
      problem(ProblemKind::kNotNative, sheet::kIdentFirst);
      return false;
    }
    // Up to four hex digits, ending at the first other character: "1A" and a space give 26, and no
    // digit at all gives 0.
    int stored = 0;
    for (std::size_t i = 0; i < 4 && std::isxdigit(h[i]); ++i) {
      const int c = std::toupper(h[i]);
      stored = stored * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
    }
    s_.checksum_stored = stored;
    s_.checksum_computed = sheet::CHK_SUM(h.data() + sheet::kIdentFirst);
    // A short header that passed the identification keeps both sums, but they are not compared,
    // since the computed one includes filler.
    if (bytes_.size() < sheet::kHeaderSize) return false;
    if (stored != s_.checksum_computed) {
      problem(ProblemKind::kBadChecksum, 0,
              "gravada " + hex4(stored) + ", calculada " + hex4(s_.checksum_computed));
    }
    at_ = sheet::kHeaderSize;
    return true;
  }

  static std::string hex4(int v) {
    static const char* digits = "0123456789ABCDEF";
    std::string out(4, '0');
    // Fills from the right, one digit for each four bits, so 26 becomes "001A"; bits above the
    // lowest 16 are dropped.
    for (int i = 3; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = digits[v & 15];
    return out;
  }

  // Entries as the exports read them: row, column, kind and size, then the rest of the
  // record that the size byte gives.
  bool cells() {
    // One bit for each position of the sheet, held on the heap because the set is large for a
    // stack frame.
    auto seen = std::make_unique<std::bitset<sheet::kMaxRow * sheet::kMaxColumn>>();
    int last_row = 0;
    int last_column = 0;
    for (;;) {
      const std::size_t entry = at_;
      if (left() < 2) {
        problem(ProblemKind::kTruncated, bytes_.size(), "célula ou marca de fim das células");
        return false;
      }
      const int row = int16(at_);
      // Row 0 marks the end of the cells. The marker takes four bytes, but only its first two are
      // tested.
      if (row == 0) {
        if (left() < 4) {
          problem(ProblemKind::kTruncated, bytes_.size(), "marca de fim das células");
          return false;
        }
        s_.marker = entry;
        at_ += 4;
        return true;
      }
      if (left() < 6) {
        problem(ProblemKind::kTruncated, bytes_.size(), "célula");
        return false;
      }
      Cell c;
      c.offset = entry;
      c.row = row;
      c.column = int16(at_ + 2);
      c.record = at_ + 4;
      // The upper five bits of the size byte give the length in steps of 16, and the low three are
      // ignored: 0x1B masks to 0x18, or 24, so 48 bytes. The largest is 496.
      const std::size_t length = static_cast<std::size_t>(bytes_[c.record + 1] & 0xF8) * 2;
      // The kind and size bytes are consumed even when the length is 0, so the next entry is
      // looked for after them.
      const std::size_t taken = std::max<std::size_t>(length, 2);
      if (bytes_.size() - c.record < taken) {
        problem(ProblemKind::kTruncated, bytes_.size(),
                "registro de " + std::to_string(length) + " bytes no byte " + std::to_string(c.record));
        return false;
      }
      c.record_length = length;
      at_ = c.record + taken;

      // A cell outside the sheet is still kept and its record checked, but it must not reach the
      // bit index, and it leaves last_row and last_column alone so that the next cell is compared
      // with the last valid one.
      if (c.row < 1 || c.row > sheet::kMaxRow || c.column < 1 || c.column > sheet::kMaxColumn) {
        problem(ProblemKind::kBadPosition, entry,
                "linha " + std::to_string(c.row) + ", coluna " + std::to_string(c.column));
      } else {
        const std::size_t bit = static_cast<std::size_t>(c.row - 1) * sheet::kMaxColumn +
                                static_cast<std::size_t>(c.column - 1);
        const std::string name = formula::cell_name(c.row, c.column);
        // A duplicate is reported only as such, even when it is also out of order. The last
        // position moves on in either case, so rows 1, 5, 2, 3 give one problem, at the 2.
        if (seen->test(bit)) {
          problem(ProblemKind::kDuplicate, entry, name);
        } else if (c.row < last_row || (c.row == last_row && c.column < last_column)) {
          problem(ProblemKind::kOutOfOrder, entry,
                  name + " depois de " + formula::cell_name(last_row, last_column));
        }
        seen->set(bit);
        last_row = c.row;
        last_column = c.column;
      }
      c.parsed = record(c);
      s_.cells.push_back(c);
    }
  }

  // The result tells whether the record can be used, not whether it is free of problems: a formula
  // that fails for another reason than a missing end mark, a date with other characters or an
  // unknown text prefix is reported and still returns true.
  bool record(const Cell& c) {
    const std::span<const std::uint8_t> r(bytes_.data() + c.record, c.record_length);
    // An empty span has no kind byte to read, so this test must come first.
    if (c.record_length == 0) {
      problem(ProblemKind::kBadRecord, c.record, "byte de tamanho sem comprimento");
      return false;
    }
    const int kind = r[sheet::kKindByte] & sheet::kKindMask;
    switch (kind) {
      case sheet::kNumber:
      case sheet::kTextValue:
      case sheet::kLogical:
      case sheet::kDate: {
        if (r.size() < kMinNumberRecord) {
          problem(ProblemKind::kBadRecord, c.record, "registro curto demais para a fórmula");
          return false;
        }
        const std::span<const std::uint8_t> code = r.subspan(sheet::kCodeArea);
        const formula::Decompiled d = formula::decompile(code);
        if (d.fault == formula::CodeFault::kNoEndMark) {
          problem(ProblemKind::kBadRecord, c.record + sheet::kCodeArea,
                  "fórmula sem FF FF dentro do registro");
          return false;
        }
        if (!d.ok) {
          // error_at counts from the start of the code, so both the record's offset and the code
          // area's are added to get a file offset.
          problem(ProblemKind::kBadFormula, c.record + sheet::kCodeArea + d.error_at,
                  fault_words(d.fault));
        }
        // The digits are checked only when both 0x60 bits of the kind byte are clear, and the
        // first bad one ends the check, giving one problem per date.
        if (kind == sheet::kDate && (r[sheet::kKindByte] & 0x60) == 0) {
          for (std::size_t i = 0; i < 6; ++i) {
            if (!std::isdigit(r[sheet::kValueArea + i])) {
              problem(ProblemKind::kBadRecord, c.record + sheet::kValueArea, "data que não tem seis dígitos");
              break;
            }
          }
        }
        return true;
      }
      case 4:
        return true;
      case sheet::kText: {
        if (r.size() < kMinTextRecord) {
          problem(ProblemKind::kBadRecord, c.record, "registro de texto curto demais");
          return false;
        }
        const std::uint8_t prefix = r[sheet::kFormatByte];
        if (prefix != sheet::kPlainPrefix && prefix != sheet::kRepeatPrefix) {
          problem(ProblemKind::kBadRecord, c.record + sheet::kFormatByte, "prefixo de texto desconhecido");
        }
        if (std::find(r.begin() + sheet::kValueArea, r.end(), 0) == r.end()) {
          problem(ProblemKind::kBadRecord, c.record + sheet::kValueArea, "texto sem o NUL final");
          return false;
        }
        return true;
      }
      default:
        problem(ProblemKind::kBadRecord, c.record, "tipo de célula desconhecido " + std::to_string(kind));
        return false;
    }
  }

  // GRAFATIV, then numbered graph records 1, 2, ... up to a number 0.
  bool graphs() {
    if (left() < 2) {
      problem(ProblemKind::kTruncated, bytes_.size(), "seção de gráficos");
      return false;
    }
    s_.graphs_declared = int16(at_);
    at_ += 2;
    // The numbers 1, 2, 0 give two graphs; 1, 3 stops at the 3 with a problem. Once the maximum is
    // reached only 0 is accepted.
    for (int expected = 1;; ++expected) {
      if (left() < 2) {
        problem(ProblemKind::kTruncated, bytes_.size(), "seção de gráficos");
        return false;
      }
      const std::size_t entry = at_;
      const int number = int16(at_);
      at_ += 2;
      if (number == 0) break;
      if (number != expected || number > sheet::kMaxGraphs) {
        problem(ProblemKind::kBadGraphs, entry,
                "gráfico número " + std::to_string(number) + " onde cabe " +
                    (expected > sheet::kMaxGraphs ? std::string("0")
                                                  : std::to_string(expected) + " ou 0"));
        return false;
      }
      if (left() < sheet::kGraphRecordSize) {
        problem(ProblemKind::kTruncated, bytes_.size(), "registro do gráfico " + std::to_string(number));
        return false;
      }
      Graph g;
      g.number = number;
      g.offset = entry;
      std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), g.bytes.size(), g.bytes.begin());
      at_ += g.bytes.size();
      s_.graphs.push_back(g);
    }
    // A wrong count does not stop the reading, because the closing 0 has already fixed where the
    // section ends. The count stands right after the four-byte marker, hence the offset.
    if (*s_.graphs_declared != static_cast<int>(s_.graphs.size())) {
      problem(ProblemKind::kBadGraphs, *s_.marker + 4,
              "contagem " + std::to_string(*s_.graphs_declared) + " para " +
                  std::to_string(s_.graphs.size()) + " gráficos");
    }
    return true;
  }

  // All or nothing: when the section is cut short, only its offset is kept and the settings stay
  // empty.
  void settings() {
    s_.settings_offset = at_;
    if (left() < sheet::kSettingsSectionSize) {
      problem(ProblemKind::kTruncated, bytes_.size(), "seção de parâmetros de 5615 bytes");
      return;
    }
    // Offsets below count from the start of the section, and the size check above is what keeps
    // them inside the file.
    const std::uint8_t* p = bytes_.data() + at_;
    sheet::Settings s;
    sheet::WindowRecord& w = s.T1;
    sheet::WindowRecord& o = s.T2;
    const auto i16 = [p](std::size_t at) {
      return static_cast<std::int16_t>(p[at] | p[at + 1] << 8);
    };
    // The first window is stored in two pieces: these fields come before the second window, and
    // the rest stand at 380 to 387, after it.
    w.top = p[0]; w.left = p[1]; w.b2 = p[2]; w.b3 = p[3]; w.height = p[4]; w.width = p[5];
    w.cursor_row = i16(6); w.cursor_column = i16(8); w.first_column = i16(10); w.first_row = i16(12);
    w.title_row_first = i16(138); w.title_column_first = i16(140);
    w.title_row_last = i16(142); w.title_column_last = i16(144);
    s.SM = p[146];
    s.SMSINC = p[147];
    const std::uint8_t* b = p + 148;  // the second window
    const auto b16 = [b](std::size_t at) {
      return static_cast<std::int16_t>(b[at] | b[at + 1] << 8);
    };
    // The two windows are laid out differently, so their offsets cannot be shared: first_column is
    // at 10 in the first window and at 14 here.
    o.top = b[0]; o.left = b[1]; o.height = b[4]; o.width = b[5];
    o.cursor_row = b16(6); o.cursor_column = b16(8); o.first_column = b16(14); o.first_row = b16(16);
    o.title_row_first = b16(206); o.title_column_first = b16(208);
    o.title_row_last = b16(210); o.title_column_last = b16(212);
    o.b23 = b[214]; o.show_formulas = b[215]; o.b25 = b[216]; o.locks_on = b[217];
    o.column_width = b[218]; o.b28 = b[219]; o.format = b[220]; o.b22 = b[221];
    // These four are still addressed from b, so 222 here is byte 370 of the section.
    s.LIHL = b16(222); s.CIHL = b16(224); s.LFHL = b16(226); s.CFHL = b16(228);
    w.b22 = p[380]; w.b23 = p[381]; w.show_formulas = p[382]; w.b25 = p[383];
    w.locks_on = p[384]; w.column_width = p[385]; w.b28 = p[386]; w.format = p[387];
    s.AUTOM = p[388]; s.CDIR = p[389]; s.DIRECAO = p[390]; s.NINT = p[391];
    s.CLI = i16(392); s.CLF = i16(394); s.CCI = i16(396); s.CCF = i16(398);
    std::copy_n(p + 641, 8, s.TABFORM.begin());
    std::copy_n(p + 649, 8, s.TABDECI.begin());
    // From here to 5526 the starting offsets lie 2049, 2049, 257, 257 and 257 bytes apart; an
    // array larger than its gap would take in bytes of the next one.
    std::copy_n(p + 657, s.POSL.size(), s.POSL.begin());
    std::copy_n(p + 2706, s.FMTL.size(), s.FMTL.begin());
    std::copy_n(p + 4755, s.POSC.size(), s.POSC.begin());
    std::copy_n(p + 5012, s.FMTC.size(), s.FMTC.begin());
    std::copy_n(p + 5269, s.LARCOL.size(), s.LARCOL.begin());
    s.ALTF = i16(5526); s.ALTP = i16(5528); s.MSUP = i16(5530);
    s.MESQ = i16(5532); s.LRGF = i16(5534); s.LRGP = i16(5536);
    std::copy_n(p + 5538, s.CABECA.size(), s.CABECA.begin());
    std::copy_n(p + 5569, s.RODAPE.size(), s.RODAPE.begin());
    // This value comes from the head of the graphs section, not from the settings bytes. It was
    // read as 16 bits, so the cast loses nothing.
    s.GRAFATIV = static_cast<std::int16_t>(*s_.graphs_declared);
    s_.settings = s;
    at_ += sheet::kSettingsSectionSize;
    if (at_ < bytes_.size()) {
      problem(ProblemKind::kTrailingBytes, at_,
              std::to_string(bytes_.size() - at_) + " bytes");
    }
  }

  Sheet& s_;
  // Refers to the vector inside s_. The spans and pointers taken from it are valid only while it
  // does not grow, so nothing may append to it during run().
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

}  // namespace

Sheet read_sheet(sheet::ByteSource& in) {
  Sheet s;
  for (int c = in.get(); c >= 0; c = in.get()) {
    // The test comes before the append, so a file of exactly the limit passes and one more byte
    // raises the problem. The bytes already held are still parsed.
    if (s.bytes.size() == kMaxSheetBytes) {
      s.problems.push_back({ProblemKind::kTooLarge, kMaxSheetBytes, {}});
      break;
    }
    s.bytes.push_back(static_cast<std::uint8_t>(c));
  }
  Reader(s).run();
  return s;
}

}  // namespace conv::dump
