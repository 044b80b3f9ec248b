#include "sheet/byte_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "support/fixtures.h"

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

}  // namespace
}  // namespace conv::sheet
