// Option 6 through the program itself, its input piped from a script as a batch file would.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "oldsheet/old_sheet.h"
#include "support/fixtures.h"

namespace {

namespace old = conv::test::old;
using conv::test::Bytes;

struct Outcome {
  int status = -1;     // exit status, -1 when the program did not end by itself
  std::string output;  // standard output and standard error
};

// The program in `folder`, `script` on its standard input.
Outcome run(const conv::test::TempDir& folder, const std::string& script) {
  conv::test::write_file(folder.file("script"), conv::test::bytes_of(script));
  const std::string command = "cd '" + folder.path() + "' && '" SLVCONV_PROGRAM "' < script > output 2>&1";
  const int status = std::system(command.c_str());
  Outcome r;
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  const Bytes out = conv::test::read_file(folder.file("output"));
  r.output.assign(out.begin(), out.end());
  std::filesystem::remove(folder.file("script"));
  std::filesystem::remove(folder.file("output"));
  return r;
}

std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const std::size_t at = t.rfind('\n');
  return at == std::string::npos ? t : t.substr(at + 1);
}

std::vector<std::string> names_in(const conv::test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OldSheetProgram, UpgradesAnOldSheet) {
  conv::test::TempDir dir;
  conv::test::write_file(dir.file("VELHA.SLV"), conv::test::load_fixture("oldsheet/settings_and_cells.SLV.hex"));
  const Outcome r = run(dir, "6VELHA NOVA\n0");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, testing::HasSubstr("Conversão efetuada\n"));
  const Bytes native = conv::test::read_file(dir.file("NOVA.SLV"));
  EXPECT_EQ(conv::test::entries_of(native).size(), 2u);
}

// The unknown function ends the program at once: its message is the last line, the status
// is 2, and the destination is as it was (none, or the old file).
TEST(OldSheetProgram, UnknownFunctionEndsWithStatus2) {
  const Bytes v1 = old::sheet({{1, 1, old::number(old::value(1, "1"), "1")},
                               {1, 2, old::number(old::value(1, "1"), "@LOG(A1)")}});
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    conv::test::TempDir dir;
    conv::test::write_file(dir.file("VELHA.SLV"), v1);
    if (existing) conv::test::write_file(dir.file("NOVA.SLV"), conv::test::bytes_of("old"));
    const Outcome r = run(dir, existing ? "6VELHA NOVA\nS\n3A B\n0" : "6VELHA NOVA\n3A B\n0");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(last_line(r.output), "Erro: função não identificada") << r.output;
    if (existing) {
      EXPECT_THAT(names_in(dir), testing::ElementsAre("NOVA.SLV", "VELHA.SLV"));
      EXPECT_EQ(conv::test::read_file(dir.file("NOVA.SLV")), conv::test::bytes_of("old"));
    } else {
      EXPECT_THAT(names_in(dir), testing::ElementsAre("VELHA.SLV"));
    }
  }
}

}  // namespace
