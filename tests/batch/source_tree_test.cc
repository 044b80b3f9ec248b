#include "batch/source_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace conv::batch {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::FieldsAre;

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// Known formats: .slv, .csv, .dif, .wks; the run writes .xlsx.
NameKind by_extension(std::string_view name) {
  std::string ext = fs::path(std::string(name)).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".slv" || ext == ".csv" || ext == ".dif" || ext == ".wks") return NameKind::kSource;
  if (ext == ".xlsx") return NameKind::kTargetFormat;
  return NameKind::kOther;
}

struct Seen {
  std::string relative;
  Skip skip;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen(const SourceList& list) {
  std::vector<Seen> out;
  for (const TreeEntry& e : list.entries) out.push_back({e.relative, e.skip});
  return out;
}

// A tree as an archive holds it: folders in any order on disk, the same names in two folders,
// files of no known format, links (one of them back to the top, a loop if it were followed), a
// fifo, and the destination of an earlier run inside the tree.
class SourceTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string r = root();
    fs::create_directories(r + "/2019/contas");
    fs::create_directories(r + "/2020");
    fs::create_directories(r + "/novo/2019");
    touch(r + "/2020/ORCAM.SLV");
    touch(r + "/2019/ORCAM.SLV");
    touch(r + "/2019/dados.Csv");
    touch(r + "/2019/notas.txt");
    touch(r + "/2019/pronto.XLSX");
    touch(r + "/2019/contas/a.wks");
    touch(r + "/novo/2019/ORCAM.xlsx");
    fs::create_symlink("../2020/ORCAM.SLV", r + "/2019/link.slv");
    fs::create_symlink("..", r + "/2019/contas/volta");
    ASSERT_EQ(::mkfifo((r + "/2019/fila.csv").c_str(), 0600), 0);
  }
  std::string root() const { return dir_.path() + "/arq"; }
  test::TempDir dir_;
};

TEST_F(SourceTreeTest, WalksInNameOrderSkippingLinksSpecialFilesAndTheDestination) {
  WalkOptions options{true, root() + "/novo", by_extension};
  const std::vector<std::string> operands = {root()};
  const SourceList list = walk_sources(operands, options);
  EXPECT_THAT(seen(list), ElementsAre(Seen{"2019/ORCAM.SLV", Skip::kNone}, Seen{"2019/contas/a.wks", Skip::kNone},
                                      Seen{"2019/contas/volta", Skip::kLink}, Seen{"2019/dados.Csv", Skip::kNone},
                                      Seen{"2019/fila.csv", Skip::kSpecial}, Seen{"2019/link.slv", Skip::kLink},
                                      Seen{"2019/notas.txt", Skip::kOther}, Seen{"2019/pronto.XLSX", Skip::kTargetFormat},
                                      Seen{"2020/ORCAM.SLV", Skip::kNone}));
  EXPECT_EQ(list.entries[0].path, root() + "/2019/ORCAM.SLV");
  EXPECT_EQ(list.counts.links, 2u);
  EXPECT_EQ(list.counts.special, 1u);
  EXPECT_EQ(list.counts.other, 1u);
  EXPECT_EQ(list.counts.target_format, 1u);
  EXPECT_EQ(list.counts.excluded, 1u);
  EXPECT_EQ(list.counts.unreadable, 0u);
}

TEST_F(SourceTreeTest, DestinationNamedAnotherWayIsStillExcluded) {
  fs::create_symlink(root() + "/novo", dir_.path() + "/saida");
  WalkOptions options{true, dir_.path() + "/saida/", by_extension};
  const std::vector<std::string> operands = {root() + "/"};
  const SourceList list = walk_sources(operands, options);
  EXPECT_EQ(list.counts.excluded, 1u);
  for (const TreeEntry& e : list.entries) EXPECT_FALSE(e.relative.starts_with("novo")) << e.relative;
  EXPECT_EQ(list.entries[0].path, root() + "/2019/ORCAM.SLV");  // one slash, however the folder was named
}

