#include "conversions/native_order.h"

#include <algorithm>

#include "sheet/header.h"
#include "sheet/settings.h"

namespace conv::conversions {

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kPlaceSize = 4;  // row and column
// The longest trailer a sheet can have: ten graphs, the end word, the settings; one byte more
// shows the export that the file goes on past it.
constexpr std::size_t kLongestTrailer =
    2 + sheet::kMaxGraphs * (2 + sheet::kGraphRecordSize) + 2 + sheet::kSettingsSectionSize + 1;

struct Entry {
  std::uint32_t key;    // row and column, for the order
  std::uint32_t start;  // in the entries read
  std::uint32_t length;
};

}  // namespace

SortedSheet sort_native_cells(sheet::ByteSource& in) {
  SortedSheet s;
  std::vector<std::uint8_t> read;  // the cell entries as they come
  std::vector<Entry> entries;
  std::vector<bool> taken(static_cast<std::size_t>(sheet::kMaxRow) * sheet::kMaxColumn);
  const auto truncated = [&] {
    s.problem = SortedSheet::Problem::kTruncated;
    s.offset = in.offset();
    return s;
  };
  if (!in.rewind()) return truncated();
  std::vector<std::uint8_t> head(kHeaderSize);
  for (auto& b : head) {
    const int c = in.get();
    if (c < 0) return truncated();
    b = static_cast<std::uint8_t>(c);
  }
  for (;;) {
    const std::uint64_t where = in.offset();
    std::uint8_t place[kPlaceSize];
    for (auto& b : place) {
      const int c = in.get();
      if (c < 0) return truncated();
      b = static_cast<std::uint8_t>(c);
    }
    const int row = static_cast<std::int16_t>(place[0] | place[1] << 8);
    const int column = static_cast<std::int16_t>(place[2] | place[3] << 8);
    if (row == 0) break;
    if (row < 1 || row > sheet::kMaxRow || column < 1 || column > sheet::kMaxColumn) {
      s = {SortedSheet::Problem::kOutside, {row, column}, where, {}};
      return s;
    }
    const std::size_t index = static_cast<std::size_t>(row - 1) * sheet::kMaxColumn + static_cast<std::size_t>(column - 1);
    if (taken[index]) {
      s = {SortedSheet::Problem::kTwice, {row, column}, where, {}};
      return s;
    }
    taken[index] = true;
    const std::size_t start = read.size();
    read.insert(read.end(), place, place + kPlaceSize);
    const int kind = in.get();
    const int size = in.get();
    if (size < 0) return truncated();
    read.push_back(static_cast<std::uint8_t>(kind));
    read.push_back(static_cast<std::uint8_t>(size));
    const std::size_t length = std::max<std::size_t>(static_cast<std::size_t>(size & 0xF8) * 2, 2);
    for (std::size_t i = 2; i < length; ++i) {
      const int c = in.get();
      if (c < 0) return truncated();
      read.push_back(static_cast<std::uint8_t>(c));
    }
    entries.push_back({static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(start),
                       static_cast<std::uint32_t>(read.size() - start)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  s.bytes.reserve(kHeaderSize + read.size() + kPlaceSize + kLongestTrailer);
  s.bytes = std::move(head);
  for (const Entry& e : entries) s.bytes.insert(s.bytes.end(), read.begin() + e.start, read.begin() + e.start + e.length);
  s.bytes.insert(s.bytes.end(), kPlaceSize, 0);
  for (std::size_t i = 0; i < kLongestTrailer; ++i) {
    const int c = in.get();
    if (c < 0) break;
    s.bytes.push_back(static_cast<std::uint8_t>(c));
  }
  return s;
}

}  // namespace conv::conversions
