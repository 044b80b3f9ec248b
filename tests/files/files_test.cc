#include "files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "console/screen_console.h"
#include "console/texts.h"
#include "support/fixtures.h"
#include "support/no_tmpfile.h"

namespace conv::files {
using namespace conv::console;
namespace {

using test::Bytes;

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
  std::string long_name(300, 'x');
  EXT_ARQ(long_name, ".SLV");
  EXPECT_EQ(long_name.size(), 304u);
}

class FilesTest : public testing::Test {
 protected:
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempDir dir;
};

constexpr int kSkip = 77;  // what a child gives where it cannot do what the test needs

// Runs `body` in a child process, which a hang ends after 20 seconds; its result, or -1 for a
// child that did not end by itself.
int in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(20);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The two ways to a destination: a file without a name, and the named file where the kernel
// refuses those.
enum class Way { kUnnamed, kNamed };
const Way kWays[] = {Way::kUnnamed, Way::kNamed};
const char* name_of(Way way) { return way == Way::kUnnamed ? "unnamed" : "named"; }
bool take(Way way) { return way == Way::kUnnamed || test::refuse_unnamed_files(); }

using test::padded;

TEST_F(FilesTest, MissingSourceCreatesNothing) {
  ScreenConsole con("x");
  Files files;
  EXPECT_EQ(files.ABREARQ(con, dir.file("none.csv"), dir.file("out.slv")), 0);
  EXPECT_EQ(con.bells(), 1);
  EXPECT_EQ(con.text_at(24, 17, 58), std::string(text::kSourceMissing) + std::string(58 - text::kSourceMissing.size(), ' '));
  EXPECT_EQ(con.text_at(23, 17, 10), std::string(10, ' '));  // nothing asked
  EXPECT_EQ(con.unread_script(), "");                       // the key was waited for
  EXPECT_TRUE(listing().empty());
  // A folder is no source either.
  EXPECT_EQ(files.ABREARQ(con, dir.path(), dir.file("out.slv")), 0);
  EXPECT_TRUE(listing().empty());
}

TEST_F(FilesTest, OverwriteAnswers) {
  const struct {
    const char* answer;
    bool overwrites;
  } cases[] = {{"n\n", false}, {"N\n", false}, {"  nao\n", false}, {"S\n", true}, {"s\n", true}, {"X\n", true}, {"1\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    test::write_file(dir.file("in.csv"), test::bytes_of("1"));
    test::write_file(dir.file("out.slv"), test::bytes_of("old"));
    ScreenConsole con(c.answer);
    Files files;
    const int opened = files.ABREARQ(con, dir.file("in.csv"), dir.file("out.slv"));
    EXPECT_EQ(con.text_at(23, 17, text::kOverwrite.size()), text::kOverwrite);
    EXPECT_EQ(con.bells(), 0);
    EXPECT_EQ(opened, c.overwrites ? 1 : 0);
    if (opened) {
      files.ARQ_DST().put('n');
      ASSERT_TRUE(files.commit());
    }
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
  ASSERT_TRUE(con.read_word(next));
  EXPECT_EQ(next, "AO");
}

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
    files.ARQ_DST().flush();
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.csv", "out.slv"}));
    files.abandon();
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"in.csv", "out.slv"}));
  EXPECT_EQ(test::read_file(dir.file("out.slv")), test::bytes_of("old"));
  {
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
  ScreenConsole con;
  Files files;
  ASSERT_EQ(files.ABREARQ(con, dir.file("in.csv"), dir.file("sub/out.slv")), 1);
  files.ARQ_DST().put('x');
  std::filesystem::remove_all(dir.file("sub"));
  EXPECT_FALSE(files.commit());
  EXPECT_FALSE(files.is_open());
}

TEST_F(FilesTest, NamesFindTheirFileInAnyCase) {
  test::write_file(dir.file("dados.csv"), test::bytes_of("1"));
  test::write_file(dir.file("Nova.Slv"), test::bytes_of("old"));
  EXPECT_EQ(find_ignoring_case(dir.file("DADOS.CSV")), dir.file("dados.csv"));
  EXPECT_EQ(find_ignoring_case(dir.file("dados.csv")), dir.file("dados.csv"));
  EXPECT_EQ(find_ignoring_case(dir.file("OUTRO.CSV")), dir.file("OUTRO.CSV"));
  EXPECT_EQ(find_ignoring_case("no/such/folder/X"), "no/such/folder/X");
  ScreenConsole con("S\n");
  Files files;
  ASSERT_EQ(files.ABREARQ(con, dir.file("DADOS.CSV"), dir.file("NOVA.SLV")), 1);
  EXPECT_EQ(con.text_at(23, 17, text::kOverwrite.size()), text::kOverwrite);  // Nova.Slv is there
  files.ARQ_DST().put('n');
  ASSERT_TRUE(files.commit());
  EXPECT_EQ(listing(), (std::vector<std::string>{"Nova.Slv", "dados.csv"}));
  EXPECT_EQ(test::read_file(dir.file("Nova.Slv")), test::bytes_of("n"));
  // Two files that differ only in case: the name is taken as typed.
  test::write_file(dir.file("DADOS.csv"), test::bytes_of("2"));
  EXPECT_EQ(find_ignoring_case(dir.file("Dados.CSV")), dir.file("Dados.CSV"));
}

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

