// The cells built on worker threads against the record loop building them itself: the same
// bytes, fault, offset and counts, over generated worksheets of every record kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lotus/cell_workers.h"
#include "lotus/lotus_import.h"
#include "support/fixtures.h"
#include "support/piece_source.h"

namespace conv::lotus {
namespace {

using test::Bytes;

void put_word(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put_double(Bytes& b, double v) {
  std::uint8_t bytes[8];
  std::memcpy(bytes, &v, 8);
  b.insert(b.end(), bytes, bytes + 8);
}

void put_record(Bytes& w, int code, const Bytes& body) {
  put_word(w, code);
  put_word(w, static_cast<int>(body.size()));
  w.insert(w.end(), body.begin(), body.end());
}

// Worksheets of many cells and of every kind of record, with what a real one seldom holds:
// cells outside the sheet, format bytes of every value (so the format tables fill up and
// locks come and go), special and out-of-range numbers, formulas that cannot be translated,
// bodies shorter than their kind's fixed part and settings records among the cells.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  Bytes worksheet(std::size_t cells) {
    Bytes w = {0, 0, 2, 0, 4, 4};
    for (std::size_t i = 0; i < cells; ++i) {
      if (pick(40) == 0) settings_record(w);
      cell_record(w);
    }
    w.insert(w.end(), {1, 0, 0, 0});
    return w;
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  double number() {
    static const double kSpecial[] = {0.0, -0.0, 1.0, -1.5, 0.1, 12345.678, 1e-70, 1e70, 1e300, 4.9e-324,
                                      std::numeric_limits<double>::infinity(), std::nan(""), 36526.0, 73050.0,
                                      -98765.4321, 1e15, 123456789012345678.0};
    if (pick(3) == 0) return kSpecial[pick(std::size(kSpecial))];
    // Values that all differ, at every magnitude.
    return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng_), static_cast<int>(pick(120)) - 60);
  }

