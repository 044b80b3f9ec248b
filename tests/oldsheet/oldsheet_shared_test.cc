// A large old sheet converted by several threads, a part of its cells each, must give what one
// thread gives: the same bytes, the same refusal and offset, the same stop at an unknown
// function, wherever in the parts it lies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oldsheet/old_sheet.h"
#include "oldsheet/oldsheet_import.h"
#include "support/fixtures.h"
#include "support/piece_source.h"

namespace conv::oldsheet {
namespace {

using test::Bytes;

struct Result {
  sheet::Error error;
  Bytes native;
  std::size_t shared_parts = 0;
};

Result upgraded(sheet::ByteSource& in, unsigned threads) {
  sheet::MemorySink out;
  Result r;
  {
    Qv1Import cx(in, out);
    cx.threads = threads;
    r.error = qv1_to_native(cx);
    r.shared_parts = cx.shared_parts;
  }
  r.native = out.bytes();
  return r;
}

// Cells of every kind the conversion tells apart: formulas the single pass makes and those it
// leaves to the long way, constants, texts with the old accented letters, values with their
// marks, bodies of every size code.
std::vector<test::old::Cell> varied_cells(std::size_t count) {
  namespace old = test::old;
  const char* const formulas[] = {"@SOM(A1.A20)*1.5+B2^2", "@SE(A1>0,@MEDIA(B1.B20),-.5)", "(A1+B1+C1)/3-@ABS(D1)",
                                  "@E(A1>0,@OU(B1<1,C1=2))", "@LOCAL(A1.B30,C1)+@INT(D2/7)", "A1 * 1.08 + B1",
                                  "@SOM()", "2**3", "@NAO(A1>2)", "((((((((((1))))))))))", "12e+04", "A1B2"};
  std::vector<old::Cell> cells;
  for (std::size_t i = 0; i < count; ++i) {
    const int column = 1 + static_cast<int>(i % 200), row = 1 + static_cast<int>(i / 200);
    std::string digits = std::to_string(i * 2654435761u % 100000000u);
    digits[0] = static_cast<char>('1' + i % 9);  // a first digit that is not 0
    Bytes b;
    switch (i % 5) {
      case 0: b = old::number(old::value(static_cast<int>(i % 9) - 3, digits), formulas[(i / 5) % 12]); break;
      case 1: {
        std::string t = "\"Texto ";
        t += std::to_string(i);
        t += " a\x80" "c\x88o";
        b = old::text(t);
        break;
      }
      case 2: b = old::number(old::value(static_cast<int>(i % 7) - 2, digits), "", static_cast<std::uint8_t>(i % 8)); break;
      case 3: b = old::number(old::value(2, "12"), "", 0, static_cast<std::uint8_t>(0x80 | (i % 64))); break;
      default: {
        std::string t(1 + i % 80, 'x');
        t[0] = '\'';
        b = old::text(t);
        b = old::body(b, static_cast<int>(b.size() / 16 - 1 + i % 3));  // a body longer than its text
        break;
      }
    }
    cells.push_back({column, row, b});
  }
  return cells;
}

// The parts the shared conversion took, 0 when it left the sheet to one thread.
std::size_t expect_same(const Bytes& sheet) {
  sheet::MemorySource one_in(sheet), shared_in(sheet);
  const Result one = upgraded(one_in, 1), shared = upgraded(shared_in, 4);
  EXPECT_EQ(one.shared_parts, 0u);
  EXPECT_EQ(one.error.fault, shared.error.fault);
  EXPECT_EQ(one.error.offset, shared.error.offset);
  EXPECT_TRUE(test::SameBytes(one.native, shared.native));
  return shared.shared_parts;
}

TEST(SharedUpgrade, SameAsOneThread) {
  // Below the count that is shared, at it, and over it by parts that fill and do not fill.
  for (const std::size_t count : {std::size_t{100}, kSharedCells - 1, kSharedCells, 5 * kPartEntries, 7 * kPartEntries + 13}) {
    SCOPED_TRACE(testing::Message() << count << " cells");
    const Bytes sheet = test::old::sheet(varied_cells(count));
    EXPECT_EQ(expect_same(sheet), count < kSharedCells ? 0 : (count + kPartEntries - 1) / kPartEntries);
    // A source read a byte at a time reads into memory the same.
    test::ByteAtATime slow(sheet);
    sheet::MemorySource whole(sheet);
    const Result a = upgraded(slow, 4), b = upgraded(whole, 1);
    EXPECT_TRUE(test::SameBytes(a.native, b.native));
  }
}

TEST(SharedUpgrade, UnknownFunctionAndDamageWhereverTheyLie) {
  namespace old = test::old;
  const std::size_t count = 6 * kPartEntries + 100;
  // The first cell, the last of a part, the first of the next, the middle of a later round,
  // the last cell.
  for (const std::size_t at : {std::size_t{0}, kPartEntries - 1, kPartEntries, 4 * kPartEntries + 7, count - 1}) {
    SCOPED_TRACE(testing::Message() << "cell " << at);
    std::vector<old::Cell> cells = varied_cells(count);
    cells[at].body = old::number(old::value(1, "1"), "@LOG(A1)");
    if (at + 1 < count) cells[at + 1].body = old::number(old::value(1, "1"), "@LN2(A1)");  // a second one after it
    EXPECT_GT(expect_same(old::sheet(cells)), 0u);
    // A place outside the sheet refuses it whole, before anything is written.
    cells = varied_cells(count);
    cells[at].row = 3000;
    expect_same(old::sheet(cells));
  }
  // Cut short among its cells, and without its end byte.
  const Bytes sheet = old::sheet(varied_cells(count));
  expect_same(Bytes(sheet.begin(), sheet.begin() + static_cast<long>(sheet.size() / 2)));
  expect_same(Bytes(sheet.begin(), sheet.end() - 1));
}

}  // namespace
}  // namespace conv::oldsheet
