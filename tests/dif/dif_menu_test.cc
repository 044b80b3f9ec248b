// Options 2 and 4 through the menu's dialogue, on files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory_resource>
#include <new>

#include "menu/menu.h"
#include "console/screen_console.h"
#include "console/texts.h"
#include "support/fixtures.h"

namespace conv::menu {
using namespace conv::console;
using namespace conv::files;
using namespace conv::conversions;
namespace {

using test::Bytes;

// Refuses the storage of a 500-character label (and its NUL); everything else goes on to the
// ordinary heap. Made the default pool, it is what the menu's import stores its labels in.
class RefusingLabels final : public std::pmr::memory_resource {
  static constexpr std::size_t kLabelStorage = 501;
  void* do_allocate(std::size_t n, std::size_t align) override {
    if (n == kLabelStorage) throw std::bad_alloc();
    return std::pmr::new_delete_resource()->allocate(n, align);
  }
  void do_deallocate(void* p, std::size_t n, std::size_t align) override {
    std::pmr::new_delete_resource()->deallocate(p, n, align);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

using test::padded;

// The option key, the two names typed on one line, and what follows.
std::string script(char option, const std::string& source, const std::string& destination, std::string_view rest) {
  std::string s(1, option);
  s += source;
  s += ' ';
  s += destination;
  s += '\n';
  s += rest;
  return s;
}

TEST(DIF_QV2, ThroughTheMenu) {
  test::TempDir dir;
  test::write_file(dir.file("DADOS.DIF"), test::load_fixture("dif/title_labels_values.dif"));
  ScreenConsole con(script('4', dir.file("DADOS"), dir.file("NOVA"), "0"));
  MAIN(con);
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kWorking, 44)}));
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kDone, text::kDoneWidth)}));
  EXPECT_EQ(con.bells(), 0);
  const Bytes native = test::read_file(dir.file("NOVA.SLV"));
  ASSERT_GT(native.size(), 128u + 5619u);
  EXPECT_TRUE(test::SameBytes(test::load_fixture("dif/title_labels_values.hex"),
                              Bytes(native.begin() + 128, native.end() - 5615 - 4)));
}

TEST(QV2_DIF, ThroughTheMenu) {
  test::TempDir dir;
  test::write_file(dir.file("PLAN.SLV"), test::load_fixture("dif/example_sheet.hex"));
  ScreenConsole con(script('2', dir.file("PLAN"), dir.file("PLAN"), "0"));
  MAIN(con);
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kWorking, 50)}));
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kDone, text::kDoneWidth)}));
  EXPECT_TRUE(test::SameBytes(test::load_fixture("dif/example.hex"), test::read_file(dir.file("PLAN.DIF"))));
}

struct RefusalCase {
  std::string_view name;
  char option;
  std::string source, destination;  // as typed
  Bytes content;                    // of the source, under its completed name
  std::string completed;            // the source's completed name
  std::string message;              // after the name
};

// A source of the wrong kind is named in the report; an existing destination stays as it was.
TEST(DIF_QV2, RefusedSourcesThroughTheMenu) {
  test::TempDir dir;
  const RefusalCase cases[] = {
      {"no DIF table", '4', "LISTA.TXT", "NOVA", test::bytes_of("\"Nome\",1\r\n"), "LISTA.TXT",
       " N\x84o e' um arquivo DIF"},
      {"not a native sheet", '2', "DADOS", "NOVA", test::bytes_of("TABLE\r\n0,1\r\n\"\"\r\n"), "DADOS.SLV",
       std::string(text::kNotNative)},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(dir.file(c.completed), c.content);
    const std::string existing = dir.file(c.option == '4' ? "NOVA.SLV" : "NOVA.DIF");
    test::write_file(existing, test::bytes_of("old"));
    ScreenConsole con(script(c.option, dir.file(c.source), dir.file(c.destination), "S\nk0"));
    MAIN(con);
    EXPECT_EQ(con.bells(), 1);
    EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, dir.file(c.completed) + c.message}));
    EXPECT_EQ(test::read_file(existing), test::bytes_of("old"));
    EXPECT_EQ(con.unread_script(), "");
  }
}

// A label that cannot be stored: its own message, then the one of a file that is no DIF table,
// each with the bell and a key.
TEST(DIF_QV2, LabelThatCannotBeStoredThroughTheMenu) {
  test::TempDir dir;
  const std::string text = "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nLABEL\r\n1,0\r\n\"" +
                           std::string(500, 'L') + "\"\r\nDATA\r\n0,0\r\n\"\"\r\n-1,0\r\nEOD\r\n";
  test::write_file(dir.file("R.DIF"), test::bytes_of(text));
  ScreenConsole con(script('4', dir.file("R"), dir.file("R"), "ab0"));
  RefusingLabels pool;
  std::pmr::memory_resource* const before = std::pmr::set_default_resource(&pool);
  MAIN(con);
  std::pmr::set_default_resource(before);
  EXPECT_EQ(con.bells(), 2);
  EXPECT_EQ(con.waits(), 2);
  const std::vector<ScreenConsole::Write>& w = con.writes();
  const auto memory = std::find(w.begin(), w.end(), ScreenConsole::Write{24, 17, padded("Mem\xA2ria insuficiente", 45)});
  ASSERT_NE(memory, w.end());
  EXPECT_NE(std::find(memory, w.end(), ScreenConsole::Write{24, 17, dir.file("R.DIF") + " N\x84o e' um arquivo DIF"}),
            w.end());
  EXPECT_FALSE(std::filesystem::exists(dir.file("R.SLV")));
  EXPECT_EQ(con.unread_script(), "");
}

}  // namespace
}  // namespace conv::menu
