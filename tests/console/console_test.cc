#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_ansi.h"
#include "charset/cp860.h"
#include "console/make_console.h"
#include "console/screen_console.h"
#include "console/stream_console.h"
#include "console/terminal_console.h"

namespace conv::console {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// --- Scripted input ------------------------------------------------------------------------

// One read and what it gives: a key, a word (nullptr: the input has ended) or an answer.
struct Key { int code; };
struct Word { const char* text; };  // nullptr: false
struct Answer { int code; };
using Read = std::variant<Key, Word, Answer>;

struct ScriptCase {
  const char* name;
  std::string script;
  std::vector<Read> reads;
};

const ScriptCase kScriptCases[] = {
    {"one conversion", "3dados nova\n0",
     {Key{'3'}, Word{"dados"}, Word{"nova"}, Key{'0'}, Key{kEndOfInput}}},
    {"NAO leaves AO for the next word", "NAO\n1",
     {Answer{'N'}, Key{'1'}, Word{"AO"}, Word{nullptr}}},
    {"two words on one line", "A B\nC\n", {Word{"A"}, Word{"B"}, Word{"C"}, Word{nullptr}}},
    {"empty and blank lines are skipped", "\n\n  \n\tdados \n", {Word{"dados"}, Word{nullptr}}},
    {"key reads leave the line buffer", "x y\nz", {Word{"x"}, Key{'z'}, Word{"y"}}},
    {"a line feed reads as Enter", "\n\r", {Key{13}, Key{13}, Key{kEndOfInput}}},
    {"answer skips blank lines", "\n  s resto\n", {Answer{'s'}, Word{"resto"}}},
    {"answer takes any character", "  ? x\n", {Answer{'?'}, Answer{'x'}, Answer{kEndOfInput}}},
    {"line ends of two bytes", "a\r\nb\r\n", {Word{"a"}, Word{"b"}, Word{nullptr}}},
    {"last line without its line end", "abc", {Word{"abc"}, Word{nullptr}}},
    {"extended key", ScreenConsole::extended(keys::kF1) + "0",
     {Key{0}, Key{keys::kF1}, Key{'0'}}},
    {"code page 860 bytes", "\x87\x84 \x8E\n", {Key{0x87}, Word{"\x84"}, Word{"\x8E"}}},
    {"end of input", "", {Key{kEndOfInput}, Word{nullptr}, Answer{kEndOfInput}, Key{kEndOfInput}}},
    {"the end stays", "7", {Key{'7'}, Word{nullptr}, Key{kEndOfInput}, Answer{kEndOfInput}}},
};

void play(Console& con, const std::vector<Read>& reads) {
  for (std::size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "read " << i);
    if (const Key* k = std::get_if<Key>(&reads[i])) {
      EXPECT_EQ(con.read_key(), k->code);
    } else if (const Word* w = std::get_if<Word>(&reads[i])) {
      std::string word = "unchanged";
      const bool got = con.read_word(word);
      EXPECT_EQ(got, w->text != nullptr);
      if (got && w->text != nullptr) {
        EXPECT_EQ(word, w->text);
      }
    } else {
      EXPECT_EQ(con.read_answer(), std::get<Answer>(reads[i]).code);
    }
  }
}

TEST(ScreenConsole, ScriptedInputRules) {
  for (const ScriptCase& c : kScriptCases) {
    SCOPED_TRACE(c.name);
    ScreenConsole con(c.script);
    play(con, c.reads);
  }
}

// A pipe's two ends, closed by the destructor.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  void put(std::string_view bytes) const {
    ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // Everything until the write end is closed.
  std::string drain() const {
    std::string all;
    char block[4096];
    ssize_t n;
    while ((n = ::read(read_end, block, sizeof block)) > 0) all.append(block, n);
    return all;
  }
};

TEST(StreamConsole, ScriptedInputRules) {
  for (const ScriptCase& c : kScriptCases) {
    SCOPED_TRACE(c.name);
    Pipe in;
    Pipe out;
    in.put(c.script);
    in.close_write();
    StreamConsole con({.in_fd = in.read_end, .out_fd = out.write_end});
    play(con, c.reads);
  }
}

