#include "xlsx/xlsx_chart.h"

#include <algorithm>
#include <array>

#include "formula/lexer.h"

namespace conv::xlsx {

namespace {

// The worksheet import stores the worksheet's graph type as a kind and a variant; the types are
// numbered as the worksheets' record format numbers them.
constexpr std::array<ChartKind, 6> kKinds = {{
    {5, -1, ChartType::kScatter, "type 0, XY: the X range gives the X values"},
    {4, 3, ChartType::kStackedColumn, "type 5, stacked bar"},
    {4, -1, ChartType::kColumn, "type 1, bar, the bars of each X beside each other (variant 2)"},
    {6, -1, ChartType::kPie, "type 2, pie: range A alone, the X range naming the slices"},
    {2, -1, ChartType::kLine, "type 4, line"},
    // Kind 0 comes from type 3 or from a byte that no worksheet program writes.
    {0, -1, ChartType::kLine, "type 3 or another byte, and any other kind: the worksheets' default, line"},
}};

constexpr std::size_t kRanges = 0;        // seven ranges of four 16-bit values
constexpr std::size_t kRangeSize = 8;
constexpr std::size_t kTitles = 124;      // four texts of 32 bytes
constexpr std::size_t kLegends = 252;     // six texts of 32 bytes
constexpr std::size_t kTextSlot = 32;
constexpr std::size_t kKindByte = 445;
constexpr std::size_t kVariantByte = 446;

int word(const sheet::GraphRecord& g, std::size_t at) { return g[at] | g[at + 1] << 8; }

}  // namespace

std::span<const ChartKind> chart_kinds() { return kKinds; }

ChartType chart_type(std::uint8_t kind, std::uint8_t variant) {
  for (const ChartKind& k : kKinds) {
    if (k.kind == kind && (k.variant < 0 || k.variant == variant)) return k.type;
  }
  return kKinds.back().type;
}

std::string graph_text(const sheet::GraphRecord& g, int i) {
  const std::size_t at = i < kFirstLegend ? kTitles + kTextSlot * static_cast<std::size_t>(i)
                                          : kLegends + kTextSlot * static_cast<std::size_t>(i - kFirstLegend);
  std::string text;
  for (std::size_t k = 0; k < kTextSlot && g[at + k] != 0; ++k) text.push_back(static_cast<char>(g[at + k]));
  return text;
}

bool cell_named(std::string_view text, int& row, int& column) {
  if (text.size() < 3 || text[0] != '\\') return false;
  const std::string_view name = text.substr(1);
  std::size_t k = 0;
  while (k < name.size() && ((name[k] >= 'A' && name[k] <= 'Z') || (name[k] >= 'a' && name[k] <= 'z'))) ++k;
  const std::size_t letters = k;
  while (k < name.size() && name[k] >= '0' && name[k] <= '9') ++k;
  if (letters == 0 || k == letters || k != name.size()) return false;
  return formula::CVCEL(name, row, column) == 0;
}

GraphPlan plan_graph(const sheet::GraphRecord& g, const SheetCells& cells) {
  GraphPlan plan;
  plan.type = chart_type(g[kKindByte], g[kVariantByte]);
  std::array<std::optional<Block>, 7> ranges;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const std::size_t at = kRanges + kRangeSize * i;
    const int r1 = word(g, at), c1 = word(g, at + 2), r2 = word(g, at + 4), c2 = word(g, at + 6);
    if (r1 == 0 && c1 == 0 && r2 == 0 && c2 == 0) continue;
    const Block b{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
    if (b.r1 < 1 || b.c1 < 1 || b.r2 > sheet::kMaxRow || b.c2 > sheet::kMaxColumn) {
      plan.why_not = "a range outside the sheet";
      return plan;
    }
    ranges[i] = b;
  }
  plan.x = ranges[0];
  // An XY graph without X values to place its points by (no X range, or one without a number)
  // places them at 1, 2, 3 ...: a line chart does so (the library cannot write XY series
  // without X values).
  if (plan.type == ChartType::kScatter &&
      (!plan.x || !cells.any_number(plan.x->r1, plan.x->c1, plan.x->r2, plan.x->c2))) {
    plan.x.reset();
    plan.type = ChartType::kLine;
  }
  bool any_data = false;
  for (int letter = 0; letter < 6; ++letter) {
    const std::optional<Block>& b = ranges[static_cast<std::size_t>(letter) + 1];
    if (!b) continue;
    any_data = true;
    if (!cells.any_number(b->r1, b->c1, b->r2, b->c2)) continue;
    plan.series.push_back({letter, *b});
    if (plan.type == ChartType::kPie) break;
  }
  if (!any_data) {
    plan.why_not = "no data range";
    return plan;
  }
  if (plan.series.empty()) {
    plan.why_not = "no number in its data ranges";
    return plan;
  }
  plan.drawn = true;
  return plan;
}

}  // namespace conv::xlsx
