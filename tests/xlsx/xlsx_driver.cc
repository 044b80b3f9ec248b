// The workbook export from the command line, for the checks against other spreadsheet programs
// and for timing whole processes:
//   xlsx_driver convert SHEET.SLV BOOK.xlsx   the export, and its counts on standard output
//   xlsx_driver sample SHEET.SLV EXPECTED     a sheet of formulas whose stored values are worked
//                                             out here from the functions' definitions, and the
//                                             list of cells whose value recalculation must give
//   xlsx_driver full numbers|formulas SHEET.SLV   2048 x 256 cells
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formula/decompiler.h"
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

// The sheet is opened first, so a wrong input name leaves an existing file at `to` untouched;
// opening that with "wb" empties it.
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
  // The flush has to come before fclose: bytes still held by the sink could not reach the file
  // afterwards.
  sink.flush();
  std::fclose(in);
  std::fclose(out);
  if (!e.ok()) {
    std::fprintf(stderr, "%s: fault %d at byte %llu %s\n", from, static_cast<int>(e.fault),
                 static_cast<unsigned long long>(e.offset), cx.library_error.c_str());
    return 1;
  }
  const auto& n = cx.counts;
  std::printf("cells %ld formulas %ld kept_as_values %ld volatile %ld dates_as_text %ld without_value %ld\n",
              n.cells, n.formulas, n.formulas_as_values, n.volatile_formulas, n.dates_as_text, n.without_value);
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

// The exit status is 0 on success, 1 when the work fails and 2 for a wrong command line.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "convert") == 0) return convert(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "sample") == 0) return sample(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "full") == 0) return full(argv[2], argv[3]);
  std::fprintf(stderr, "usage: xlsx_driver convert SHEET BOOK | sample SHEET EXPECTED | full numbers|formulas SHEET\n");
  return 2;
}
