// A graph of the sheet as a chart of the workbook: the chart's type from the graph's kind and
// variant, the ranges that are drawn, the texts of its titles and legends, and why a graph that
// has nothing to draw is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/settings.h"
#include "xlsx/xlsx_formula.h"

namespace conv::xlsx {

enum class ChartType : std::uint8_t { kLine, kColumn, kStackedColumn, kPie, kScatter };

struct ChartKind {
  std::uint8_t kind;
  int variant;                 // -1: any variant
  ChartType type;
  std::string_view meaning;    // the worksheet's graph type that the kind stands for
};

// The table of kinds, searched in order; the last row takes every kind not named before it.
std::span<const ChartKind> chart_kinds();
ChartType chart_type(std::uint8_t kind, std::uint8_t variant);

// Titles 0 to 3 (the two lines of the chart's title, the X and the Y axis), legends 4 to 9 for
// the data ranges A to F.
constexpr int kGraphTexts = 10;
constexpr int kFirstLegend = 4;
// The bytes of text i, up to its NUL.
std::string graph_text(const sheet::GraphRecord& g, int i);
// A title or legend written as a backslash and a cell name (\a1, \B3) stands for that cell's
// text: true with its row and column.
bool cell_named(std::string_view text, int& row, int& column);

struct Block {
  int r1, c1, r2, c2;  // 1-based, first corner above and left of the second
};

struct GraphPlan {
  bool drawn = false;
  ChartType type = ChartType::kLine;
  std::optional<Block> x;  // categories, or the X values of an XY chart
  struct Series {
    int letter;            // 0 to 5: data range A to F
    Block range;
  };
  std::vector<Series> series;  // the data ranges that hold a number; one for a pie
  std::string why_not;         // when not drawn
};

// What of graph `g` is drawn over the cells as `cells` holds them. A graph with a range outside
// the sheet, without a data range, or whose data ranges hold no number is not drawn.
GraphPlan plan_graph(const sheet::GraphRecord& g, const SheetCells& cells);

}  // namespace conv::xlsx
