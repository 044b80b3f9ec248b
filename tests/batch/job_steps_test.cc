#include "batch/job_steps.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace conv::batch {
namespace {

namespace fs = std::filesystem;

TEST(EditionOf, HeaderDecidesAndTheSourceIsBackAtItsStart) {
  struct Case {
    const char* fixture;
    Edition edition;
  };
  const Case cases[] = {
      {"dif/example_sheet.hex", Edition::kCurrent},
      {"sheet/seeds/two_graphs.SLV", Edition::kCurrent},
      {"oldsheet/settings_and_cells.SLV.hex", Edition::kOlder},
      {"oldsheet/seeds/no_cells.SLV", Edition::kOlder},  // zeros where a header would be
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const test::Bytes bytes = test::load_fixture(c.fixture);
    // Through a file, as a job reads it.
    test::TempDir dir;
    test::write_file(dir.file("s.slv"), bytes);
    std::FILE* f = std::fopen(dir.file("s.slv").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    sheet::FileSource in(f);
    EXPECT_EQ(edition_of(in), c.edition);
    test::Bytes again(bytes.size());
    EXPECT_EQ(in.read(again), bytes.size());
    EXPECT_EQ(in.get(), -1);
    EXPECT_EQ(again, bytes);
    std::fclose(f);
  }
  // A header with one byte changed is no header: the older edition's check is left to decide.
  test::Bytes changed = test::load_fixture("dif/example_sheet.hex");
  changed[20] ^= 1;
  sheet::MemorySource in(changed);
  EXPECT_EQ(edition_of(in), Edition::kOlder);
  const test::Bytes empty;
  sheet::MemorySource nothing(empty);
  EXPECT_EQ(edition_of(nothing), Edition::kOlder);
}

TEST(NameTaken, FilesFoldersAndLinksLeadingNowhere) {
  test::TempDir dir;
  test::write_file(dir.file("a"), test::bytes_of("x"));
  fs::create_symlink("nada", dir.file("pendente"));
  EXPECT_TRUE(name_taken(dir.file("a")));
  EXPECT_TRUE(name_taken(dir.path()));
  EXPECT_TRUE(name_taken(dir.file("pendente")));
  EXPECT_FALSE(name_taken(dir.file("b")));
}

TEST(KeepTime, TheSourcesModificationTime) {
  test::TempDir dir;
  test::write_file(dir.file("origem"), test::bytes_of("x"));
  test::write_file(dir.file("destino"), test::bytes_of("y"));
  const auto old = fs::last_write_time(dir.file("origem")) - std::chrono::hours(24 * 400) + std::chrono::nanoseconds(123);
  fs::last_write_time(dir.file("origem"), old);
  EXPECT_EQ(keep_time(dir.file("origem"), dir.file("destino")), 0);
  EXPECT_EQ(fs::last_write_time(dir.file("destino")), old);
  EXPECT_EQ(keep_time(dir.file("falta"), dir.file("destino")), ENOENT);
  EXPECT_EQ(keep_time(dir.file("origem"), dir.file("falta")), ENOENT);
}

}  // namespace
}  // namespace conv::batch