TEST(StreamConsole, ScriptLongerThanOneBlockOfInput) {
  Pipe in;
  Pipe out;
  std::string script = "3" + std::string(5000, ' ') + "dados\n" + std::string(3000, '\n') + "0";
  std::thread feeder([&] {
    in.put(script);
    in.close_write();
  });
  StreamConsole con({.in_fd = in.read_end, .out_fd = out.write_end});
  play(con, {Key{'3'}, Word{"dados"}, Key{13}, Key{13}});
  std::string word;
  ASSERT_TRUE(con.read_word(word));  // past the empty lines, the last line
  EXPECT_EQ(word, "0");
  EXPECT_FALSE(con.read_word(word));
  feeder.join();
}

TEST(StreamConsole, NothingWaitsForAPersonOrAKey) {
  Pipe in;
  Pipe out;
  in.put("1");
  in.close_write();
  StreamConsole con({.in_fd = in.read_end, .out_fd = out.write_end});
  con.wait_key();
  con.pause();
  EXPECT_EQ(con.read_key(), '1');  // the wait read nothing
}

// --- The transcript and the drawn screen ---------------------------------------------------

TEST(StreamConsole, TranscriptShowsTheMessagesOfTheBottomRows) {
  Pipe in;
  Pipe out;
  in.put("3N\n");
  in.close_write();
  {
    StreamConsole con({.in_fd = in.read_end, .out_fd = out.write_end});
    con.LIMP_TEL(0);
    con.POS_CUR(3, 17);
    con.write("Conversor de Formatos SOLVARO-PC     v: 1.1");  // menu rows: not shown
    con.POS_CUR(17, 34);
    con.read_key();
    con.write("3");
    con.POS_CUR(24, 17);
    con.write_padded("Aguarde, processando ...", 50);
    con.POS_CUR(24, 17);
    con.write_padded("Convers\x84o efetuada", 45);
    con.bell();
    con.LIMP_TEL(20);
    con.POS_CUR(20, 0);
    con.write(std::string(40, ' '));  // only blanks: nothing
    con.POS_CUR(23, 17);
    con.write("Arquivo destino ja' existe. Sobrep\x94" "e ? (S/N) ");
    EXPECT_EQ(con.read_answer(), 'N');
    con.POS_CUR(24, 17);
    con.write("Arquivo origem ");
    con.write("n\x84o existe");
  }
  out.close_write();
  EXPECT_EQ(out.drain(),
            "Aguarde, processando ...\n"
            "Conversão efetuada\n"
            "Arquivo destino ja' existe. Sobrepõe ? (S/N)\n"
            "Arquivo origem não existe\n");
}

// The screen drawn on a terminal, through the console that reads a script.
struct DrawCase {
  const char* name;
  Charset charset;
  std::function<void(Console&)> draw;
  std::string bytes;
};

const DrawCase kDrawCases[] = {
    {"POS_CUR counts from 1", Charset::kUtf8, [](Console& c) { c.POS_CUR(2, 5); }, "\x1b[3;6H"},
    {"last cell", Charset::kUtf8, [](Console& c) { c.POS_CUR(24, 79); }, "\x1b[25;80H"},
    {"whole screen", Charset::kUtf8, [](Console& c) { c.LIMP_TEL(0); }, "\x1b[2J"},
    {"rows 20 to 24, the cursor put back", Charset::kUtf8,
     [](Console& c) {
       c.POS_CUR(17, 34);
       c.LIMP_TEL(20);
     },
     "\x1b[18;35H\x1b[21;1H\x1b[J\x1b[18;35H"},
    {"text in UTF-8", Charset::kUtf8, [](Console& c) { c.write("Op\x87\x84o"); }, "Opção"},
    {"text in code page 860", Charset::kCp860, [](Console& c) { c.write("Op\x87\x84o"); },
     "Op\x87\x84o"},
    {"control bytes never act", Charset::kUtf8, [](Console& c) { c.write("\x1b\r\x00\x01"s); },
     "\u2190\u266A \u263A"},
    {"control bytes in code page 860", Charset::kCp860,
     [](Console& c) { c.write("\x1b\x00"s); }, "? "},
    {"bell", Charset::kUtf8, [](Console& c) { c.bell(); }, "\a"},
    {"text past column 79 is dropped", Charset::kUtf8,
     [](Console& c) {
       c.POS_CUR(18, 34);
       c.write(std::string(53, ' '));
       c.write("x");
     },
     "\x1b[19;35H" + std::string(46, ' ')},
};

