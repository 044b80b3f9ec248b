#include "sheet/settings.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace conv::sheet {
namespace {

using test::Bytes;

Bytes settings_bytes(const Settings& s) {
  MemorySink out;
  GRV_VAR(out, s);
  return out.bytes();
}

TEST(GRV_VAR, DefaultsByteForByte) {
  Settings s;
  INICIALI(s);
  const Bytes got = settings_bytes(s);
  EXPECT_EQ(got.size(), kSettingsSectionSize);
  EXPECT_TRUE(test::SameBytes(test::load_fixture("sheet/default_settings.hex"), got));
}

// Whatever a conversion left in them, INICIALI gives the next one the same defaults.
TEST(INICIALI, ForgetsTheLastConversion) {
  Settings s;
  INICIALI(s);
  const Bytes fresh = settings_bytes(s);
  s.SM = 2;
  s.cursor_in_t2 = true;
  s.LARCOL[5] = 20;
  s.CABECA[0] = 'x';
  s.GRAFATIV = 1;
  s.GRAF[1] = GraphRecord{};
  INICIALI(s);
  EXPECT_TRUE(test::SameBytes(fresh, settings_bytes(s)));
  MemorySink graphs;
  GRV_GRAF(graphs, s);
  EXPECT_EQ(graphs.bytes(), Bytes({0, 0, 0, 0}));
}

TEST(GRV_VAR, SplitWindowWithTheCursorInWindowTwo) {
  Settings s;
  INICIALI(s);
  s.SM = 1;
  s.cursor_in_t2 = true;
  s.T2.top = 9;
  s.T2.height = 9;
  s.T2.cursor_row = 300;
  s.T2.column_width = 12;
  s.T2.b22 = 0x22;
  s.T1.height = 9;
  s.T1.first_column = 7;
  s.T1.b22 = 0x11;
  s.T1.b23 = 0x13;
  s.LIHL = 5;
  s.CFHL = 6;
  const Bytes b = settings_bytes(s);
  ASSERT_EQ(b.size(), kSettingsSectionSize);
  // First block: window 2, where the cursor is.
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(b[4], 9);
  EXPECT_EQ(b[6], 300 & 0xFF);
  EXPECT_EQ(b[7], 300 >> 8);
  EXPECT_EQ(b[146], 1);
  EXPECT_EQ(b[380], 0x22);  // bytes 22 to 29 in order
  EXPECT_EQ(b[385], 12);
  // Second block: window 1, bytes 23 to 29 and then 22, the marked block after them.
  EXPECT_EQ(b[148 + 4], 9);
  EXPECT_EQ(b[148 + 14], 7);
  EXPECT_EQ(b[148 + 214], 0x13);
  EXPECT_EQ(b[148 + 221], 0x11);
  EXPECT_EQ(b[148 + 222], 5);
  EXPECT_EQ(b[148 + 228], 6);
  EXPECT_EQ(b[148 + 230], 0);
}

TEST(GRV_GRAF, GraphsInOrderUpToTheFirstGap) {
  Settings s;
  INICIALI(s);
  s.GRAFATIV = 2;
  s.GRAF[1] = GraphRecord{};
  (*s.GRAF[1])[0] = 0xAA;
  s.GRAF[2] = GraphRecord{};
  (*s.GRAF[2])[459] = 0xBB;
  s.GRAF[4] = GraphRecord{};  // after a gap: not written
  MemorySink out;
  GRV_GRAF(out, s);
  const Bytes& b = out.bytes();
  ASSERT_EQ(b.size(), 2 + 2 * (2 + kGraphRecordSize) + 2);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[4], 0xAA);
  EXPECT_EQ(b[4 + 460], 2);
  EXPECT_EQ(b[4 + 460 + 2 + 459], 0xBB);
  EXPECT_EQ(b[b.size() - 2], 0);
  EXPECT_EQ(b[b.size() - 1], 0);
}

}  // namespace
}  // namespace conv::sheet
