#include "sheet/cell_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sheet/header.h"
#include "sheet/settings.h"
#include "support/fixtures.h"
#include "support/piece_source.h"

namespace conv::sheet {
namespace {

using test::Bytes;

void put16(Bytes& b, int value) {
  b.push_back(static_cast<std::uint8_t>(value & 0xFF));
  b.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// A graphs section of `count` graphs, numbered as `number` gives them, closed by `end`.
Bytes graphs(int count, int (*number)(int) = [](int i) { return i; }, int end = 0) {
  Bytes b;
  put16(b, count);
  for (int i = 1; i <= count; ++i) {
    put16(b, number(i));
    b.insert(b.end(), kGraphRecordSize, static_cast<std::uint8_t>(i));
  }
  put16(b, end);
  return b;
}

// After the header: one text cell at row 1, column 1, the marker, `trailer`.
Bytes sheet_with(const Bytes& trailer) {
  MemorySink out;
  NativeHeader().GRV_HEAD(out);
  Bytes b = out.bytes();
  b.insert(b.end(), {1, 0, 1, 0, kText, 0x08, 0, 0, 0, kPlainPrefix, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0});
  b.insert(b.end(), {0, 0, 0, 0});
  b.insert(b.end(), trailer.begin(), trailer.end());
  return b;
}

Bytes settings() { return test::load_fixture("sheet/default_settings.hex"); }

Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Reads every cell of a native file through NativeCells; the error it ends with.
Error read_all(const Bytes& file, int* cells = nullptr) {
  MemorySource in(file);
  NativeHeader header;
  EXPECT_EQ(header.EHDR_QV2(in), 1);
  NativeCells reader(in);
  Work w{};
  CellPosition at;
  Error error;
  int n = 0;
  while (reader.next(w, at, error)) ++n;
  if (cells) *cells = n;
  return error;
}

TEST(NativeCells, WholeFilesWithAndWithoutGraphs) {
  for (int count = 0; count <= kMaxGraphs; ++count) {
    SCOPED_TRACE(count);
    int cells = 0;
    EXPECT_TRUE(read_all(sheet_with(joined(graphs(count), settings())), &cells).ok());
    EXPECT_EQ(cells, 1);
  }
}

TEST(NativeCells, TrailerThatDoesNotHold) {
  const Bytes s = settings();
  const struct {
    std::string_view name;
    Bytes trailer;
  } cases[] = {
      {"nothing after the marker", {}},
      {"no settings", graphs(0)},
      {"11 graphs", joined(graphs(11), s)},
      {"a graph count of -1", joined({0xFF, 0xFF, 0, 0}, s)},
      {"graphs numbered from 0", joined(graphs(2, [](int i) { return i - 1; }), s)},
      {"graphs numbered 1, 3", joined(graphs(2, [](int i) { return 2 * i - 1; }), s)},
      {"end word 1", joined(graphs(1, [](int i) { return i; }, 1), s)},
      {"settings one byte short", joined(graphs(0), Bytes(s.begin(), s.end() - 1))},
      {"one byte after the settings", joined(joined(graphs(0), s), {0})},
      {"a second settings section", joined(joined(graphs(0), s), s)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(sheet_with(c.trailer)).fault, Fault::kTruncated);
  }
}

// The fault is placed where the file stops matching: the end of the source, or the first byte
// that is wrong.
TEST(NativeCells, WhereTheTrailerFails) {
  const Bytes whole = sheet_with(joined(graphs(1), settings()));
  const std::size_t trailer = whole.size() - 4 - 462 - kSettingsSectionSize;
  for (std::size_t cut = trailer; cut < whole.size(); ++cut) {
    const Error e = read_all(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    ASSERT_EQ(e.fault, Fault::kTruncated) << cut;
    ASSERT_EQ(e.offset, cut);
  }
  Bytes misnumbered = whole;
  misnumbered[trailer + 2] = 2;
  EXPECT_EQ(read_all(misnumbered).offset, trailer + 4);
  EXPECT_EQ(read_all(joined(whole, {0x1A, 0x1A})).offset, whole.size());
}

TEST(NativeCells, CellsOutOfOrderOrOutsideTheSheet) {
  const auto entry = [](int row, int column) {
    Bytes b;
    put16(b, row);
    put16(b, column);
    b.insert(b.end(), {kText, 0x08, 0, 0, 0, kPlainPrefix, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return b;
  };
  const struct {
    std::string_view name;
    std::vector<std::pair<int, int>> cells;
    int read;  // cells handed out before the one refused
  } cases[] = {
      {"rows descend", {{2, 1}, {1, 9}}, 1},
      {"columns descend", {{1, 2}, {1, 1}}, 1},
      {"a cell twice", {{5, 5}, {5, 5}}, 1},
      {"row 2049", {{2049, 1}}, 0},
      {"negative row", {{-1, 1}}, 0},
      {"column 0", {{1, 0}}, 0},
      {"column 257", {{3, 257}}, 0},
      {"negative column", {{3, -256}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySink out;
    NativeHeader().GRV_HEAD(out);
    Bytes file = out.bytes();
    std::size_t refused_at = 0;
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      if (static_cast<int>(i) == c.read) refused_at = file.size();
      file = joined(file, entry(c.cells[i].first, c.cells[i].second));
    }
    file = joined(joined(file, {0, 0, 0, 0}), joined(graphs(0), settings()));
    int cells = -1;
    const Error e = read_all(file, &cells);
    EXPECT_EQ(e.fault, Fault::kNotNativeSheet);
    EXPECT_EQ(e.offset, refused_at);
    EXPECT_EQ(cells, c.read);
  }
  // The corners of the sheet are inside it.
  MemorySink out;
  NativeHeader().GRV_HEAD(out);
  Bytes file = joined(joined(out.bytes(), entry(1, 1)), entry(1, 256));
  file = joined(joined(file, entry(2048, 1)), entry(2048, 256));
  int cells = 0;
  EXPECT_TRUE(read_all(joined(joined(file, {0, 0, 0, 0}), joined(graphs(0), settings())), &cells).ok());
  EXPECT_EQ(cells, 4);
}

// A source that hands its bytes over a few at a time (1 to 7), so that an entry's place, kind
// and size lie across blocks as often as not.
class PieceSource final : public test::PieceSource {
 public:
  explicit PieceSource(const Bytes& bytes)
      : test::PieceSource(bytes, 64, [](std::size_t at) { return 1 + at % 7; }) {}
};

// The counting pass, which passes over records, sees the same places and ends with the same
// error at the same offset as the reader of records: for a whole file and for every shorter
// piece of it, from memory and in small pieces.
TEST(NativeCells, PassAgreesWithNext) {
  MemorySink out;
  NativeHeader().GRV_HEAD(out);
  Bytes file = out.bytes();
  const std::size_t cells_from = file.size();
  const std::pair<int, std::size_t> entries[] = {{1, 16}, {3, 0}, {7, 496}, {9, 32}, {200, 2}, {256, 48}};
  for (const auto& [column, length] : entries) {
    put16(file, 2);
    put16(file, column);
    Bytes record(std::max<std::size_t>(length, 2), 0x41);
    record[0] = kNumber;
    record[1] = static_cast<std::uint8_t>(length / 2);
    file = joined(file, record);
  }
  file = joined(joined(file, {0, 0, 0, 0}), joined(graphs(1), settings()));
  for (std::size_t cut = cells_from; cut <= file.size(); ++cut) {
    const Bytes part(file.begin(), file.begin() + static_cast<long>(cut));
    for (int pieces = 0; pieces < 2; ++pieces) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut << (pieces ? ", in pieces" : ""));
      MemorySource memory_a(part), memory_b(part);
      PieceSource pieces_a(part), pieces_b(part);
      ByteSource& a = pieces ? static_cast<ByteSource&>(pieces_a) : memory_a;
      ByteSource& b = pieces ? static_cast<ByteSource&>(pieces_b) : memory_b;
      ASSERT_EQ(a.skip(cells_from), cells_from);
      ASSERT_EQ(b.skip(cells_from), cells_from);
      NativeCells reader(a), passer(b);
      Work w{};
      CellPosition read_at, passed_at;
      Error read_error, passed_error;
      for (;;) {
        const bool read = reader.next(w, read_at, read_error);
        const bool passed = passer.pass(passed_at, passed_error);
        ASSERT_EQ(read, passed);
        if (!read) break;
        EXPECT_EQ(read_at.row, passed_at.row);
        EXPECT_EQ(read_at.column, passed_at.column);
        EXPECT_EQ(a.offset(), b.offset());
      }
      EXPECT_EQ(read_error.fault, passed_error.fault);
      EXPECT_EQ(read_error.offset, passed_error.offset);
      EXPECT_EQ(passed_error.ok(), cut == file.size());
    }
  }
}

}  // namespace
}  // namespace conv::sheet
