#include "batch/tree_plan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace conv::batch {
namespace {

using conversions::Format;

TEST(ClassifyFor, SourcesByExtensionAndSlvWhateverTheTarget) {
  struct Case {
    std::string_view name;
    Format to;
    NameKind kind;
  };
  const Case cases[] = {
      {"A.CSV", Format::kXlsx, NameKind::kSource},       {"a.csv", Format::kAsv, NameKind::kTargetFormat},
      {"V.SLV", Format::kNative, NameKind::kSource},     {"p.Wks", Format::kDif, NameKind::kSource},
      {"p.xlsx", Format::kXlsx, NameKind::kTargetFormat}, {"p.xlsx", Format::kAsv, NameKind::kSource},
      {"notas.txt", Format::kAsv, NameKind::kOther},      {"SEMEXT", Format::kAsv, NameKind::kOther},
      {"p.wk1", Format::kNative, NameKind::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(classify_for(c.to)(c.name), c.kind);
  }
}

TEST(PlanSources, DestinationsBelowTheFolderAndEachCollisionNamed) {
  SourceList list;
  list.entries = {
      {"arq/2019/ORCAM.SLV", "2019/ORCAM.SLV", Skip::kNone, 0},
      {"arq/2020/ORCAM.SLV", "2020/ORCAM.SLV", Skip::kNone, 0},
      {"arq/2020/orcam.wks", "2020/orcam.wks", Skip::kNone, 0},
      {"arq/x/A.CSV", "x/A.CSV", Skip::kNone, 0},
      {"arq/X/a.csv", "X/a.csv", Skip::kNone, 0},
      {"arq/l.slv", "l.slv", Skip::kLink, 0},
      {"arq/t.xlsx", "t.xlsx", Skip::kTargetFormat, 0},
      {"arq/sumiu.dif", "sumiu.dif", Skip::kUnreadable, ENOENT},
      {"arq/" + std::string(251, 'n') + ".csv", std::string(251, 'n') + ".csv", Skip::kNone, 0},
      {"arq/SEMEXT", "SEMEXT", Skip::kNone, 0},
  };
  const std::vector<PlannedSource> p = plan_sources(list, {std::nullopt, Format::kXlsx, "novo"});
  ASSERT_EQ(p.size(), list.entries.size());
  EXPECT_EQ(p[0].destination, "novo/2019/ORCAM.xlsx");
  EXPECT_FALSE(p[0].decided);
  EXPECT_TRUE(p[0].by_content);
  EXPECT_EQ(p[1].decided, Status::kCollision);
  EXPECT_EQ(p[1].message, "o mesmo destino que arq/2020/orcam.wks (novo/2020/ORCAM.xlsx)");
  EXPECT_EQ(p[2].decided, Status::kCollision);
  EXPECT_EQ(p[2].message, "o mesmo destino que arq/2020/ORCAM.SLV (novo/2020/orcam.xlsx)");
  EXPECT_FALSE(p[2].by_content);
  EXPECT_EQ(p[2].format, Format::kLotus);
  EXPECT_EQ(p[3].decided, Status::kCollision);  // x/ and X/ are one folder there
  EXPECT_EQ(p[4].decided, Status::kCollision);
  EXPECT_EQ(p[5].decided, Status::kSkipped);
  EXPECT_EQ(p[5].format, std::nullopt);
  EXPECT_EQ(p[6].decided, Status::kSkipped);
  EXPECT_EQ(p[6].message, "j\xC3\xA1 est\xC3\xA1 no formato de destino");
  EXPECT_EQ(p[7].decided, Status::kFailed);
  EXPECT_EQ(p[7].format, Format::kDif);
  EXPECT_EQ(p[8].decided, Status::kRefused);  // 256 bytes as .xlsx
  EXPECT_EQ(p[9].decided, Status::kRefused);
  EXPECT_EQ(p[9].message, "formato desconhecido (diga-o com --from)");

  // Beside each source, forced to one format: no edition by content, the folders as they are.
  const std::vector<PlannedSource> beside = plan_sources(list, {Format::kOldNative, Format::kAsv, std::nullopt});
  EXPECT_EQ(beside[0].destination, "arq/2019/ORCAM.csv");
  EXPECT_FALSE(beside[0].by_content);
  EXPECT_EQ(beside[0].format, Format::kOldNative);
  EXPECT_EQ(beside[1].decided, Status::kCollision);  // arq/2020/ORCAM.csv and arq/2020/orcam.csv
  EXPECT_FALSE(beside[3].decided);                   // arq/x and arq/X are two folders that exist
  EXPECT_EQ(beside[9].destination, "arq/SEMEXT.csv");
}

}  // namespace
}  // namespace conv::batch