TEST(StreamConsole, DrawsTheScreenWithEscapeSequences) {
  for (const DrawCase& c : kDrawCases) {
    SCOPED_TRACE(c.name);
    Pipe in;
    Pipe out;
    in.close_write();
    {
      StreamConsole con({.in_fd = in.read_end,
                         .out_fd = out.write_end,
                         .output = StreamConsole::Output::kScreen,
                         .charset = c.charset});
      c.draw(con);
    }
    out.close_write();
    EXPECT_EQ(out.drain(), c.bytes);
  }
}

// The screen kept for drawing it again: text, echo and its taking back, and what a clear
// removed; rows of nothing but blanks are not drawn.
TEST(AnsiScreen, DrawsItselfAgainFromWhatItShows) {
  Pipe out;
  {
    FdOutput fd(out.write_end);
    AnsiScreen screen(fd, Charset::kUtf8);
    screen.move(3, 2);
    screen.text("Op\x87\x84o");
    screen.move(22, 0);
    screen.text("gone");
    screen.clear(20);
    screen.move(18, 4);
    screen.echo("\xc3", 1);
    screen.echo("\xa7", 0);
    screen.echo("x", 1);
    screen.echo("y", 1);
    screen.unecho(1);
    screen.redraw();
  }
  out.close_write();
  const std::string all = out.drain();
  EXPECT_EQ(all.substr(all.rfind("\x1b[2J")), "\x1b[2J\x1b[4;1H  Opção\x1b[19;1H    \xc3\xa7x\x1b[19;7H");
}

TEST(StreamConsole, NamesTypedInTheTerminalsCharacterSet) {
  Pipe in;
  Pipe out;
  StreamConsole utf8({.in_fd = in.read_end, .out_fd = out.write_end});
  EXPECT_EQ(utf8.screen_text_of("relatório€.csv"), "relat\xA2rio?.csv");
  StreamConsole cp860({.in_fd = in.read_end, .out_fd = out.write_end, .charset = Charset::kCp860});
  EXPECT_EQ(cp860.screen_text_of("relat\xA2rio.csv"), "relat\xA2rio.csv");
}

TEST(Charset, FromTheLocale) {
  struct Case { const char* lc_all; const char* lc_ctype; const char* lang; Charset charset; };
  const Case kCases[] = {
      {nullptr, nullptr, nullptr, Charset::kUtf8},
      {"", "", "pt_BR.IBM860", Charset::kCp860},
      {nullptr, "pt_PT.cp860", "pt_BR.UTF-8", Charset::kCp860},
      {nullptr, "pt_PT.IBM-860@euro", nullptr, Charset::kCp860},
      {"C", nullptr, "pt_BR.IBM860", Charset::kUtf8},  // LC_ALL first
      {"pt_BR.UTF-8", nullptr, nullptr, Charset::kUtf8},
      {nullptr, nullptr, "pt_BR.ISO-8859-1", Charset::kUtf8},
      {nullptr, nullptr, "POSIX", Charset::kUtf8},
      {nullptr, nullptr, "pt_BR.IBM8600", Charset::kUtf8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.lc_all ? c.lc_all : "-") << " "
                                    << (c.lc_ctype ? c.lc_ctype : "-") << " "
                                    << (c.lang ? c.lang : "-"));
    EXPECT_EQ(charset_of_locale(c.lc_all, c.lc_ctype, c.lang), c.charset);
  }
}

// --- The screen in memory ------------------------------------------------------------------