// A device or fifo is written where it is, as opening it for writing would; a folder is refused.
TEST_F(FilesTest, WhatIsNoRegularFileIsWrittenWhereItIs) {
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  ASSERT_EQ(::mknod(dir.file("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  std::filesystem::create_directory(dir.file("folder"));
  const struct {
    const char* name;
    mode_t type;
    bool written;
  } cases[] = {{"null", S_IFCHR, true}, {"fifo", S_IFIFO, true}, {"folder", S_IFDIR, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int result = in_child([&] {
      const int reader = ::open(dir.file(c.name).c_str(), O_RDONLY | O_NONBLOCK);  // for the fifo
      ScreenConsole con("S\n");
      Files files;
      const int opened = files.ABREARQ(con, dir.file("in.csv"), dir.file(c.name));
      if (con.text_at(23, 17, text::kOverwrite.size()) != text::kOverwrite) return 1;
      if (!c.written) return opened == 0 && con.text_at(24, 17, 50) == padded(text::kDiskFull, 50) ? 0 : 2;
      if (opened != 1) return 3;
      files.ARQ_DST().put('x');
      if (!files.commit()) return 4;
      char got = 0;
      if (c.type == S_IFIFO && (::read(reader, &got, 1) != 1 || got != 'x')) return 5;
      return 0;
    });
    EXPECT_EQ(result, 0);
    struct stat st;
    ASSERT_EQ(::lstat(dir.file(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"fifo", "folder", "in.csv", "null"}));
}

TEST_F(FilesTest, AFifoIsToldToExistWithoutOpeningIt) {
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  const int result = in_child([&] {
    ScreenConsole con("n\n");
    Files files;
    if (files.ABREARQ(con, dir.file("in.csv"), dir.file("fifo")) != 0) return 1;
    return con.text_at(23, 17, text::kOverwrite.size()) == text::kOverwrite ? 0 : 2;
  });
  EXPECT_EQ(result, 0);  // -1: it waited for a writer
}

TEST_F(FilesTest, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another owner";
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  test::write_file(dir.file("out.slv"), test::bytes_of("old"));
  ASSERT_EQ(::chown(dir.file("out.slv").c_str(), 12345, 23456), 0);
  ASSERT_EQ(::chmod(dir.file("out.slv").c_str(), 0444), 0);
  for (Way way : kWays) {
    SCOPED_TRACE(name_of(way));
    const int result = in_child([&] {
      if (!take(way)) return kSkip;
      ScreenConsole con("S\n");
      Files files;
      if (files.ABREARQ(con, dir.file("in.csv"), dir.file("out.slv")) != 1) return 1;
      files.ARQ_DST().put('n');
      return files.commit() ? 0 : 2;
    });
    if (result == kSkip) continue;
    EXPECT_EQ(result, 0);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("out.slv").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(test::read_file(dir.file("out.slv")), test::bytes_of("n"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.csv", "out.slv"}));
  }
}

// Whether the user may write the destination is the kernel's answer, not the mode's: root may
// write a file of mode 0444, another user may not, not even the file's owner.
TEST_F(FilesTest, ADestinationTheUserMayNotWriteIsRefused) {
  constexpr uid_t kUser = 65534;
  if (::geteuid() != 0) GTEST_SKIP() << "the test takes the place of another user";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // a folder the user may write
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  const struct {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool replaced;
  } cases[] = {{"root's, 0444", 0, 0444, false}, {"own, 0444", kUser, 0444, false}, {"own, 0644", kUser, 0644, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(dir.file("out.slv"), test::bytes_of("old"));
    ASSERT_EQ(::chown(dir.file("out.slv").c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(dir.file("out.slv").c_str(), c.mode), 0);
    const int result = in_child([&] {
      if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) return kSkip;
      ScreenConsole con("S\n");
      Files files;
      const int opened = files.ABREARQ(con, dir.file("in.csv"), dir.file("out.slv"));
      if (!c.replaced) return opened == 0 && con.bells() == 1 && con.text_at(24, 17, 50) == padded(text::kDiskFull, 50) ? 0 : 1;
      if (opened != 1) return 2;
      files.ARQ_DST().put('n');
      return files.commit() ? 0 : 3;
    });
    if (result == kSkip) GTEST_SKIP() << "cannot become another user";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(test::read_file(dir.file("out.slv")), test::bytes_of(c.replaced ? "n" : "old"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.csv", "out.slv"}));
  }
}

// The longest name a folder takes is a destination like any other, new or replaced.
TEST_F(FilesTest, TheLongestNames) {
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  for (std::size_t length : {248u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".slv";
    for (Way way : kWays) {
      for (bool exists : {false, true}) {
        SCOPED_TRACE(std::to_string(length) + (exists ? ", replaced, " : ", new, ") + name_of(way));
        if (exists) test::write_file(dir.file(name), test::bytes_of("old"));
        const int result = in_child([&] {
          if (!take(way)) return kSkip;
          ScreenConsole con("S\n");
          Files files;
          if (files.ABREARQ(con, dir.file("in.csv"), dir.file(name)) != 1) return 1;
          files.ARQ_DST().put('n');
          return files.commit() ? 0 : 2;
        });
        if (result == kSkip) continue;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(test::read_file(dir.file(name)), test::bytes_of("n"));
        EXPECT_EQ(listing(), (std::vector<std::string>{"in.csv", name}));
        std::filesystem::remove(dir.file(name));
      }
    }
  }
}

// Where the kernel refuses a file without a name, a named one stands beside the destination
// while the conversion runs, and goes with abandon and with commit.
TEST_F(FilesTest, ANamedTemporaryFileWhereNamelessOnesAreRefused) {
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  test::write_file(dir.file("out.slv"), test::bytes_of("old"));
  const int result = in_child([&] {
    if (!test::refuse_unnamed_files()) return kSkip;
    for (bool keep : {false, true}) {
      ScreenConsole con("S\n");
      Files files;
      if (files.ABREARQ(con, dir.file("in.csv"), dir.file("out.slv")) != 1) return 1;
      files.ARQ_DST().put('n');
      const std::vector<std::string> during = listing();
      if (during.size() != 3 || during[0].rfind(".out.slv.", 0) != 0 || during[0].size() != 15) return 2;
      if (keep) {
        if (!files.commit()) return 3;
      } else {
        files.abandon();
      }
      if (listing() != std::vector<std::string>{"in.csv", "out.slv"}) return 4;
    }
    return 0;
  });
  if (result == kSkip) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(test::read_file(dir.file("out.slv")), test::bytes_of("n"));
}

// The same file handling without a console: failures come back as values, nothing is shown,
// and the question is put only where the destination exists.
TEST_F(FilesTest, WithoutAConsole) {
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  int asked = 0;
  const auto keep = [&] { ++asked; return false; };
  const auto replace = [&] { ++asked; return true; };
  Files files;
  FileStatus status = files.open_source(dir.file("none.csv"));
  EXPECT_EQ(status.fault, FileFault::kSourceMissing);
  EXPECT_EQ(status.error, ENOENT);
  EXPECT_EQ(files.open_source(dir.path()).fault, FileFault::kSourceMissing);

  ASSERT_TRUE(files.open_source(dir.file("in.csv")));
  status = files.open_destination(dir.file("no/such/out.slv"), replace);
  EXPECT_EQ(status.fault, FileFault::kDestination);
  EXPECT_EQ(status.error, ENOENT);
  EXPECT_FALSE(files.is_open());  // the source is closed again

  ASSERT_TRUE(files.open_source(dir.file("in.csv")));
  ASSERT_TRUE(files.open_destination(dir.file("out.slv"), keep));
  EXPECT_EQ(asked, 0);
  files.ARQ_DST().put('n');
  ASSERT_TRUE(files.commit());

  ASSERT_TRUE(files.open_source(dir.file("in.csv")));
  EXPECT_EQ(files.open_destination(dir.file("out.slv"), keep).fault, FileFault::kNotReplaced);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(files.is_open());
  EXPECT_EQ(test::read_file(dir.file("out.slv")), test::bytes_of("n"));
  EXPECT_EQ(listing(), (std::vector<std::string>{"in.csv", "out.slv"}));
}

// A destination that is a link to a file is written where the link leads, after the question
// for an existing file, and the link stays.
TEST_F(FilesTest, ADestinationThatIsALinkWritesWhatItNames) {
  test::write_file(dir.file("in.csv"), test::bytes_of("1"));
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
  test::write_file(dir.file("real/old.slv"), test::bytes_of("old"));
  ASSERT_EQ(::symlink("real/old.slv", dir.file("to_old.slv").c_str()), 0);
  int asked = 0;
  Files files;
  ASSERT_TRUE(files.open_source(dir.file("in.csv")));
  ASSERT_TRUE(files.open_destination(dir.file("to_old.slv"), [&] { ++asked; return true; }));
  EXPECT_EQ(asked, 1);
  files.ARQ_DST().put('n');
  ASSERT_TRUE(files.commit());
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("to_old.slv").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::read_file(dir.file("real/old.slv")), test::bytes_of("n"));
}

}  // namespace
}  // namespace conv::files