TEST_F(SourceTreeTest, NamesGivenOutrightAreTakenAsTheyAre) {
  // A folder without -r, a missing name, standard input and a file of no known format: each is
  // the job's to open, its destination named by its file name.
  WalkOptions options{false, std::nullopt, by_extension};
  const std::vector<std::string> operands = {root() + "/2019", root() + "/falta.slv", "-", root() + "/2019/notas.txt"};
  const SourceList list = walk_sources(operands, options);
  EXPECT_THAT(seen(list), ElementsAre(Seen{"2019", Skip::kNone}, Seen{"falta.slv", Skip::kNone}, Seen{"-", Skip::kNone},
                                      Seen{"notas.txt", Skip::kNone}));
  // With -r, a file beside a folder is still taken as it is.
  options.recursive = true;
  const std::vector<std::string> mixed = {root() + "/2019/contas", root() + "/2019/notas.txt"};
  EXPECT_THAT(seen(walk_sources(mixed, options)),
              ElementsAre(Seen{"a.wks", Skip::kNone}, Seen{"volta", Skip::kLink}, Seen{"notas.txt", Skip::kNone}));
}

TEST_F(SourceTreeTest, NamesThatAreNotUtf8AndLongestNamesAreFound) {
  const std::string latin1 = "or\xE7" "amento.slv";   // "orçamento" in ISO 8859-1
  const std::string longest = std::string(251, 'n') + ".csv";  // 255 bytes
  fs::create_directories(root() + "/velhos");
  touch(root() + "/velhos/" + latin1);
  touch(root() + "/velhos/" + longest);
  WalkOptions options{true, std::nullopt, by_extension};
  const std::vector<std::string> operands = {root() + "/velhos"};
  const SourceList list = walk_sources(operands, options);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[1].relative, latin1);
  EXPECT_EQ(list.entries[0].relative, longest);
  EXPECT_TRUE(fs::is_regular_file(list.entries[1].path));
  // To .xlsx the longest name would be 256 bytes: no file system takes it.
  EXPECT_EQ(destination_relative(list.entries[0].relative, ".xlsx"), std::nullopt);
  EXPECT_EQ(destination_relative(list.entries[0].relative, ".slv"), std::string(251, 'n') + ".slv");
}

