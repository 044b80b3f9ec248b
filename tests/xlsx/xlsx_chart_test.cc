#include "xlsx/xlsx_chart.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace conv::xlsx {
namespace {

// The worksheet import's kinds and variants, as it stores the worksheet's graph types.
TEST(ChartType, ByKindAndVariant) {
  struct Case { std::uint8_t kind, variant; ChartType type; };
  const Case cases[] = {
      {5, 0, ChartType::kScatter},        // type 0, XY
      {4, 2, ChartType::kColumn},         // type 1, bar
      {6, 0, ChartType::kPie},            // type 2
      {2, 0, ChartType::kLine},           // type 4
      {4, 3, ChartType::kStackedColumn},  // type 5
      {0, 0, ChartType::kLine},           // type 3 or a byte no worksheet program writes
      {4, 7, ChartType::kColumn},
      {9, 1, ChartType::kLine},           // no kind the import writes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.variant);
    EXPECT_EQ(chart_type(c.kind, c.variant), c.type);
  }
  for (const ChartKind& k : chart_kinds()) EXPECT_FALSE(k.meaning.empty());
}

TEST(CellNamed, BackslashAndACellName) {
  int row = 0, column = 0;
  EXPECT_TRUE(cell_named("\\a1", row, column));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 1);
  EXPECT_TRUE(cell_named("\\IV2048", row, column));
  EXPECT_EQ(row, 2048);
  EXPECT_EQ(column, 256);
  for (const char* text : {"a1", "\\", "\\a", "\\12", "\\a1 x", "\\IW1", "\\A0", "\\A2049", "\\ABC1", "Total"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(cell_named(text, row, column));
  }
}

sheet::GraphRecord graph_of(std::uint8_t kind, std::initializer_list<std::array<int, 4>> ranges) {
  sheet::GraphRecord g{};
  std::size_t i = 0;
  for (const auto& r : ranges) {
    for (std::size_t k = 0; k < 4; ++k) {
      g[8 * i + 2 * k] = static_cast<std::uint8_t>(r[k] & 0xFF);
      g[8 * i + 2 * k + 1] = static_cast<std::uint8_t>(r[k] >> 8);
    }
    ++i;
  }
  g[445] = kind;
  return g;
}

TEST(PlanGraph, WhatIsDrawn) {
  SheetCells cells;
  for (int r = 1; r <= 4; ++r) cells.set(r, 2, SheetCells::kNumber);
  cells.set(1, 3, SheetCells::kText);
  cells.finish();
  const std::array<int, 4> none = {0, 0, 0, 0};
  struct Case {
    const char* what;
    sheet::GraphRecord g;
    bool drawn;
    std::size_t series;
  };
  const Case cases[] = {
      {"one range of numbers", graph_of(4, {none, {1, 2, 4, 2}}), true, 1},
      {"corners in reverse", graph_of(4, {none, {4, 2, 1, 2}}), true, 1},
      {"a range of texts beside one of numbers", graph_of(4, {none, {1, 3, 4, 3}, {1, 2, 4, 2}}), true, 1},
      {"texts alone", graph_of(4, {none, {1, 3, 4, 3}}), false, 0},
      {"empty cells", graph_of(4, {none, {1, 5, 4, 5}}), false, 0},
      {"an X range alone", graph_of(4, {{1, 2, 4, 2}}), false, 0},
      {"a range past the last row", graph_of(4, {none, {1, 2, 2049, 2}}), false, 0},
      {"a range past the last column", graph_of(4, {{1, 257, 1, 257}, {1, 2, 4, 2}}), false, 0},
      {"a pie draws range A alone", graph_of(6, {none, {1, 2, 4, 2}, {1, 2, 3, 2}}), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GraphPlan plan = plan_graph(c.g, cells);
    EXPECT_EQ(plan.drawn, c.drawn);
    EXPECT_EQ(plan.series.size(), c.series);
    EXPECT_EQ(plan.why_not.empty(), c.drawn);
  }
  const GraphPlan reversed = plan_graph(cases[1].g, cells);
  EXPECT_EQ(reversed.series[0].range.r1, 1);
  EXPECT_EQ(reversed.series[0].range.r2, 4);
  EXPECT_EQ(reversed.series[0].letter, 0);
  EXPECT_EQ(plan_graph(cases[2].g, cells).series[0].letter, 1);  // range B
}

}  // namespace
}  // namespace conv::xlsx