TEST(ScreenConsole, TextStandsWhereItWasWritten) {
  ScreenConsole con;
  con.POS_CUR(24, 17);
  con.write_padded("Convers\x84o efetuada", 45);
  con.POS_CUR(3, 17);
  con.write("Conversor");
  EXPECT_EQ(con.text_at(24, 17, 18), "Convers\x84o efetuada");
  EXPECT_EQ(con.text_at(24, 0, 17), std::string(17, ' '));
  EXPECT_EQ(con.row_text(24), std::string(17, ' ') + "Convers\x84o efetuada");
  EXPECT_EQ(con.at(3, 17), 'C');
  EXPECT_EQ(con.cursor_row(), 3);
  EXPECT_EQ(con.cursor_column(), 26);
  EXPECT_EQ(con.row_text(0), "");
  EXPECT_THAT(con.writes(),
              testing::ElementsAre(
                  ScreenConsole::Write{24, 17, "Convers\x84o efetuada" + std::string(27, ' ')},
                  ScreenConsole::Write{3, 17, "Conversor"}));
  EXPECT_THAT(con.dump(), testing::HasSubstr(" 3|                 Conversor\n"));
  EXPECT_THAT(con.dump(), testing::HasSubstr("24|                 Conversão efetuada\n"));
}

TEST(ScreenConsole, TextPastTheLastColumnIsDropped) {
  ScreenConsole con;
  con.POS_CUR(18, 34);
  con.write(std::string(53, 'x'));
  EXPECT_EQ(con.row_text(18), std::string(34, ' ') + std::string(46, 'x'));
  EXPECT_EQ(con.row_text(19), "");
  EXPECT_EQ(con.cursor_column(), kColumns);
  EXPECT_EQ(con.writes().back().text.size(), 53u);  // the log keeps what was written
  con.write("y");
  EXPECT_EQ(con.row_text(19), "");
}

TEST(ScreenConsole, ClearsFromARowDown) {
  ScreenConsole con;
  for (int r = 0; r < kRows; ++r) {
    con.POS_CUR(r, 0);
    con.write("row");
  }
  con.POS_CUR(17, 34);
  con.LIMP_TEL(20);
  EXPECT_EQ(con.row_text(19), "row");
  for (int r = 20; r < kRows; ++r) EXPECT_EQ(con.row_text(r), "") << r;
  EXPECT_EQ(con.cursor_row(), 17);  // the clear leaves the cursor
  EXPECT_EQ(con.cursor_column(), 34);
  con.LIMP_TEL(0);
  EXPECT_EQ(con.row_text(0), "");
  EXPECT_THAT(con.clears(), testing::ElementsAre(20, 0));
}

TEST(ScreenConsole, CallsBetweenWritesEndAnEntryOfTheLog) {
  ScreenConsole con("3");
  con.POS_CUR(17, 34);
  con.write("a");
  con.bell();
  con.write("b");
  con.read_key();
  con.write("c");
  con.write("d");
  EXPECT_THAT(con.writes(), testing::ElementsAre(ScreenConsole::Write{17, 34, "a"},
                                                 ScreenConsole::Write{17, 35, "b"},
                                                 ScreenConsole::Write{17, 36, "cd"}));
  EXPECT_EQ(con.bells(), 1);
}

TEST(ScreenConsole, LinesReadAreEchoedAtTheCursor) {
  ScreenConsole con("A B\n");
  con.POS_CUR(18, 34);
  std::string word;
  ASSERT_TRUE(con.read_word(word));
  EXPECT_EQ(con.row_text(18), std::string(34, ' ') + "A B");
  EXPECT_EQ(con.cursor_row(), 18);  // the line end moves nothing
  EXPECT_EQ(con.cursor_column(), 37);
  con.POS_CUR(19, 34);
  ASSERT_TRUE(con.read_word(word));
  EXPECT_EQ(word, "B");
  EXPECT_EQ(con.row_text(19), "");  // nothing typed at the second prompt
  EXPECT_EQ(con.line_buffer(), "");
  EXPECT_TRUE(con.writes().empty());  // echo is not the program's writing
}

TEST(ScreenConsole, ALineEndOnTheLastRowDoesNotScroll) {
  ScreenConsole con("\nnome\n");
  con.POS_CUR(0, 0);
  con.write("top");
  con.POS_CUR(24, 10);
  std::string word;
  ASSERT_TRUE(con.read_word(word));  // an empty line, then "nome"
  EXPECT_EQ(word, "nome");
  EXPECT_EQ(con.row_text(0), "top");
  EXPECT_EQ(con.row_text(24), std::string(10, ' ') + "nome");
  EXPECT_EQ(con.cursor_row(), 24);
  EXPECT_EQ(con.cursor_column(), 14);
}

