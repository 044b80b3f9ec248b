// The workbook export from the command line, for the checks against other spreadsheet programs
// and for timing whole processes:
//   xlsx_driver convert SHEET.SLV BOOK.xlsx   the export, and its counts on standard output
//   xlsx_driver sample SHEET.SLV EXPECTED     a sheet of formulas whose stored values are worked
//                                             out here from the functions' definitions, and the
//                                             list of cells whose value recalculation must give
//   xlsx_driver full numbers|formulas SHEET.SLV   2048 x 256 cells
//   xlsx_driver worksheets FOLDER             release-1 worksheets whose stored values are worked
//                                             out here by release 1's rules (labels as 0, logical
//                                             results as 1 and 0, lookups below their table, days
//                                             around the century, accented labels, graphs of
//                                             every type), and the list of planted values
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formula/decompiler.h"
#include "formula/lexer.h"
#include "native_builder.h"
#include "sheet/byte_stream.h"
#include "xlsx/xlsx_export.h"
#include "xlsx/xlsx_formula.h"

namespace {

using conv::test::NativeBuilder;

// Seventeen significant digits are enough for a double to survive the trip to decimal text and
// back unchanged.
std::string g17(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The result of fclose counts too, because buffered bytes may fail to reach the disk only then. It
// is called before `ok` is tested, so a short write still closes the file.
bool write_all(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int convert(const char* from, const char* to) {
  std::FILE* in = std::fopen(from, "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "%s: cannot be opened\n", from);
    return 1;
  }
  std::FILE* out = std::fopen(to, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot be created\n", to);
    std::fclose(in);
    return 1;
  }
  conv::sheet::FileSource source(in);
  conv::sheet::FileSink sink(out);
  conv::xlsx::XlsxExport cx(source, sink);
  const conv::sheet::Error e = conv::xlsx::native_to_xlsx(cx);
  sink.flush();
  std::fclose(in);
  std::fclose(out);
  if (!e.ok()) {
    std::fprintf(stderr, "%s: fault %d at byte %llu %s\n", from, static_cast<int>(e.fault),
                 static_cast<unsigned long long>(e.offset), cx.library_error.c_str());
    return 1;
  }
  const auto& n = cx.counts;
  std::printf("cells %ld formulas %ld kept_as_values %ld volatile %ld dates_as_text %ld without_value %ld "
              "charts %ld graphs_not_drawn %ld replaced %ld\n",
              n.cells, n.formulas, n.formulas_as_values, n.volatile_formulas, n.dates_as_text, n.without_value,
              n.charts, n.graphs_not_drawn, n.replaced);
  return 0;
}

// The release-1 definitions, worked out here rather than by any spreadsheet.
double pmt(double p, double i, double n) { return p * i / (1 - std::pow(1 + i, -n)); }
// Payments fall at the end of each period, and the rate must not be zero because it divides. With
// 100, 0.01 and 12 the result is about 1125.51.
double pv(double p, double i, double n) { return p * (1 - std::pow(1 + i, -n)) / i; }
double fv(double p, double i, double n) { return p * (std::pow(1 + i, n) - 1) / i; }
// The first value is already discounted by one full period, hence the exponent k + 1; irr() below
// leaves its first value undiscounted.
double npv(double i, const std::vector<double>& v) {
  double s = 0;
  for (std::size_t k = 0; k < v.size(); ++k) s += v[k] / std::pow(1 + i, static_cast<double>(k + 1));
  return s;
}
// Newton's method: f is the net value of the flows at rate r and d its derivative, so each round
// moves r by -f/d. Near the sample's answer, about 0.089, neighbouring doubles lie further apart
// than 1e-17, so the early return needs two equal iterates; otherwise the loop stops after 100
// rounds.
double irr(double guess, const std::vector<double>& v) {
  double r = guess;
  for (int k = 0; k < 100; ++k) {
    double f = 0, d = 0;
    for (std::size_t t = 0; t < v.size(); ++t) {
      f += v[t] / std::pow(1 + r, static_cast<double>(t));
      d -= static_cast<double>(t) * v[t] / std::pow(1 + r, static_cast<double>(t + 1));
    }
    const double next = r - f / d;
    if (std::fabs(next - r) < 1e-17) return next;
    r = next;
  }
  return r;
}
// Divides by the count, not by the count less one. For 4, -7.5, 2 and 10 the mean is 2.125, the
// squares add up to 158.1875 and the result is 39.546875. An empty list would divide by zero.
double variance(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m += x;
  m /= static_cast<double>(v.size());
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return s / static_cast<double>(v.size());
}
// std::round takes halves away from zero, so -2.5 with n = 0 gives -3; 1.6667 with n = 2 becomes
// 166.67, then 167, then 1.67.
double round_away(double x, int n) {
  const double f = std::pow(10.0, n);
  return std::round(x * f) / f;
}

// Rows 1 to 6 hold the operands that the formulas refer to, so changing one changes the expected
// values below. From row 10 on, each row has a description in column A and the formula with its
// stored value in column B. note() is called for the planted cell alone, so the expected file gets
// that single line.
int sample(const char* sheet_path, const char* expected_path) {
  NativeBuilder b;
  const std::vector<double> a = {4, -7.5, 2, 10};
  const std::vector<double> flows = {-1000, 300, 400, 500};
  for (int i = 0; i < 4; ++i) {
    b.number(i + 1, 1, g17(a[static_cast<std::size_t>(i)]));
    b.number(i + 1, 2, g17(flows[static_cast<std::size_t>(i)]));
    b.number(i + 1, 3, std::to_string(i + 1));
    b.number(i + 1, 4, std::to_string(10 * (i + 1)));
  }
  b.text(5, 1, "rótulo");
  b.number(6, 1, "0.05");
  std::string expected;
  int row = 10;
  const auto note = [&](const std::string& where, const std::string& what) { expected += where + "\t" + what + "\n"; };
  // num() and logical() share `row` and advance it after writing; the cells added by hand further
  // down must do the same, or the next one lands on the same place.
  const auto num = [&](const char* text, double v, std::uint8_t format = 0) {
    b.text(row, 1, text);
    b.formula(row, 2, text, 0, g17(v), format);
    ++row;
  };
  const auto logical = [&](const char* text, bool v) {
    b.text(row, 1, text);
    b.formula(row, 2, text, 2, v ? "1" : "0");
    ++row;
  };
  const double m = (a[0] + a[1] + a[2] + a[3]) / 4;
  // std::fmod keeps the sign of the dividend: -7.5 with 2 leaves -1.5, and 7 with -3 leaves 1.
  num("MOD(A2,A3)", std::fmod(-7.5, 2));
  num("MOD(7,-3)", std::fmod(7, -3));
  num("MOD(-7,3)", std::fmod(-7, 3));
  num("INT(A2)", std::trunc(-7.5));
  num("INT(7.9)", 7);
  // SEL counts its choices from zero: index 2 picks A3, and A3-1 is 1, which picks 6.
  num("SEL(2,A1,A2,A3)", a[2]);
  num("SEL(0,1,2)", 1);
  num("SEL(A3-1,5,6,7)", 6);
  num("VAR(A1:A4)", variance(a));
  num("RAIZ(VAR(A1:A4))", std::sqrt(variance(a)));
  // Powers group from the left, (2**3)**2 = 64, and a leading minus binds tighter than the power,
  // so -2**2 is 4.
  num("2**3**2", 64);
  num("-2**2", 4);
  num("-(2**2)", -4);
  num("A1**0.5*3", 6);
  num("ARRED(2,A6*100/3)", round_away(0.05 * 100 / 3, 2), 0x31);
  num("ARRED(0,-2.5)", -3);
  num("PHP(1000,0.01,12)", pmt(1000, 0.01, 12), 0x51);
  num("VAP(100,0.01,12)", pv(100, 0.01, 12));
  num("VAF(100,0.01,12)", fv(100, 0.01, 12));
  num("VAT(0.1,A1:A4)", npv(0.1, a));
  num("TIR(0.1,B1:B4)", irr(0.1, flows), 0x61);
  num("SE(A1>3,1,2)", 1);
  // ANO gives the year less 1900. Two-digit years below 30 belong to the 2000s, so 05 gives 105
  // and 29 gives 129, while 30 is 1930 and gives 30.
  num("ANO(\\150385)", 85);
  num("ANO(\\010105)", 105);
  num("ANO(\\311229)", 129);
  num("ANO(\\010130)", 30);
  num("DIA(\\311229)", 31);
  num("MES(\\010130)", 1);
  // Five, not four: the label in A5 is counted along with the numbers.
  num("CONT(A1:A5)", 5);
  num("MED(A1:A4)", m);
  num("MAX(A1:A4,20)", 20);
  num("MIN(A1:A4)", -7.5);
  num("SOM(A1:A4,1)", a[0] + a[1] + a[2] + a[3] + 1);
  num("RAIZ(2)", std::sqrt(2.0));
  num("LN(10)", std::log(10.0));
  num("LOG(1000)", 3);
  num("EXP(1)", std::exp(1.0));
  num("ABS(A2)", 7.5);
  num("SEN(1)+COS(1)+TAN(1)", std::sin(1.0) + std::cos(1.0) + std::tan(1.0));
  num("ATN(1)+ASN(0.5)+ACS(0.5)", std::atan(1.0) + std::asin(0.5) + std::acos(0.5));
  num("PI()*2", 2 * M_PI);
  // 2.5 is not in C1:C4, so the match is the largest entry not above it, 2, and the result comes
  // from the same place in D1:D4.
  num("INDIC(4,2.5,C1:C4,D1:D4)", 20);
  num("(A1+A2)*A3", (a[0] + a[1]) * a[2]);
  num("A1-(A2-A3)", a[0] - (a[1] - a[2]));
  num("A1/(A3*2)", 1);
  num("-A2*2", 15);
  num("\\311229-\\301229", 1);
  // The two tests are kept apart: EERRO is false for ND(), and END is false for ERRO().
  logical("EERRO(ND())", false);
  logical("END(ND())", true);
  logical("EERRO(ERRO())", true);
  logical("END(ERRO())", false);
  logical("!(A1>0)", false);
  logical("A1>0&A2>0", false);
  logical("A1>0|A2>0", true);
  logical("A1>0&A3>0&A4>0", true);
  logical("A1!=4", false);
  logical("A1>=4", true);
  logical("VERD()", true);
  logical("FALSO()", false);
  // Dates on both sides of the century window.
  b.text(row, 1, "\\150385+30");
  b.formula(row, 2, "\\150385+30", 3, "140485");
  ++row;
  b.text(row, 1, "\\311229-1");
  b.formula(row, 2, "\\311229-1", 3, "301229", 0x80);
  ++row;
  b.text(row, 1, "\\020130-1");
  b.formula(row, 2, "\\020130-1", 3, "010130", 0x80);
  ++row;
  b.text(row, 1, "SE(A1>0,\\\"SIM\",\\\"NAO\")");
  b.formula(row, 2, "SE(A1>0,\\\"SIM\",\\\"NAO\")", 1, "SIM");
  ++row;
  b.text(row, 1, "ERRO()");
  // Error results are stored as 0 with a mark on the kind byte: 0x20 for ERRO() and MOD(1,0), 0x40
  // for ND().
  b.formula(row, 2, "ERRO()", 0, "0", 0, 0x20);
  ++row;
  b.text(row, 1, "ND()");
  b.formula(row, 2, "ND()", 0, "0", 0, 0x40);
  ++row;
  b.text(row, 1, "MOD(1,0)");
  b.formula(row, 2, "MOD(1,0)", 0, "0", 0, 0x20);
  ++row;
  // What recalculation must change: a stored value planted wrong.
  b.text(row, 1, "A1*10 (planted 999)");
  // A1 is 4, so recalculation gives 40; a reader that shows 999 has merely repeated the stored
  // value.
  b.formula(row, 2, "A1*10", 0, "999");
  note("B" + std::to_string(row), "planted\t40");
  ++row;
  b.text(row, 1, "QDIA(A1)");
  b.formula(row, 2, "QDIA(A1)", 0, "1");
  ++row;
  b.text(row, 1, "RND()");
  b.formula(row, 2, "RND()", 0, "0.5");
  ++row;
  if (!write_all(sheet_path, b.bytes())) return 1;
  std::FILE* f = std::fopen(expected_path, "w");
  if (f == nullptr) return 1;
  std::fputs(expected.c_str(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}

// A release-1 worksheet, record by record.
class Worksheet {
 public:
  Worksheet() { record(0, {0x04, 0x04}); }
  static void word(std::vector<std::uint8_t>& b, int v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  static void real(std::vector<std::uint8_t>& b, double v) {
    std::uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    b.insert(b.end(), raw, raw + 8);
  }
  // Column and row from 0, from a name such as "B3".
  static std::pair<int, int> at(const std::string& name) {
    int row = 0, column = 0;
    conv::formula::CVCEL(name, row, column);
    return {column - 1, row - 1};
  }
  void record(int code, const std::vector<std::uint8_t>& body) {
    word(bytes_, code);
    word(bytes_, static_cast<int>(body.size()));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
  }
  std::vector<std::uint8_t> head(std::uint8_t format, const std::string& cell) {
    std::vector<std::uint8_t> b = {format};
    const auto [c, r] = at(cell);
    word(b, c);
    word(b, r);
    return b;
  }
  void number(const std::string& cell, double v, std::uint8_t format = 0xFF) {
    std::vector<std::uint8_t> b = head(format, cell);
    real(b, v);
    record(14, b);
  }
  void label(const std::string& cell, const std::string& text) {
    std::vector<std::uint8_t> b = head(0xFF, cell);
    b.push_back('\'');
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    record(15, b);
  }
  // `items` without the end item; the stored value as release 1 computes it.
  void formula(const std::string& cell, const std::vector<std::uint8_t>& items, double stored,
               std::uint8_t format = 0xFF) {
    std::vector<std::uint8_t> b = head(format, cell);
    real(b, stored);
    word(b, static_cast<int>(items.size() + 1));
    b.insert(b.end(), items.begin(), items.end());
    b.push_back(0x03);
    record(16, b);
  }
  struct Range { std::string first, last; };
  // Type as the record format numbers it: 0 XY, 1 bar, 2 pie, 3, 4 line, 5 stacked bar.
  void graph(int type, const std::vector<Range>& ranges, const std::vector<std::string>& titles,
             const std::vector<std::string>& legends) {
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i < 7; ++i) {
      if (i < ranges.size() && !ranges[i].first.empty()) {
        const auto [c1, r1] = at(ranges[i].first);
        const auto [c2, r2] = at(ranges[i].last);
        word(b, c1), word(b, r1), word(b, c2), word(b, r2);
      } else {
        for (int k = 0; k < 4; ++k) word(b, 0xFFFF);
      }
    }
    b.insert(b.end(), 48, 0);
    b.push_back(static_cast<std::uint8_t>(type));
    b.push_back(0);
    b.insert(b.end(), 47, 0);
    for (std::size_t i = 0; i < 4; ++i) {
      std::string t = i < titles.size() ? titles[i] : "";
      t.resize(40, '\0');
      b.insert(b.end(), t.begin(), t.end());
    }
    for (std::size_t i = 0; i < 6; ++i) {
      std::string t = i < legends.size() ? legends[i] : "";
      t.resize(20, '\0');
      b.insert(b.end(), t.begin(), t.end());
    }
    b.insert(b.end(), 4, 0);
    record(45, b);
  }
  std::vector<std::uint8_t> bytes() {
    std::vector<std::uint8_t> b = bytes_;
    word(b, 1);
    word(b, 0);
    return b;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Release-1 formula bytes, in postfix order.
struct Items {
  std::vector<std::uint8_t> b;
  Items& num(double v) { b.push_back(0x00); Worksheet::real(b, v); return *this; }
  Items& integer(int v) { b.push_back(0x05); Worksheet::word(b, v); return *this; }
  Items& cell(const std::string& name) {
    const auto [c, r] = Worksheet::at(name);
    b.push_back(0x01);
    Worksheet::word(b, c);
    Worksheet::word(b, r);
    return *this;
  }
  Items& range(const std::string& first, const std::string& last) {
    const auto [c1, r1] = Worksheet::at(first);
    const auto [c2, r2] = Worksheet::at(last);
    b.push_back(0x02);
    Worksheet::word(b, c1), Worksheet::word(b, r1), Worksheet::word(b, c2), Worksheet::word(b, r2);
    return *this;
  }
  Items& op(std::uint8_t code) { b.push_back(code); return *this; }
  Items& fn(std::uint8_t code) { b.push_back(code); return *this; }
  Items& list(std::uint8_t code, int count) { b.push_back(code); b.push_back(static_cast<std::uint8_t>(count)); return *this; }
  Items& parens() { b.push_back(0x04); return *this; }
};

constexpr std::uint8_t kAdd = 0x09, kMul = 0x0B, kEq = 0x0E, kLt = 0x12, kGt = 0x13, kAnd = 0x14, kNot = 0x16;
constexpr std::uint8_t kIf = 0x3B, kIsErr = 0x32, kTrue = 0x34, kFalse = 0x33, kDate = 0x36, kDay = 0x3C,
                       kMonth = 0x3D, kYear = 0x3E, kSum = 0x50, kAvg = 0x51, kCount = 0x52, kMin = 0x53,
                       kMax = 0x54, kVlookup = 0x55, kVar = 0x57, kStd = 0x58, kHlookup = 0x5A;
constexpr std::uint8_t kDateFormat = 0xF2;  // day, month and year
const double kErr = [] {
  const std::uint8_t raw[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x7F};
  double v;
  std::memcpy(&v, raw, 8);
  return v;
}();

int worksheets(const std::string& folder) {
  Worksheet w;
  std::string expected;
  // Labels count as 0 in arithmetic, comparisons and lists; an accented label.
  w.number("A1", -1), w.number("A2", 0), w.number("A3", -0.5), w.label("A4", "A\xE7\xE3o");
  w.number("C1", 0.5);
  w.label("J1", "N\xBA 5 \xA3 \xBFQu\xE9? na\xEFve \xC0");
  w.formula("B1", Items().cell("A4").integer(1).op(kAdd).b, 1);
  w.formula("B2", Items().cell("A4").integer(0).op(kEq).integer(1).integer(2).fn(kIf).b, 1);
  w.formula("B3", Items().range("A1", "A4").list(kAvg, 1).b, -0.375);
  w.formula("B4", Items().cell("C1").cell("A4").list(kMin, 2).b, 0);
  w.formula("B5", Items().cell("A1").cell("A3").cell("A4").list(kMax, 3).b, 0);
  w.formula("B6", Items().range("A1", "A5").list(kCount, 1).b, 4);
  w.formula("B7", Items().range("A1", "A4").list(kSum, 1).b, -1.5);
  w.formula("B8", Items().range("A1", "A4").list(kVar, 1).b, 0.171875);
  w.formula("B9", Items().range("A1", "A4").list(kStd, 1).b, std::sqrt(0.171875));
  w.formula("B10", Items().cell("A4").integer(2).op(kMul).b, 0);
  w.formula("B11", Items().cell("A4").b, 0);
  // Logical results are 1 and 0, also for the functions that read them.
  w.formula("C2", Items().cell("A1").integer(0).op(kLt).b, 1);
  w.formula("C3", Items().cell("A1").integer(0).op(kGt).b, 0);
  w.formula("C4", Items().cell("C2").integer(1).op(kEq).integer(10).integer(20).fn(kIf).b, 10);
  w.formula("C5", Items().range("C2", "C3").list(kSum, 1).b, 1);
  w.formula("C6", Items().range("C2", "C3").list(kMax, 1).b, 1);
  w.formula("C7", Items().range("C2", "C3").list(kAvg, 1).b, 0.5);
  w.formula("C8", Items().cell("A1").integer(0).op(kLt).parens().cell("A2").integer(0).op(kEq).parens().op(kAdd).b, 2);
  w.formula("C9", Items().cell("A1").integer(0).op(kLt).op(kNot).b, 0);
  w.formula("C10", Items().cell("A1").integer(0).op(kLt).cell("A2").integer(0).op(kEq).op(kAnd).b, 1);
  w.formula("C11", Items().fn(kTrue).b, 1);
  w.formula("C12", Items().fn(kFalse).integer(1).op(kAdd).b, 1);
  w.formula("C13", Items().range("C2", "C3").list(kCount, 1).b, 2);
  w.formula("C14", Items().cell("C2").cell("C3").op(kEq).b, 0);
  // Lookups: below the first key release 1 gives ERR.
  w.number("D1", 10), w.number("D2", 20), w.number("D3", 30);
  w.number("E1", 100), w.number("E2", 200), w.number("E3", 300);
  w.number("F1", 1), w.number("G1", 2), w.number("H2", 9), w.number("G2", 8), w.number("F2", 7), w.number("H1", 3);
  w.formula("D5", Items().integer(5).range("D1", "E3").integer(1).fn(kVlookup).b, kErr);
  w.formula("D6", Items().integer(5).range("D1", "E3").integer(1).fn(kVlookup).fn(kIsErr).b, 1);
  w.formula("D7", Items().integer(25).range("D1", "E3").integer(1).fn(kVlookup).b, 200);
  w.formula("D8", Items().num(2.5).range("F1", "H2").integer(1).fn(kHlookup).b, 8);
  w.formula("D9", Items().integer(0).range("F1", "H2").integer(1).fn(kHlookup).fn(kIsErr).b, 1);
  w.formula("D10", Items().integer(35).range("D1", "E3").integer(1).fn(kVlookup).b, 300);
  // Days around the century.
  w.formula("G5", Items().integer(29).integer(12).integer(31).fn(kDate).b, 10958, kDateFormat);
  w.formula("G6", Items().cell("G5").fn(kYear).b, 29);
  w.formula("G7", Items().integer(100).integer(2).integer(29).fn(kDate).b, 36585, kDateFormat);
  w.formula("G8", Items().cell("G7").fn(kDay).b, 29);
  w.formula("G9", Items().cell("G7").fn(kMonth).b, 2);
  w.number("G10", 10594, kDateFormat);
  w.formula("G11", Items().cell("G10").b, 10594, kDateFormat);
  w.formula("G12", Items().integer(10958).fn(kYear).b, 29);
  w.formula("G13", Items().integer(85).integer(1).integer(31).fn(kDate).b, 31078, kDateFormat);
  w.formula("G14", Items().cell("G13").fn(kYear).b, 85);
  w.formula("G15", Items().integer(30).integer(1).integer(1).fn(kDate).b, 10959, kDateFormat);
  w.formula("G16", Items().integer(129).integer(12).integer(31).fn(kDate).b, 47483, kDateFormat);
  w.formula("G17", Items().cell("G16").fn(kYear).b, 129);
  w.formula("G18", Items().integer(130).integer(1).integer(1).fn(kDate).b, 47484, kDateFormat);
  w.formula("G19", Items().cell("G18").integer(1).op(kAdd).b, 47485, kDateFormat);
  // What recalculation must change: a stored value planted wrong.
  w.formula("B12", Items().cell("A4").integer(7).op(kAdd).b, 999);
  expected += "B12\tplanted\t7\n";
  // The accented labels as the workbook must show them, in UTF-8.
  expected += "A4\ttext\tA\xC3\xA7\xC3\xA3o\n";
  expected += "J1\ttext\tN\xC2\xBA 5 \xC2\xA3 \xC2\xBFQu\xC3\xA9? na\xC3\xAFve \xC3\x80\n";
  if (!write_all((folder + "/r1-rules.wks").c_str(), w.bytes())) return 1;
  std::FILE* f = std::fopen((folder + "/r1-rules.exp").c_str(), "w");
  if (f == nullptr) return 1;
  std::fputs(expected.c_str(), f);
  if (std::fclose(f) != 0) return 1;

  // Graphs of every type over a small table, their titles and legends from cells.
  Worksheet g;
  const char* months[] = {"Jan", "Fev", "Mar", "Abr"};
  g.label("A1", "M\xEAs"), g.label("B1", "Vendas"), g.label("C1", "Custos"), g.label("D1", "Pre\xE7o");
  for (int r = 0; r < 4; ++r) {
    const std::string row = std::to_string(r + 2);
    g.label("A" + row, months[r]);
    g.number("B" + row, 10 + 5 * r);
    g.number("C" + row, 8 + 2 * r);
    g.number("D" + row, 1.5 * (r + 1));
  }
  g.formula("B6", Items().range("B2", "B5").list(kSum, 1).b, 70);
  g.graph(1, {{"A2", "A5"}, {"B2", "B5"}, {"C2", "C5"}}, {"Barras", "\\A1", "M\xEAs", "R$"}, {"\\B1", "\\c1"});
  g.graph(5, {{"A2", "A5"}, {"B2", "B5"}, {"C2", "C5"}}, {"Barras empilhadas"}, {"Vendas", "Custos"});
  g.graph(2, {{"A2", "A5"}, {"B5", "B2"}}, {"Pizza de vendas"}, {});
  g.graph(4, {{"A2", "A5"}, {"B2", "B5"}, {"C2", "C5"}}, {"Linhas", "1982"}, {"\\B1", "\\C1"});
  g.graph(0, {{"D2", "D5"}, {"B2", "B5"}}, {"XY", "", "\\D1", "\\B1"}, {"\\B1"});
  g.graph(3, {{"A2", "A5"}, {"C2", "C5"}}, {"Tipo 3"}, {});
  g.graph(1, {{"A2", "A5"}, {"F2", "F5"}}, {"Sobre c\xE9lulas vazias"}, {});
  return write_all((folder + "/r1-graphs.wks").c_str(), g.bytes()) ? 0 : 1;
}

// Fills the sheet to 524,288 cells. The value stored with a formula is simply r + c, not its
// result, so these sheets suit timing and not checks of values. Any word other than "formulas"
// gives plain numbers.
int full(const char* what, const char* sheet_path) {
  const bool formulas = std::strcmp(what, "formulas") == 0;
  NativeBuilder b;
  for (int r = 1; r <= 2048; ++r) {
    for (int c = 1; c <= 256; ++c) {
      if (!formulas || c == 1) {
        b.number(r, c, g17(r * 0.5 + c));
      } else {
        // Each cell the one to its left plus its row, and every fourth a sum of a block.
        const std::string left = conv::formula::cell_name(r, c - 1);
        // In row 1, B1 becomes A1+1 and D1 becomes SOM(A1:C1)*2. Column 1 stays a number so that
        // the chain has a start.
        const std::string text = c % 4 == 0 ? "SOM(A" + std::to_string(r) + ":" + left + ")*2" : left + "+" + std::to_string(r);
        b.formula(r, c, text, 0, g17(r + c));
      }
    }
  }
  return write_all(sheet_path, b.bytes()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "convert") == 0) return convert(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "sample") == 0) return sample(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "full") == 0) return full(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "worksheets") == 0) return worksheets(argv[2]);
  std::fprintf(stderr,
               "usage: xlsx_driver convert SHEET BOOK | sample SHEET EXPECTED | full numbers|formulas SHEET | "
               "worksheets FOLDER\n");
  return 2;
}
