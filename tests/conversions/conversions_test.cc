#include "conversions/conversions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "support/fixtures.h"

namespace conv::conversions {
namespace {

// Every row on its own, and from every source to every other target without a row through a
// native sheet in memory (the import, then the export); nothing from a format into itself, and
// nothing into a format that is only read.
TEST(Plan, DirectRowsAndTheWaysThroughANativeSheet) {
  for (const Conversion& c : conversions()) {
    const Route r = plan(c.from, c.to);
    EXPECT_EQ(r.first, &c);
    EXPECT_EQ(r.then, nullptr);
  }
  const Format sources[] = {Format::kAsv, Format::kDif, Format::kLotus, Format::kOldNative, Format::kXlsx};
  for (const Format from : sources) {
    for (const Format to : {Format::kAsv, Format::kDif, Format::kXlsx}) {
      if (from == to) continue;
      SCOPED_TRACE(std::string(format_info(from).name) + " -> " + std::string(format_info(to).name));
      const Route r = plan(from, to);
      ASSERT_FALSE(r.empty());
      EXPECT_EQ(r.first, find_conversion(from, Format::kNative));
      EXPECT_EQ(r.then, find_conversion(Format::kNative, to));
      EXPECT_EQ(&r.last(), r.then);
    }
    EXPECT_EQ(plan(from, Format::kNative).then, nullptr);  // a row of its own
  }
  const std::pair<Format, Format> none[] = {
      {Format::kAsv, Format::kAsv},      {Format::kDif, Format::kDif},          {Format::kXlsx, Format::kXlsx},
      {Format::kNative, Format::kLotus}, {Format::kNative, Format::kOldNative}, {Format::kAsv, Format::kLotus},
      {Format::kNative, Format::kNative}};
  for (const auto& [from, to] : none) {
    SCOPED_TRACE(std::string(format_info(from).name) + " -> " + std::string(format_info(to).name));
    EXPECT_TRUE(plan(from, to).empty());
  }
}

// A format row says it is read or written exactly where some way starts or ends at it, and each
// menu option has one key, a line and a dialogue.
TEST(Table, RowsAgree) {
  for (const FormatInfo& f : formats()) {
    SCOPED_TRACE(f.name);
    bool from = false, to = false;
    for (const FormatInfo& g : formats()) {
      from = from || !plan(f.format, g.format).empty();
      to = to || !plan(g.format, f.format).empty();
    }
    EXPECT_EQ(f.source, from);
    EXPECT_EQ(f.target, to);
    EXPECT_EQ(&format_info(f.format), &f);
    EXPECT_EQ(format_named(f.name), f.format);
  }
  std::set<char> keys;
  for (const Conversion& c : conversions()) {
    if (c.key == 0) continue;
    EXPECT_TRUE(keys.insert(c.key).second) << c.key;
    EXPECT_NE(c.dialogue, nullptr) << c.key;
    EXPECT_EQ(c.option_text.substr(0, 2), (std::string{c.key, '.'}));
    EXPECT_GT(c.working_width, 0u) << c.key;
  }
  EXPECT_EQ(keys, (std::set<char>{'1', '2', '3', '4', '5', '6'}));
}

TEST(Table, FormatOfAPath) {
  const std::pair<std::string_view, std::optional<Format>> cases[] = {
      {"a.slv", Format::kNative}, {"dir.x/A.SLV", Format::kNative}, {"b.Csv", Format::kAsv},
      {"c.dif", Format::kDif},    {"d.WKS", Format::kLotus},        {"e.xlsx", Format::kXlsx},
      {"f.wk1", std::nullopt},    {"noext", std::nullopt},          {".slv", std::nullopt},
      {"dir.slv/x", std::nullopt}};
  for (const auto& [path, format] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(format_of_path(path), format);
  }
}

// Each probe knows its own format's first bytes and none of the others'.
TEST(Table, ProbesTellTheFormats) {
  const std::pair<Format, test::Bytes> samples[] = {
      {Format::kNative, test::load_fixture("sheet/header.hex")},
      {Format::kDif, test::read_file(std::string(SLVCONV_TEST_DATA) + "/dif/title_labels_values.dif")},
      {Format::kLotus, test::load_fixture("lotus/small.wks.hex")},
      {Format::kXlsx, test::bytes_of(std::string("PK\x03\x04\x14\x00", 6))},
      {Format::kAsv, test::bytes_of("\"Nome\",12.5\r\n")},
  };
  for (const FormatInfo& f : formats()) {
    if (f.probe == nullptr) continue;
    for (const auto& [format, bytes] : samples) {
      SCOPED_TRACE(std::string(f.name) + " on " + std::string(format_info(format).name));
      EXPECT_EQ(f.probe(bytes), format == f.format);
      EXPECT_FALSE(f.probe(std::span(bytes).first(std::min<std::size_t>(bytes.size(), 3))));  // too short to tell
    }
  }
}

}  // namespace
}  // namespace conv::conversions