TEST(ScreenConsole, WaitTakesAKeyOnlyWhereSomeoneIsThere) {
  ScreenConsole someone("xy");
  someone.wait_key();
  EXPECT_EQ(someone.read_key(), 'y');
  EXPECT_EQ(someone.waits(), 1);

  ScreenConsole nobody("xy", ScreenConsole::Presence::kNobody);
  nobody.wait_key();
  nobody.pause();
  EXPECT_EQ(nobody.read_key(), 'x');
  EXPECT_EQ(nobody.waits(), 1);
  EXPECT_EQ(nobody.pauses(), 1);
  EXPECT_EQ(nobody.unread_script(), "y");
}

TEST(ScreenConsole, AFunctionKeysSecondCodeAnswersTheWait) {
  ScreenConsole con(ScreenConsole::extended(keys::kF10) + "0");
  EXPECT_EQ(con.read_key(), 0);
  con.wait_key();
  EXPECT_EQ(con.read_key(), '0');
}

TEST(ScreenConsole, MoreInputCanBeTyped) {
  ScreenConsole con("1");
  EXPECT_EQ(con.read_key(), '1');
  EXPECT_EQ(con.read_key(), kEndOfInput);
  con.type("2");
  EXPECT_EQ(con.read_key(), '2');
}

TEST(ScreenConsole, PositionsOffTheScreenAreFaults) {
  ScreenConsole con;
  EXPECT_THROW(con.POS_CUR(25, 0), std::out_of_range);
  EXPECT_THROW(con.POS_CUR(0, 80), std::out_of_range);
  EXPECT_THROW(con.POS_CUR(-1, 0), std::out_of_range);
  EXPECT_THROW(con.LIMP_TEL(25), std::out_of_range);
  EXPECT_THROW(con.text_at(0, 80, 1), std::out_of_range);
  EXPECT_NO_THROW(con.POS_CUR(24, 79));
}

// --- The terminal --------------------------------------------------------------------------

// A pseudo-terminal: the test types at the master, the console has the slave.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      throw std::runtime_error("pseudo-terminal");
    }
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error("pseudo-terminal slave");
  }
  ~Pty() {
    close_master();
    if (slave >= 0) ::close(slave);
  }
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios modes() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
  // What the terminal shows, read until `expected` is in it, or `seconds` have gone.
  std::string screen_until(std::string_view expected, int seconds = 10) const {
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seen.find(expected) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char block[4096];
      const ssize_t n = ::read(master, block, sizeof block);
      if (n <= 0) break;
      seen.append(block, n);
    }
    return seen;
  }
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TerminalConsole::Options on(const Pty& pty) {
  TerminalConsole::Options options;
  options.in_fd = pty.slave;
  options.out_fd = pty.slave;
  options.pause = 0ms;
  options.escape_wait = 2000ms;  // the rest of a sequence typed at once is there long before
  return options;
}

struct KeyCase {
  const char* name;
  std::string typed;
  std::vector<int> codes;
};

