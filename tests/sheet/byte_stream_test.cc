#include "sheet/byte_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fixtures.h"
#include "support/piece_source.h"

namespace conv::sheet {
namespace {

using test::Bytes;

TEST(LER_INT, LowByteFirstAndTheEnd) {
  const Bytes bytes = {0x34, 0x12, 0xFE, 0xFF, 0x07};
  MemorySource in(bytes);
  EXPECT_EQ(LER_INT(in), 0x1234);
  EXPECT_EQ(LER_INT(in), -2);
  EXPECT_EQ(LER_INT(in), 7 - 256);  // the high byte is the end
  EXPECT_EQ(LER_INT(in), -257);     // both bytes at the end
  EXPECT_EQ(LER_CAR(in), -1);
}

TEST(GRV_INT, LowByteFirst) {
  MemorySink out;
  GRV_INT(out, -2);
  GRV_INT(out, 0x1234);
  GRV_CAR(out, 0x141);  // the low 8 bits
  EXPECT_THAT(out.bytes(), testing::ElementsAre(0xFE, 0xFF, 0x34, 0x12, 0x41));
}

TEST(ByteSource, CrossesBlocksCountsAndRewinds) {
  Bytes bytes(20000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  MemorySource in(bytes);
  DESPREZA(in, 8190);
  EXPECT_EQ(in.offset(), 8190u);
  for (std::size_t i = 8190; i < bytes.size(); ++i) ASSERT_EQ(in.get(), bytes[i]) << i;
  EXPECT_EQ(in.get(), -1);
  EXPECT_EQ(in.get(), -1);
  ASSERT_TRUE(in.rewind());
  EXPECT_EQ(in.offset(), 0u);
  EXPECT_EQ(in.get(), bytes[0]);
}

TEST(ByteSink, LargeWritesArriveWhole) {
  MemorySink out;
  Bytes big(30000, 0xAB);
  out.put(1);
  out.write(big);
  out.put(2);
  const Bytes& got = out.bytes();
  ASSERT_EQ(got.size(), 30002u);
  EXPECT_EQ(got.front(), 1);
  EXPECT_EQ(got[15000], 0xAB);
  EXPECT_EQ(got.back(), 2);
  EXPECT_EQ(out.offset(), 30002u);
}

// A device that fails makes the sink fail for good, whatever is written later.
TEST(FileSink, RemembersAFailedWrite) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  {
    FileSink out(full);
    for (int i = 0; i < 10000; ++i) out.put(static_cast<std::uint8_t>(i));
    EXPECT_FALSE(out.flush());
    EXPECT_TRUE(out.failed());
  }
  std::fclose(full);
}

// A source read through read_block in small, uneven pieces, as a pipe gives them.
class TrickleSource final : public test::PieceSource {
 public:
  explicit TrickleSource(const Bytes& bytes)
      : PieceSource(bytes, kSmallBlock, [](std::size_t at) { return std::size_t{1000} + at % 7; }) {}
};

// read and skip give the same bytes and offsets as get, across blocks and at the end, whether
// the source lies in memory or comes in pieces.
TEST(ByteSource, ReadAndSkipMatchGet) {
  Bytes bytes(30000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  MemorySource memory(bytes);
  TrickleSource trickle(bytes);
  for (ByteSource* in : {static_cast<ByteSource*>(&memory), static_cast<ByteSource*>(&trickle)}) {
    std::size_t at = 0;
    for (std::size_t step = 1; at < bytes.size(); step = step * 3 % 2999 + 1) {
      Bytes got(step, 0xEE);
      const std::size_t n = in->read(got);
      ASSERT_EQ(n, std::min(step, bytes.size() - at));
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(n), bytes.begin() + static_cast<long>(at)));
      at += n;
      ASSERT_EQ(in->offset(), at);
      const std::size_t skipped = in->skip(step / 2);
      at += skipped;
      ASSERT_EQ(in->offset(), at);
      if (at < bytes.size()) {
        ASSERT_EQ(in->get(), bytes[at++]);
      }
    }
    std::uint8_t more[4];
    EXPECT_EQ(in->read(more), 0u);
    EXPECT_EQ(in->skip(10), 0u);
    EXPECT_EQ(in->get(), -1);
    EXPECT_EQ(in->offset(), bytes.size());
    ASSERT_TRUE(in->rewind());
    EXPECT_EQ(in->get(), bytes[0]);
    EXPECT_EQ(in->offset(), 1u);
  }
}

// What the FILE held is written first; then the sink's bytes, whole, however they were put;
// afterwards the FILE knows where the file stands. A file larger than a block reads back the
// same, also after a rewind.
TEST(FileStreams, RoundTripThroughARealFile) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("head", f);
  Bytes big(kFileBlock * 2 + 12345);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
  {
    FileSink out(f);
    out.put(big[0]);
    out.write(std::span<const std::uint8_t>(big).subspan(1, 100));
    out.write(std::span<const std::uint8_t>(big).subspan(101));
    EXPECT_TRUE(out.flush());
    EXPECT_EQ(out.offset(), big.size());
  }
  EXPECT_EQ(std::ftell(f), static_cast<long>(4 + big.size()));
  std::fputs("tail", f);
  std::rewind(f);
  FileSource in(f);
  Bytes back(4 + big.size() + 4 + 1);
  EXPECT_EQ(in.read(back), back.size() - 1);
  EXPECT_EQ(std::string(back.begin(), back.begin() + 4), "head");
  EXPECT_TRUE(std::equal(big.begin(), big.end(), back.begin() + 4));
  EXPECT_EQ(std::string(back.end() - 5, back.end() - 1), "tail");
  EXPECT_FALSE(in.failed());
  ASSERT_TRUE(in.rewind());
  EXPECT_EQ(in.skip(4 + big.size() - 1), 4 + big.size() - 1);
  EXPECT_EQ(in.get(), big.back());
  std::fclose(f);
}

// A FILE that has no descriptor is written through the FILE itself.
TEST(FileSink, FileWithoutDescriptor) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  {
    FileSink out(f);
    for (char c : std::string("abc")) out.put(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(out.flush());
  }
  std::fclose(f);
  EXPECT_EQ(std::string(text, size), "abc");
  std::free(text);
}

}  // namespace
}  // namespace conv::sheet
