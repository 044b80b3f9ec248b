// Option 6 on a terminal (a pseudo-terminal here): an unknown function in an old formula
// ends the program with status 2 and gives the terminal back in the modes it had.
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "oldsheet/old_sheet.h"
#include "support/fixtures.h"
#include "support/pty.h"

namespace {

namespace fs = std::filesystem;

// The program on a pseudo-terminal of 80 x 25, which is its controlling terminal.
class Session : public conv::test::Session {
 public:
  explicit Session(const fs::path& folder) : conv::test::Session(SLVCONV_PROGRAM, folder) {}
};

TEST(OldSheetTerminal, UnknownFunctionGivesTheTerminalBack) {
  namespace old = conv::test::old;
  conv::test::TempDir dir;
  conv::test::write_file(dir.file("VELHA.SLV"),
                         old::sheet({{1, 1, old::number(old::value(1, "1"), "@LOG(A1)")}}));
  Session s(dir.path());
  ASSERT_TRUE(s.shows("\x1b[18;35H")) << s.screen();  // the option prompt
  s.type("6");
  ASSERT_TRUE(s.shows("\x1b[19;35H")) << s.rest();
  s.type("VELHA NOVA\r");
  ASSERT_TRUE(s.shows("\x1b[25;18H\aErro: função não identificada     ")) << s.rest();
  s.type("x");  // the key the message waits for
  const int status = s.status();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(s.modes_restored());
  EXPECT_FALSE(std::filesystem::exists(dir.file("NOVA.SLV")));
}

}  // namespace