TEST_F(SourceTreeTest, FolderThatCannotBeReadIsOneProblemAndTheRestIsWalked) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: every folder can be read";
  const std::string locked = root() + "/2019/contas";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  WalkOptions options{true, std::nullopt, by_extension};
  const std::vector<std::string> operands = {root()};
  const SourceList list = walk_sources(operands, options);
  ::chmod(locked.c_str(), 0700);
  EXPECT_EQ(list.counts.unreadable, 1u);
  bool found = false;
  for (const TreeEntry& e : list.entries) {
    if (e.skip == Skip::kUnreadable) {
      found = true;
      EXPECT_EQ(e.path, locked);
      EXPECT_EQ(e.error, EACCES);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(list.entries.back().relative, "novo/2019/ORCAM.xlsx");  // no exclusion given: walked on
}

TEST_F(SourceTreeTest, ListedNamesKeepTheirPathAndFoldersArePassedOver) {
  // As `find . -print0` lists it from the top of the tree, with more names given other ways.
  ASSERT_EQ(::chdir(root().c_str()), 0);
  const std::vector<std::string> names = {".",          "./2019",         "./2019/ORCAM.SLV", "2019//contas/./a.wks",
                                          "../arq/2020/ORCAM.SLV", root() + "/2019/dados.Csv", "./2019/notas.txt",
                                          "./2019/link.slv", "./novo/2019/ORCAM.xlsx", "./sumiu.slv"};
  WalkOptions options{false, "novo", by_extension};
  const SourceList list = listed_sources(names, options);
  ASSERT_EQ(::chdir("/"), 0);
  const std::string top = root().substr(1);  // the absolute name without its "/"
  EXPECT_THAT(seen(list), ElementsAre(Seen{"2019/ORCAM.SLV", Skip::kNone}, Seen{"2019/contas/a.wks", Skip::kNone},
                                      Seen{"arq/2020/ORCAM.SLV", Skip::kNone}, Seen{top + "/2019/dados.Csv", Skip::kNone},
                                      Seen{"2019/notas.txt", Skip::kOther}, Seen{"2019/link.slv", Skip::kLink},
                                      Seen{"sumiu.slv", Skip::kUnreadable}));
  EXPECT_EQ(list.entries[0].path, "./2019/ORCAM.SLV");
  EXPECT_EQ(list.entries.back().error, ENOENT);
  EXPECT_EQ(list.counts.folders, 2u);
  EXPECT_EQ(list.counts.excluded, 1u);
}

TEST(SplitNameList, NulOrLineEnds) {
  struct Case {
    std::string_view bytes;
    bool nul;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {std::string_view("a.slv\0b c.csv\0", 14), true, {"a.slv", "b c.csv"}},
      {std::string_view("linha\nquebrada.slv\0\0x", 22), true, {"linha\nquebrada.slv", "x"}},
      {"a.slv\nb.csv\r\n\n c.dif", false, {"a.slv", "b.csv", " c.dif"}},
      {"", false, {}},
      {"\n\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(split_name_list(c.bytes, c.nul), c.names);
  }
}

TEST(ReadListFile, WholeFileOrItsError) {
  test::TempDir dir;
  const std::string path = dir.path() + "/lista";
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "pasta/arquivo" + std::to_string(i) + ".slv" + '\0';
  std::ofstream(path, std::ios::binary) << many;
  const ListFile list = read_list_file(path);
  EXPECT_EQ(list.error, 0);
  EXPECT_EQ(list.bytes, many);
  EXPECT_EQ(split_name_list(list.bytes, true).size(), 20000u);
  EXPECT_EQ(read_list_file(dir.path() + "/falta").error, ENOENT);
  EXPECT_EQ(read_list_file(dir.path()).error, EISDIR);
}

TEST(DestinationRelative, StemAndTheTargetsExtension) {
  struct Case {
    std::string relative;
    std::string_view extension;
    std::optional<std::string> destination;
  };
  const std::string part256(256, 'p');
  const Case cases[] = {
      {"2019/ORCAM.SLV", ".xlsx", "2019/ORCAM.xlsx"},
      {"a.b.wks", ".slv", "a.b.slv"},
      {"SEMEXT", ".csv", "SEMEXT.csv"},
      {".oculto", ".csv", ".oculto.csv"},
      {std::string(250, 'n') + ".slv", ".xlsx", std::string(250, 'n') + ".xlsx"},
      {part256 + "/a.slv", ".csv", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relative));
    EXPECT_EQ(destination_relative(c.relative, c.extension), c.destination);
  }
}

TEST(FindCollisions, NamesThatACaseBlindFileSystemTakesAsOne) {
  const std::vector<std::string> destinations = {"2019/A.slv",       "2019/a.slv",        "2020/a.slv",
                                                 "Or\xC3\x87" "A.xlsx", "or\xC3\xA7" "a.xlsx", "x\xC3\x97.csv",
                                                 "x\xC3\xB7.csv",  "X/x.xlsx",          "x/X.XLSX",
                                                 "x/X.XLSX"};
  std::vector<std::string> keys;
  for (const std::string& d : destinations) keys.push_back(fold_case(d));
  EXPECT_EQ(keys[3], keys[4]);  // Ç and ç
  EXPECT_NE(keys[5], keys[6]);  // × and ÷ are no pair of cases
  EXPECT_THAT(find_collisions(keys), ElementsAre(1u, 0u, std::nullopt, 4u, 3u, std::nullopt, std::nullopt, 8u, 7u, 7u));
}

}  // namespace
}  // namespace conv::batch
