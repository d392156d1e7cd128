#include "files/name_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "ports/eight_dot_three.h"
#include "testing/fake_dos.h"
#include "testing/run_error_testing.h"

namespace zolf::files {
namespace {

/// Drives A (at its root) and C (in WORK), C current; no file is used.
host::FakeDos twoDrives() {
  host::FakeDos dos;
  dos.addDrive('A');
  dos.addDrive('C', "WORK");
  return dos;
}

uint16_t errorOf(std::string_view name, host::Dos& dos) {
  return zolf::errorOf([&] { buildFullPath(name, dos); });
}

TEST(NameRules, BuildsTheFullUpperCasePath) {
  host::FakeDos dos = twoDrives();
  const struct {
    const char* typed;
    const char* full;
  } cases[] = {
      {"data.txt", "C:\\WORK\\DATA.TXT"},
      {"DATA.TXT", "C:\\WORK\\DATA.TXT"},
      {"a:\\x\\..\\y.txt", "A:\\Y.TXT"},
      {"longfilename", "C:\\WORK\\LONGFILE.NAM"},
      {"notes.text", "C:\\WORK\\NOTES.TEX"},
      {"data.txt ", "C:\\WORK\\DATA.TXT"},
      {"my data.t", "C:\\WORK\\MY DATA.T"},
      {"abcdefgh.ijk", "C:\\WORK\\ABCDEFGH.IJK"},
      {"abcdefghi", "C:\\WORK\\ABCDEFGH.I"},
      {"\\top.txt", "C:\\TOP.TXT"},
      {"/a/./b", "C:/A/B"},
      {"sub/file", "C:\\WORK\\SUB/FILE"},
      {"..\\up.txt", "C:\\UP.TXT"},
      {"c:", "C:\\WORK\\"},
      {"in.", "C:\\WORK\\IN"},
      {"dir.\\x.txt", "C:\\WORK\\DIR\\X.TXT"},
      {"abcdefgh.", "C:\\WORK\\ABCDEFGH"},
      {"in.txt\\", "C:\\WORK\\IN.TXT\\"},
      {"in.txt\\.", "C:\\WORK\\IN.TXT\\"},
      {"in.txt/sub\\..", "C:\\WORK\\IN.TXT/"},
      {"\xe4rger.txt", "C:\\WORK\\\xe4RGER.TXT"},
  };
  for (const auto& c : cases) {
    const FullPath path = buildFullPath(c.typed, dos);
    EXPECT_EQ(path.dos, c.full) << c.typed;
    EXPECT_FALSE(path.wildcard) << c.typed;
  }
}

TEST(NameRules, KeepsTheTypedCaseForTheHost) {
  host::FakeDos dos = twoDrives();
  EXPECT_EQ(buildFullPath("Transfers", dos).typed, "C:\\WORK\\Transfer.s");
  EXPECT_EQ(buildFullPath("Sub\\Mixed.Txt", dos).typed, "C:\\WORK\\Sub\\Mixed.Txt");
}

TEST(NameRules, RefusesBadNames) {
  host::FakeDos dos = twoDrives();
  const struct {
    std::string typed;
    uint16_t error;
  } cases[] = {
      {"longfilename.txt", err::kBadFileName}, {"a.b.c", err::kBadFileName},
      {".profile", err::kBadFileName},         {"...", err::kBadFileName},
      {"\\..", err::kBadFileName},             {"a:\\..\\x", err::kBadFileName},
      {"con:", err::kBadFileName},             {"a\"b", err::kBadFileName},
      {"a|b", err::kBadFileName},              {std::string("a\x01", 2), err::kBadFileName},
      {"q:x", err::kDeviceUnavailable},        {"@:x", err::kDeviceUnavailable},
      {"1:x", err::kDeviceUnavailable},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.typed, dos), c.error) << c.typed;
  for (char bad : std::string("+,:;<=>[]")) EXPECT_EQ(errorOf(std::string("ab") + bad, dos), err::kBadFileName) << bad;
}

TEST(NameRules, PathOfMoreThan129BytesIsRefused) {
  host::FakeDos dos = twoDrives();
  dos.addDrive('C', "");
  std::string name;
  while (name.size() < 125) name += "a\\";  // C:\ plus 126 bytes = 129
  name.resize(126);
  EXPECT_EQ(buildFullPath(name, dos).dos.size(), 129u);
  EXPECT_EQ(errorOf(name + "b", dos), err::kBadFileName);
  // The limit holds at every byte, also for a dot component about to go
  // and for a path that a later ".." would shorten again.
  EXPECT_EQ(errorOf(name + "\\.", dos), err::kBadFileName);
  EXPECT_EQ(errorOf(name + "b\\..", dos), err::kBadFileName);
  EXPECT_EQ(buildFullPath(name.substr(0, 124) + "..\\x", dos).dos.size(), 3u + 122u + 1u);
  // The dot of an empty extension is a byte of the path while it is built,
  // though the path given leaves it out.
  EXPECT_EQ(buildFullPath(name.substr(0, 125) + ".", dos).dos.size(), 128u);
  EXPECT_EQ(errorOf(name.substr(0, 125) + "b.", dos), err::kBadFileName);
}

TEST(NameRules, WildcardOnlyInTheLastComponentCounts) {
  host::FakeDos dos = twoDrives();
  EXPECT_TRUE(buildFullPath("*.txt", dos).wildcard);
  EXPECT_TRUE(buildFullPath("dir\\fi?e", dos).wildcard);
  EXPECT_FALSE(buildFullPath("d*r\\file", dos).wildcard);
  EXPECT_TRUE(buildFullPath("data.txt*", dos).wildcard);  // among the dropped bytes
}

TEST(NameRules, EverySeparatorClearsTheWildcardFlag) {
  // The dot components go and leave the path ending in a separator, which
  // cleared the flag: the path names no file, as "in.txt\." does not.
  host::FakeDos dos = twoDrives();
  const struct {
    const char* typed;
    const char* full;
  } cases[] = {
      {"o*/.", "C:\\WORK\\O*/"},
      {"a?.txt\\.", "C:\\WORK\\A?.TXT\\"},
      {"x*\\sub\\..", "C:\\WORK\\X*\\"},
      {"\\*\\.\\.", "C:\\*\\"},
  };
  for (const auto& c : cases) {
    const FullPath path = buildFullPath(c.typed, dos);
    EXPECT_EQ(path.dos, c.full) << c.typed;
    EXPECT_FALSE(path.wildcard) << c.typed;
  }
  EXPECT_FALSE(buildFullPath("x*\\sub\\.", dos).wildcard);
  EXPECT_FALSE(buildFullPath("*.txt\\", dos).wildcard);
  EXPECT_TRUE(buildFullPath("x\\..\\*.txt", dos).wildcard);
}

TEST(NameRules, ComponentOfAHostName) {
  EXPECT_EQ(host::dosComponent("transfers"), "transfer.s");
  EXPECT_EQ(host::dosComponent("notes.text"), "notes.tex");
  EXPECT_EQ(host::dosComponent(".hidden"), std::nullopt);
  EXPECT_EQ(host::dosComponent("a.b.c"), std::nullopt);
  EXPECT_EQ(host::dosComponent("semi;colon"), std::nullopt);
  EXPECT_EQ(host::dosComponent(""), std::nullopt);
}

}  // namespace
}  // namespace zolf::files