  void value_bytes(Bytes& b) {
    const unsigned k = pick(12);
    if (k == 0) {  // not available
      b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0xF0, 0xFF});
    } else if (k == 1) {  // error
      b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0xF0, 0x7F});
    } else if (k == 2) {
      for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(pick(256)));
    } else {
      put_double(b, number());
    }
  }

  // Mostly cells inside the sheet, some around and past its edges.
  void position(Bytes& b) {
    if (pick(30) == 0) {
      static const int kColumns[] = {-1, 255, 256, 300, 0x7FFF};
      static const int kRows[] = {-1, 2047, 2048, 5000, -32768};
      put_word(b, kColumns[pick(5)]);
      put_word(b, kRows[pick(5)]);
      return;
    }
    put_word(b, static_cast<int>(pick(256)));
    put_word(b, static_cast<int>(pick(2048)));
  }

  std::uint8_t format_byte() {
    static const std::uint8_t kUsual[] = {0x02, 0x82, 0x7F, 0xFF, 0x71, 0x72, 0x73, 0x74, 0x75, 0x22, 0x10, 0x00};
    return pick(4) == 0 ? static_cast<std::uint8_t>(pick(256)) : kUsual[pick(std::size(kUsual))];
  }

  // An expression of `depth` levels at most, in the worksheet's postfix items.
  void expression(Bytes& f, int depth) {
    const unsigned k = depth <= 0 ? pick(4) : pick(14);
    switch (k) {
      case 0:
        f.push_back(0x00);
        value_bytes(f);
        return;
      case 1:
        f.push_back(0x05);
        put_word(f, static_cast<int>(pick(65536)));
        return;
      case 2:  // a reference, absolute or relative to the cell
        f.push_back(0x01);
        put_word(f, pick(2) == 0 ? static_cast<int>(pick(256)) : static_cast<int>(0x8000 | pick(0x1000)));
        put_word(f, pick(2) == 0 ? static_cast<int>(pick(2048)) : static_cast<int>(0x8000 | pick(0x1000)));
        return;
      case 3:
        f.push_back(0x02);
        for (int i = 0; i < 4; ++i) put_word(f, static_cast<int>(pick(40)));
        return;
      case 4: case 5: case 6:  // a binary operator
        expression(f, depth - 1);
        expression(f, depth - 1);
        f.push_back(static_cast<std::uint8_t>(0x09 + pick(13)));
        return;
      case 7:  // unary minus, plus, parentheses
        expression(f, depth - 1);
        f.push_back(std::array<std::uint8_t, 3>{0x08, 0x17, 0x04}[pick(3)]);
        return;
      case 8: case 9:  // @ROUND
        expression(f, depth - 1);
        expression(f, depth - 1);
        f.push_back(0x3F);
        return;
      case 10:  // @DATE of constants, @DAY, @MONTH, @YEAR
        if (pick(2) == 0) {
          for (int i = 0; i < 3; ++i) {
            f.push_back(0x05);
            put_word(f, static_cast<int>(pick(i == 0 ? 200 : 32)));
          }
          f.push_back(0x36);
        } else {
          expression(f, depth - 1);
          f.push_back(static_cast<std::uint8_t>(0x3C + pick(3)));
        }
        return;
      case 11: {  // a function of a list of arguments, @SUM and its kin
        const unsigned n = 1 + pick(3);
        for (unsigned i = 0; i < n; ++i) expression(f, depth - 1);
        f.push_back(static_cast<std::uint8_t>(0x50 + pick(5)));
        f.push_back(static_cast<std::uint8_t>(n));
        return;
      }
      case 12:  // one-argument functions
        expression(f, depth - 1);
        f.push_back(static_cast<std::uint8_t>(0x1F + pick(12)));
        return;
      default:  // @VLOOKUP, @ATAN2
        expression(f, depth - 1);
        expression(f, depth - 1);
        if (pick(2) == 0) {
          expression(f, depth - 1);
          f.push_back(0x55);
        } else {
          f.push_back(0x2A);
        }
        return;
    }
  }

  void cell_record(Bytes& w) {
    const int code = 13 + static_cast<int>(pick(4));
    Bytes b = {format_byte()};
    position(b);
    if (code == 13) {
      put_word(b, static_cast<int>(pick(65536)));
    } else if (code == 14) {
      value_bytes(b);
    } else if (code == 15) {
      b.push_back(std::array<std::uint8_t, 5>{'\'', '"', '^', '\\', 'x'}[pick(5)]);
      const unsigned n = pick(8) == 0 ? 230 + pick(40) : pick(20);
      for (unsigned i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(0x20 + pick(0xE0)));
      if (pick(8) != 0) b.push_back(0);
    } else {
      value_bytes(b);
      Bytes f;
      expression(f, static_cast<int>(pick(5)));
      if (pick(10) == 0 && !f.empty()) f[pick(static_cast<unsigned>(f.size()))] = static_cast<std::uint8_t>(pick(256));
      if (pick(15) != 0) f.push_back(0x03);
      // Mostly the length the items have, sometimes one that says more or less.
      const int declared = pick(20) == 0 ? static_cast<int>(pick(static_cast<unsigned>(f.size()) + 8)) : static_cast<int>(f.size());
      put_word(b, declared);
      b.insert(b.end(), f.begin(), f.end());
    }
    if (pick(60) == 0) b.resize(pick(static_cast<unsigned>(b.size())));  // shorter than its kind
    put_record(w, code, b);
  }

  void settings_record(Bytes& w) {
    switch (pick(6)) {
      case 0: {  // a window, whose format byte goes through the format tables too
        Bytes b(32, 0);
        b[4] = format_byte();
        put_record(w, 7, b);
        break;
      }
      case 1: put_record(w, 8, {static_cast<std::uint8_t>(pick(256)), 0, static_cast<std::uint8_t>(pick(40))}); break;
      case 2: put_record(w, 36, {static_cast<std::uint8_t>(pick(2))}); break;
      case 3: put_record(w, 38, {'|', 'T', 'o', 'p', 0}); break;
      case 4: put_record(w, 99, Bytes(pick(10), 0x55)); break;  // a record the import skips
      default: put_record(w, 2, {0xFF}); break;
    }
  }

  std::mt19937 rng_;
};

struct Result {
  Bytes bytes;
  sheet::Error error;
  std::uint64_t written = 0, cells_outside = 0;
  std::uint8_t formats = 0;
  unsigned workers = 0;
};

// piece: 0 for the source in memory, otherwise a source read in blocks of that many bytes.
Result convert(const Bytes& wks, unsigned threads, std::uint64_t sequential_cells, std::size_t piece) {
  std::unique_ptr<sheet::ByteSource> in;
  if (piece == 0) {
    in = std::make_unique<sheet::MemorySource>(wks);
  } else {
    in = std::make_unique<test::PieceSource>(wks, piece, [](std::size_t) { return std::size_t{1} << 20; });
  }
  sheet::MemorySink out;
  auto cx = std::make_unique<LotusImport>(*in, out);
  cx->threads = threads;
  cx->sequential_cells = sequential_cells;
  Result r;
  r.error = lotus_to_native(*cx);
  r.bytes = out.bytes();
  r.written = cx->written;
  r.cells_outside = cx->cells_outside;
  r.formats = static_cast<std::uint8_t>(cx->settings.FO);
  r.workers = cx->workers_started;
  return r;
}