const KeyCase kKeyCases[] = {
    {"up", "\x1b[A", {0, keys::kUp}},
    {"down", "\x1b[B", {0, keys::kDown}},
    {"right", "\x1b[C", {0, keys::kRight}},
    {"left", "\x1b[D", {0, keys::kLeft}},
    {"up in application mode", "\x1bOA", {0, keys::kUp}},
    {"home", "\x1b[H", {0, keys::kHome}},
    {"home, vt220", "\x1b[1~", {0, keys::kHome}},
    {"end", "\x1b[F", {0, keys::kEnd}},
    {"end, application mode", "\x1bOF", {0, keys::kEnd}},
    {"end, vt220", "\x1b[4~", {0, keys::kEnd}},
    {"insert", "\x1b[2~", {0, keys::kInsert}},
    {"delete", "\x1b[3~", {0, keys::kDelete}},
    {"page up", "\x1b[5~", {0, keys::kPageUp}},
    {"page down", "\x1b[6~", {0, keys::kPageDown}},
    {"F1", "\x1bOP", {0, 59}},
    {"F4", "\x1bOS", {0, 62}},
    {"F1, Linux console", "\x1b[[A", {0, 59}},
    {"F5, Linux console", "\x1b[[E", {0, 63}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F11", "\x1b[23~", {0, keys::kF11}},
    {"F12", "\x1b[24~", {0, keys::kF12}},
    {"Ctrl and right", "\x1b[1;5C", {0, keys::kRight}},
    {"Shift and F1", "\x1b[1;2P", {0, 59}},
    {"Shift and Tab", "\x1b[Z", {0, keys::kBackTab}},
    {"unknown number", "\x1b[99~", {0, keys::kUnknown}},
    {"unknown private sequence", "\x1b[?1;2c", {0, keys::kUnknown}},
    {"unknown final", "\x1b[1x", {0, keys::kUnknown}},
    {"unknown application key", "\x1bOz", {0, keys::kUnknown}},
    {"Alt and a key", "\x1bx", {27, 'x'}},
    {"two escapes", "\x1b\x1b[A", {27, 0, keys::kUp}},
    {"Enter", "\r", {13}},
    {"line feed", "\n", {13}},
    {"Backspace", "\x7f", {keys::kBackspace}},
    {"a letter, and a byte that is no UTF-8", "a\x87", {'a', keys::kUnknown}},
    {"a letter of two bytes", "\xc3\xa7", {0x87}},
    {"a capital of two bytes", "\xc3\x87", {0x80}},
    {"a letter of three bytes that the code page lacks", "\xe2\x82\xac", {keys::kUnknown}},
    {"a letter of four bytes", "\xf0\x9f\x98\x80", {keys::kUnknown}},
    {"a first byte and then no second", "\xc3x", {keys::kUnknown, 'x'}},
    {"an overlong form", "\xe0\x80\x80", {keys::kUnknown}},
    {"NUL", std::string(1, '\0'), {0}},
};

TEST(TerminalConsole, KeysAndEscapeSequences) {
  Pty pty;
  TerminalConsole con(on(pty));
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    pty.type(c.typed + "#");
    for (int code : c.codes) EXPECT_EQ(con.read_key(), code);
    EXPECT_EQ(con.read_key(), '#');  // nothing more and nothing less was taken
  }
}

TEST(TerminalConsole, ACodePage860TerminalTypesItsOwnBytes) {
  Pty pty;
  TerminalConsole::Options options = on(pty);
  options.charset = Charset::kCp860;
  TerminalConsole con(options);
  pty.type("\x87\xc3#");
  EXPECT_EQ(con.read_key(), 0x87);
  EXPECT_EQ(con.read_key(), 0xC3);
  EXPECT_EQ(con.read_key(), '#');
}

TEST(TerminalConsole, AFunctionKeysSecondCodeAnswersTheWait) {
  Pty pty;
  TerminalConsole con(on(pty));
  pty.type("\x1bOP0");
  EXPECT_EQ(con.read_key(), 0);
  con.wait_key();
  EXPECT_EQ(con.read_key(), '0');
}

TEST(TerminalConsole, EscapeAloneIsTheEscapeKey) {
  Pty pty;
  TerminalConsole::Options options = on(pty);
  options.escape_wait = 20ms;
  TerminalConsole con(options);
  pty.type("\x1b");
  EXPECT_EQ(con.read_key(), keys::kEscape);
  pty.type("q");
  EXPECT_EQ(con.read_key(), 'q');
}

TEST(TerminalConsole, RawModeThroughoutAndLinesEditedHere) {
  Pty pty;
  const termios before = pty.modes();
  ASSERT_TRUE(before.c_lflag & ICANON);
  TerminalConsole con(on(pty));
  pty.type("3");
  EXPECT_EQ(con.read_key(), '3');
  termios now = pty.modes();
  EXPECT_FALSE(now.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(now.c_lflag & ISIG);  // Ctrl-C still interrupts
  EXPECT_FALSE(now.c_iflag & ICRNL);

  pty.type("NAO\r");
  con.POS_CUR(23, 62);
  EXPECT_EQ(con.read_answer(), 'N');
  now = pty.modes();
  EXPECT_FALSE(now.c_lflag & (ICANON | ECHO));  // the program echoes, not the terminal
  EXPECT_EQ(pty.screen_until("NAO"), "\x1b[24;63HNAO");

  pty.type("1");
  EXPECT_EQ(con.read_key(), '1');  // the key is read after the line, which keeps AO
  std::string word;
  ASSERT_TRUE(con.read_word(word));
  EXPECT_EQ(word, "AO");
}

TEST(TerminalConsole, LineEditing) {
  const struct {
    const char* name;
    std::string typed;
    const char* word;
    const char* echo;  // after the cursor placement
  } cases[] = {
      {"Backspace", "abx\x7f" "c\r", "abc", "abx\b \bc"},
      {"Ctrl-H", "ab\x08" "c\r", "ac", "ab\b \bc"},
      {"Ctrl-U", "xyz\x15" "ok\r", "ok", "xyz\b \b\b \b\b \bok"},
      {"a cursor key is dropped", "a\x1b[Db\n", "ab", "ab"},
      {"a UTF-8 letter is one column", "\xc3\xa7\x7f" "x\r", "x", "\xc3\xa7\b \bx"},
      {"Backspace on nothing", "\x7f" "q\r", "q", "q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    TerminalConsole con(on(pty));
    con.POS_CUR(18, 34);
    pty.type(c.typed);
    std::string word;
    ASSERT_TRUE(con.read_word(word));
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(pty.screen_until(std::string(c.echo).substr(std::string(c.echo).size() - 1)),
              std::string("\x1b[19;35H") + c.echo);
  }
}

TEST(TerminalConsole, EchoStopsAtTheRightEdge) {
  Pty pty;
  TerminalConsole con(on(pty));
  con.POS_CUR(18, 76);
  pty.type("abcdefg\r");
  std::string word;
  ASSERT_TRUE(con.read_word(word));
  EXPECT_EQ(word, "abcdefg");  // all of it is kept
  con.POS_CUR(0, 0);
  con.write("#");
  pty.type("k");
  con.read_key();
  EXPECT_EQ(pty.screen_until("#"), "\x1b[19;77Habcd\x1b[1;1H#");
}

TEST(TerminalConsole, AHangUpEndsTheInput) {
  Pty pty;
  TerminalConsole con(on(pty));
  pty.type("7");
  EXPECT_EQ(con.read_key(), '7');
  pty.close_master();
  EXPECT_EQ(con.read_key(), kEndOfInput);
  std::string word;
  EXPECT_FALSE(con.read_word(word));
  EXPECT_EQ(con.read_answer(), kEndOfInput);
}

TEST(TerminalConsole, TheScreenIsThereBeforeAKeyIsAwaited) {
  Pty pty;
  TerminalConsole con(on(pty));
  con.LIMP_TEL(0);
  con.POS_CUR(23, 17);
  con.write("Opc\x84o inv\xA0lida");
  con.bell();
  int key = 0;
  std::thread reader([&] { key = con.read_key(); });
  const std::string shown = pty.screen_until("\a");
  pty.type("x");
  reader.join();
  EXPECT_EQ(shown, "\x1b[2J\x1b[24;18HOpcão inválida\a");
  EXPECT_EQ(key, 'x');
}

TEST(TerminalConsole, NamesTypedInUtf8) {
  Pty pty;
  TerminalConsole con(on(pty));
  EXPECT_EQ(con.screen_text_of("ação"), "a\x87\x84o");
}

TEST(TerminalConsole, ModesComeBackWhenTheConsoleGoes) {
  Pty pty;
  const termios before = pty.modes();
  {
    TerminalConsole con(on(pty));
    EXPECT_FALSE(same_modes(pty.modes(), before));
    pty.type("NAO\n");
    con.read_answer();
  }
  EXPECT_TRUE(same_modes(pty.modes(), before));
  {
    TerminalConsole again(on(pty));  // one after the other is fine
    EXPECT_THROW(TerminalConsole{on(pty)}, std::logic_error);
  }
  EXPECT_TRUE(same_modes(pty.modes(), before));
}

TEST(TerminalConsole, OnlyOnATerminal) {
  Pipe in;
  TerminalConsole::Options options;
  options.in_fd = in.read_end;
  options.out_fd = in.write_end;
  EXPECT_THROW(TerminalConsole{options}, std::system_error);
}

// Runs `body` in a child process and gives its wait status.
int in_child(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

struct WayOut {
  const char* name;
  std::function<void(TerminalConsole&)> leave;
  bool exits;  // exits with status 3, else killed by `signal`
  int signal;
};

TEST(TerminalConsole, ModesComeBackOnEveryWayOut) {
  const WayOut kWaysOut[] = {
      {"exit", [](TerminalConsole&) { std::exit(3); }, true, 0},
      {"terminate", [](TerminalConsole&) { std::terminate(); }, false, SIGABRT},
      {"Ctrl-C", [](TerminalConsole&) { ::raise(SIGINT); }, false, SIGINT},
      {"SIGTERM", [](TerminalConsole&) { ::raise(SIGTERM); }, false, SIGTERM},
      {"SIGHUP", [](TerminalConsole&) { ::raise(SIGHUP); }, false, SIGHUP},
      {"SIGQUIT", [](TerminalConsole&) { ::raise(SIGQUIT); }, false, SIGQUIT},
  };
  for (const WayOut& w : kWaysOut) {
    SCOPED_TRACE(w.name);
    Pty pty;
    const termios before = pty.modes();
    pty.type("k");
    const int status = in_child([&] {
      TerminalConsole con(on(pty));
      if (con.read_key() != 'k' || (pty.modes().c_lflag & ICANON)) ::_exit(99);
      w.leave(con);
      ::_exit(98);
    });
    if (w.exits) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 3);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), w.signal);
    }
    EXPECT_TRUE(same_modes(pty.modes(), before));
  }
}

