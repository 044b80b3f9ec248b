#include "session/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "session/screen_console.h"
#include "session/texts.h"
#include "support/fixtures.h"

namespace conv::session {
namespace {

using test::Bytes;

// The cases fix the rule for names. "DADOS" has no point and gets the extension. "DADOS." loses
// its point and gets none, which is how a user asks for a name without extension. A point anywhere
// else in the text, even in "..\\" or a folder's name such as "dir.d", leaves the name as typed,
// and so "a.b." keeps its last point.
TEST(EXT_ARQ, CompletesNames) {
  const struct {
    const char* typed;
    const char* name;
  } cases[] = {
      {"DADOS", "DADOS.CSV"},   {"DADOS.", "DADOS"},          {"DADOS.TXT", "DADOS.TXT"},
      {"..\\DADOS", "..\\DADOS"}, {"dir.d/DADOS", "dir.d/DADOS"}, {"a.b.", "a.b."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string name = c.typed;
    EXT_ARQ(name, ".CSV");
    EXPECT_EQ(name, c.name);
  }
  // 300 characters plus the 4 of ".SLV" make 304: a long name is neither cut nor refused here.
  std::string long_name(300, 'x');
  EXT_ARQ(long_name, ".SLV");
  EXPECT_EQ(long_name.size(), 304u);
}

// GoogleTest builds a new fixture object for each test, so each starts with a folder of its own.
class FilesTest : public testing::Test {
 protected:
  // Sorted because directory_iterator promises no order. The order is by byte, so a leading point
  // comes before letters and capitals before small letters. Hidden names are included, which lets
  // a leftover temporary file show up.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempDir dir;
};

// The source is checked before the destination is touched, so a failure here must leave row 23
// without a question and the folder empty.
TEST_F(FilesTest, MissingSourceCreatesNothing) {
  ScreenConsole con("x");
  Files files;
  EXPECT_EQ(files.ABREARQ(con, dir.file("none.csv"), dir.file("out.slv")), 0);
  EXPECT_EQ(con.bells(), 1);
  // Comparing 58 columns, blanks included, also catches foreign text standing after the message.
  EXPECT_EQ(con.text_at(24, 17, 58), std::string(text::kSourceMissing) + std::string(58 - text::kSourceMissing.size(), ' '));
  EXPECT_EQ(con.text_at(23, 17, 10), std::string(10, ' '));  // nothing asked
  EXPECT_EQ(con.unread_script(), "");                       // the key was waited for
  EXPECT_TRUE(listing().empty());
  // A folder is no source either.
  EXPECT_EQ(files.ABREARQ(con, dir.path(), dir.file("out.slv")), 0);
  EXPECT_TRUE(listing().empty());
}

// Only a first letter N or n, after optional blanks, keeps the old file; other answers, even "X"
// or "1", replace it.
TEST_F(FilesTest, OverwriteAnswers) {
  const struct {
    const char* answer;
    bool overwrites;
  } cases[] = {{"n\n", false}, {"N\n", false}, {"  nao\n", false}, {"S\n", true}, {"s\n", true}, {"X\n", true}, {"1\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Both files are written anew on each pass, because an accepted answer has replaced out.slv.
    test::write_file(dir.file("in.csv"), test::bytes_of("1"));
    test::write_file(dir.file("out.slv"), test::bytes_of("old"));
    ScreenConsole con(c.answer);
    Files files;
    const int opened = files.ABREARQ(con, dir.file("in.csv"), dir.file("out.slv"));
    EXPECT_EQ(con.text_at(23, 17, text::kOverwrite.size()), text::kOverwrite);
    // Declining is an ordinary answer, not an error, and so rings no bell.
    EXPECT_EQ(con.bells(), 0);
    EXPECT_EQ(opened, c.overwrites ? 1 : 0);
    if (opened) {
      files.ARQ_DST().put('n');
      ASSERT_TRUE(files.commit());
    }
    // On a refusal nothing was opened or committed, so the old bytes must still be there.
    EXPECT_EQ(test::read_file(dir.file("out.slv")), test::bytes_of(c.overwrites ? "n" : "old"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.csv", "out.slv"}));
  }
}

// The rest of the answer's line stays in the input for the next name.
TEST_F(FilesTest, AnswerNaoLeavesAo) {
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  test::write_file(dir.file("out.slv"), test::bytes_of("old"));
  ScreenConsole con("NAO\n");
  Files files;
  EXPECT_EQ(files.ABREARQ(con, dir.file("in.csv"), dir.file("out.slv")), 0);
  std::string next;
  // ABREARQ took the single letter N from "NAO\n", so the next word read starts at the A.
  ASSERT_TRUE(con.read_word(next));
  EXPECT_EQ(next, "AO");
}

// The missing folder makes the creation fail after the source has been opened. The user sees the
// kDiskFull text for this cause as well, and is_open() shows that the source was closed again. No
// question comes first, so the script holds just the key for the message.
TEST_F(FilesTest, DestinationThatCannotBeCreated) {
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  ScreenConsole con("x");
  Files files;
  EXPECT_EQ(files.ABREARQ(con, dir.file("in.csv"), dir.file("no/such/folder/out.slv")), 0);
  EXPECT_EQ(con.bells(), 1);
  EXPECT_EQ(con.text_at(24, 17, 50), std::string(text::kDiskFull) + std::string(50 - text::kDiskFull.size(), ' '));
  EXPECT_FALSE(files.is_open());
}

// Until it is committed the new file has no name; abandoned, it is gone.
TEST_F(FilesTest, AbandonLeavesTheDestinationAsItWas) {
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  test::write_file(dir.file("out.slv"), test::bytes_of("old"));
  {
    ScreenConsole con("S\n");
    Files files;
    ASSERT_EQ(files.ABREARQ(con, dir.file("in.csv"), dir.file("out.slv")), 1);
    files.ARQ_DST().put('x');
    // Flushed so that the listing is taken with data already handed on, not merely waiting in the
    // sink.
    files.ARQ_DST().flush();
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.csv", "out.slv"}));
    files.abandon();
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"in.csv", "out.slv"}));
  EXPECT_EQ(test::read_file(dir.file("out.slv")), test::bytes_of("old"));
  {
    // This time neither commit nor abandon is called: the destructor of Files alone has to discard
    // the new file.
    ScreenConsole con("S\n");
    Files files;
    ASSERT_EQ(files.ABREARQ(con, dir.file("in.csv"), dir.file("out.slv")), 1);
  }  // never committed
  EXPECT_EQ(listing(), (std::vector<std::string>{"in.csv", "out.slv"}));
}

// A commit that cannot put the file in place reports failure and leaves nothing behind.
TEST_F(FilesTest, FailedCommit) {
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  std::filesystem::create_directory(dir.file("sub"));
  // No script is needed: the destination does not exist yet, so nothing is asked.
  ScreenConsole con;
  Files files;
  ASSERT_EQ(files.ABREARQ(con, dir.file("in.csv"), dir.file("sub/out.slv")), 1);
  files.ARQ_DST().put('x');
  // With the folder gone between opening and committing, the finished file has no place to go.
  std::filesystem::remove_all(dir.file("sub"));
  EXPECT_FALSE(files.commit());
  // A failed commit closes the files too, so the caller need not call abandon after it.
  EXPECT_FALSE(files.is_open());
}

TEST_F(FilesTest, NamesFindTheirFileInAnyCase) {
  test::write_file(dir.file("dados.csv"), test::bytes_of("1"));
  test::write_file(dir.file("Nova.Slv"), test::bytes_of("old"));
  EXPECT_EQ(find_ignoring_case(dir.file("DADOS.CSV")), dir.file("dados.csv"));
  EXPECT_EQ(find_ignoring_case(dir.file("dados.csv")), dir.file("dados.csv"));
  // Without a match the name comes back as typed, which lets a new file get the user's spelling.
  // The next line shows the same for a folder that cannot be read.
  EXPECT_EQ(find_ignoring_case(dir.file("OUTRO.CSV")), dir.file("OUTRO.CSV"));
  EXPECT_EQ(find_ignoring_case("no/such/folder/X"), "no/such/folder/X");
  ScreenConsole con("S\n");
  Files files;
  ASSERT_EQ(files.ABREARQ(con, dir.file("DADOS.CSV"), dir.file("NOVA.SLV")), 1);
  EXPECT_EQ(con.text_at(23, 17, text::kOverwrite.size()), text::kOverwrite);  // Nova.Slv is there
  files.ARQ_DST().put('n');
  ASSERT_TRUE(files.commit());
  // The replaced file keeps its own spelling; a second file NOVA.SLV beside it would show up here.
  EXPECT_EQ(listing(), (std::vector<std::string>{"Nova.Slv", "dados.csv"}));
  EXPECT_EQ(test::read_file(dir.file("Nova.Slv")), test::bytes_of("n"));
  // Two files that differ only in case: the name is taken as typed.
  test::write_file(dir.file("DADOS.csv"), test::bytes_of("2"));
  EXPECT_EQ(find_ignoring_case(dir.file("Dados.CSV")), dir.file("Dados.CSV"));
}

// Reading and writing alternate byte by byte. That works because the new bytes go to a separate
// file until commit, so the source still yields "abc" while "ABC" is being written.
TEST_F(FilesTest, SourceMayBeItsOwnDestination) {
  test::write_file(dir.file("same.slv"), test::bytes_of("abc"));
  ScreenConsole con("S\n");
  Files files;
  ASSERT_EQ(files.ABREARQ(con, dir.file("same.slv"), dir.file("same.slv")), 1);
  std::string read;
  for (int c; (c = files.ARQ_FTE().get()) >= 0;) {
    read += static_cast<char>(c);
    files.ARQ_DST().put(static_cast<std::uint8_t>(std::toupper(c)));
  }
  ASSERT_TRUE(files.commit());
  EXPECT_EQ(read, "abc");
  EXPECT_EQ(test::read_file(dir.file("same.slv")), test::bytes_of("ABC"));
}

}  // namespace
}  // namespace conv::session