void expect_same(const Result& a, const Result& b) {
  EXPECT_EQ(a.error.fault, b.error.fault);
  EXPECT_EQ(a.error.offset, b.error.offset);
  EXPECT_EQ(a.written, b.written);
  EXPECT_EQ(a.cells_outside, b.cells_outside);
  EXPECT_EQ(a.formats, b.formats);
  EXPECT_TRUE(test::SameBytes(a.bytes, b.bytes));
}

TEST(CellWorkers, SameBytesAsTheLoopAlone) {
  // Several batches a worksheet, and the workers started at once, after a few cells, or at a
  // batch's edge.
  const std::size_t cells = 3 * CellWorkers::kBatchCells + 123;
  const struct {
    unsigned threads;
    std::uint64_t sequential_cells;
    std::size_t piece;  // a source whose blocks cut records, so some bodies are not read in place
  } ways[] = {{2, 0, 0}, {4, 7, 0}, {3, CellWorkers::kBatchCells, 0}, {4, 0, 1000}, {2, 100, 4099}};
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const Bytes wks = Generator(seed).worksheet(cells);
    const Result alone = convert(wks, 1, 0, 0);
    ASSERT_TRUE(alone.error.ok()) << seed;
    EXPECT_GT(alone.cells_outside, 0u);
    EXPECT_GT(alone.written, cells / 2);
    for (const auto& w : ways) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(w.threads) + " threads after " +
                   std::to_string(w.sequential_cells) + " cells, blocks of " + std::to_string(w.piece));
      const Result threaded = convert(wks, w.threads, w.sequential_cells, w.piece);
      EXPECT_EQ(threaded.workers, w.threads - 1);  // the loop is one of the threads
      expect_same(alone, threaded);
    }
  }
}

// A source that ends early: what the loop alone wrote before the end, the same fault at the same
// offset, the same counts.
TEST(CellWorkers, TruncatedSources) {
  const Bytes wks = Generator(7).worksheet(2 * CellWorkers::kBatchCells + 50);
  // The end record is its code word and 2 bytes of length: cut 5 bytes short, the last record
  // is short of a byte.
  const std::size_t cuts[] = {wks.size() - 5, wks.size() - 7, wks.size() / 2, wks.size() / 3 + 1, 200};
  for (std::size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Bytes part(wks.begin(), wks.begin() + static_cast<long>(cut));
    const Result alone = convert(part, 1, 0, 0);
    EXPECT_EQ(alone.error.fault, sheet::Fault::kTruncated);
    expect_same(alone, convert(part, 3, 0, 0));
    expect_same(alone, convert(part, 2, 5, 777));
  }
}

// The workers start only when enough of the cells cost work of their own: formulas, numbers
// not met before; texts and a few numbers over and over are built faster by the loop itself.
TEST(CellWorkers, StartOnlyForCostlyCells) {
  const auto sheet = [](auto&& body_of, std::size_t cells) {
    Bytes w = {0, 0, 2, 0, 4, 4};
    for (std::size_t i = 0; i < cells; ++i) {
      Bytes b = {0x02};
      put_word(b, static_cast<int>(i % 256));
      put_word(b, static_cast<int>(i / 256));
      const int code = body_of(b, i);
      put_record(w, code, b);
    }
    w.insert(w.end(), {1, 0, 0, 0});
    return w;
  };
  const auto text = [](Bytes& b, std::size_t) {
    b.insert(b.end(), {'\'', 'a', 'b', 0});
    return 15;
  };
  const auto repeated = [](Bytes& b, std::size_t i) {
    put_double(b, 1.5 + static_cast<double>(i % 6));
    return 14;
  };
  const auto distinct = [](Bytes& b, std::size_t i) {
    put_double(b, 1.5 + static_cast<double>(i) / 7.0);
    return 14;
  };
  const auto formula = [](Bytes& b, std::size_t) {
    put_double(b, 2.0);
    b.insert(b.end(), {4, 0, 0x05, 0x02, 0x00, 0x03});  // the integer 2
    return 16;
  };
  // Texts, then numbers that all differ: the workers start at the first look past the texts.
  const auto texts_then_numbers = [&](Bytes& b, std::size_t i) { return i < 3000 ? text(b, i) : distinct(b, i); };
  const struct {
    const char* name;
    Bytes wks;
    bool on_workers;
  } cases[] = {
      {"texts", sheet(text, 3000), false},
      {"repeated numbers", sheet(repeated, 3000), false},
      {"distinct numbers", sheet(distinct, 3000), true},
      {"formulas", sheet(formula, 3000), true},
      {"texts then numbers", sheet(texts_then_numbers, 6000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result threaded = convert(c.wks, 2, 1000, 0);
    EXPECT_EQ(threaded.workers != 0, c.on_workers);
    expect_same(convert(c.wks, 1, 1000, 0), threaded);
  }
}

}  // namespace
}  // namespace conv::lotus