TEST(TerminalConsole, AStopGivesTheShellItsModesAndTheProgramGetsItsOwnBack) {
  Pty pty;
  const termios before = pty.modes();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);  // a stop is not dropped in a group of its own with its parent outside
    TerminalConsole con(on(pty));
    pty.type("k");
    if (con.read_key() != 'k') ::_exit(99);
    ::raise(SIGTSTP);  // stopped until the parent continues it
    const bool raw_again = !(pty.modes().c_lflag & ICANON);
    ::_exit(raw_again ? 0 : 97);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  EXPECT_TRUE(same_modes(pty.modes(), before));
  ::kill(pid, SIGCONT);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Ctrl-Z and fg: the shell has written over the screen, and the program, going on, draws all
// of it again from what it showed and puts the cursor back.
TEST(TerminalConsole, AfterAStopTheScreenIsDrawnAgain) {
  Pty pty;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    TerminalConsole con(on(pty));
    con.POS_CUR(3, 17);
    con.write("Conversor");
    con.POS_CUR(17, 34);
    con.flush();
    ::raise(SIGTSTP);
    pty.type("k");
    ::_exit(con.read_key() == 'k' ? 0 : 99);
  }
  const std::string before = pty.screen_until("\x1b[18;35H");
  EXPECT_EQ(before, "\x1b[4;18HConversor\x1b[18;35H");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  ::kill(pid, SIGCONT);
  EXPECT_EQ(pty.screen_until("\x1b[18;35H"), "\x1b[2J\x1b[4;1H                 Conversor\x1b[18;35H");
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MakeConsole, TerminalOnlyWhenInputAndOutputAreTerminals) {
  struct Case { const char* name; bool input_terminal; bool output_terminal; int expected; };
  // 1: TerminalConsole, 2: StreamConsole.
  const Case kCases[] = {
      {"both terminals", true, true, 1},
      {"input from a script", false, true, 2},
      {"output to a file", true, false, 2},
      {"neither", false, false, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    Pipe pipe;
    const int status = in_child([&] {
      ::dup2(c.input_terminal ? pty.slave : pipe.read_end, STDIN_FILENO);
      ::dup2(c.output_terminal ? pty.slave : pipe.write_end, STDOUT_FILENO);
      std::unique_ptr<Console> con = make_console();
      int kind = dynamic_cast<TerminalConsole*>(con.get()) != nullptr ? 1
                 : dynamic_cast<StreamConsole*>(con.get()) != nullptr ? 2
                                                                       : 0;
      con.reset();
      ::_exit(kind);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.expected);
  }
}

}  // namespace
}  // namespace conv::console
