// The entry a typed component reaches, checked through the file services on
// real folders: against literal cases of each preference, and against a
// model of the preferences that weighs every name of the folder (the same
// bytes, then the same bytes in either case, then a name the 8.3 rule
// shortens to the component, ties to the first name in byte order; the rule
// itself is the program's, checked on its own by the file-name rules'
// tests). The lookup itself may settle on the exact name with one look, and
// passes over names by their first bytes; neither may change the entry
// reached.
#include "posix/dos/name_match.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ports/ascii.h"
#include "posix/cp437.h"
#include "ports/eight_dot_three.h"
#include "posix/dos/posix_dos.h"
#include "testing/test_run_loop.h"

namespace zolf::host {
namespace {

namespace fs = std::filesystem;

// The preferences, over every name of the folder.
std::optional<std::string> modelMatch(const std::vector<std::string>& hostNames, const std::string& component) {
  int bestRank = 4;
  std::optional<std::string> best;
  for (const std::string& name : hostNames) {
    const std::optional<std::string> dosName = utf8NameToCp437(name);
    if (!dosName) continue;
    const std::optional<std::string> built = dosComponent(*dosName);
    if (!built) continue;
    const int rank = *dosName == component                      ? 1
                     : ascii::equalFolded(*dosName, component) ? 2
                     : ascii::equalFolded(*built, component)   ? 3
                                                                : 4;
    if (rank < bestRank || (rank < 4 && rank == bestRank && name < *best)) {
      bestRank = rank;
      best = name;
    }
  }
  return best;
}

class NameMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zolf-name-match-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(scratch_);
    dos_ = makePosixDos(loop_);
  }
  void TearDown() override {
    dos_.reset();
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  // The host name of the file that the DOS path opens (each file holds its
  // own name), or nothing when it opens none.
  std::optional<std::string> reached(const std::string& dosPath) {
    uint16_t handle = 0;
    if (dos_->open(dosPath, OpenAccess::kRead, &handle) != doserr::kNone) return std::nullopt;
    std::string content;
    uint8_t buffer[256];
    uint16_t got = 0;
    while (dos_->read(handle, buffer, sizeof buffer, &got) == doserr::kNone && got > 0)
      content.append(reinterpret_cast<const char*>(buffer), got);
    dos_->close(handle);
    return content;
  }

  fs::path scratch_;
  fs::path previous_;
  TestRunLoop loop_;
  std::unique_ptr<Dos> dos_;
};

// The pieces random names are made of: letters in both cases (a second case
// the exact look must tell apart), dots, a digit, and a letter above 7Fh in
// both cases (one the listing must weigh, since its case is not folded).
const std::vector<std::string> kPieces = {"a", "A", "b", "B", "n", "N", ".", "1", "~", "\xC3\xA9", "\xC3\x89"};

std::string randomName(std::mt19937& random, size_t longest) {
  std::uniform_int_distribution<size_t> length(1, longest), piece(0, kPieces.size() - 1);
  std::string name;
  for (size_t n = length(random); n > 0; --n) name += kPieces[piece(random)];
  return name;
}

// The typed component: a name of the folder as it stands, with its case
// turned, as the rule shortens it, or made up.
std::string typedComponent(std::mt19937& random, const std::vector<std::string>& names) {
  std::uniform_int_distribution<int> how(0, 3);
  const int way = names.empty() ? 3 : how(random);
  if (way == 3) return utf8NameToCp437(randomName(random, 12)).value_or("A");
  const std::string pick = names[std::uniform_int_distribution<size_t>(0, names.size() - 1)(random)];
  const std::string dosName = utf8NameToCp437(pick).value_or("A");
  if (way == 0) return dosName;
  if (way == 1) return otherCase(dosName);
  return dosComponent(dosName).value_or(dosName);
}

TEST_F(NameMatchTest, EveryFolderReachesTheEntryOfTheFirstPreference) {
  std::mt19937 random(22);
  for (int folder = 0; folder < 300; ++folder) {
    const std::string dir = std::string("d").append(std::to_string(folder));
    fs::create_directory(scratch_ / dir);
    std::vector<std::string> names;
    for (int n = std::uniform_int_distribution<int>(0, 8)(random); n > 0; --n) {
      const std::string name = randomName(random, 12);
      if (name == "." || name == ".." || std::find(names.begin(), names.end(), name) != names.end()) continue;
      std::ofstream(scratch_ / dir / name, std::ios::binary) << name;
      names.push_back(name);
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::string component = typedComponent(random, names);
      SCOPED_TRACE("folder " + dir + ", component " + cp437NameToUtf8(component));
      EXPECT_EQ(reached("C:\\" + dir + "\\" + component), modelMatch(names, component));
    }
  }
}

// The cases the exact look decides, each beside a name that would win
// without it, and the ones it must leave to the listing.
struct ExactCase {
  const char* what;
  std::vector<std::string> hostNames;
  std::string typed;
  std::optional<std::string> reached;
};

TEST_F(NameMatchTest, TheExactNameWinsAndOnlyWhereTheRulesLetIt) {
  const ExactCase cases[] = {
      {"beside a case variant first in byte order", {"DATA.TXT", "data.txt"}, "data.txt", "data.txt"},
      {"beside a longer name shortened to it, first in byte order", {"ABCDEFGHIJK", "abcdefgh.ijk"},
       "abcdefgh.ijk", "abcdefgh.ijk"},
      {"beside both", {"Data.Txt", "DATAXXXXX.TXT", "DaTa.tXt"}, "DaTa.tXt", "DaTa.tXt"},
      {"a name the rule refuses is not reached, exact or not", {"averylongname.txt"}, "averylongname.txt",
       std::nullopt},
      {"a name without a letter", {"1234.567", "12345678.9"}, "1234.567", "1234.567"},
      {"a name above 7Fh", {"caf\xC3\xA9", "CAF\xC3\xA9"}, "caf\x82", "caf\xC3\xA9"},
      {"no exact name: a case variant", {"OUT.TXT", "out.tx"}, "out.txt", "OUT.TXT"},
      {"no exact name: a name shortened, beside names passed over", {"transfers", "trans", "tran.sfe", "xtransfer.s"},
       "transfer.s", "transfers"},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = std::string("d").append(std::to_string(&c - cases));
    fs::create_directory(scratch_ / dir);
    for (const std::string& name : c.hostNames) std::ofstream(scratch_ / dir / name, std::ios::binary) << name;
    EXPECT_EQ(reached("C:\\" + dir + "\\" + c.typed), c.reached);
    EXPECT_EQ(modelMatch(c.hostNames, c.typed), c.reached);
  }
}

TEST_F(NameMatchTest, ANameTheRuleShortensIsReachedAfterTheOtherPreferences) {
  const ExactCase cases[] = {
      {"a long extension, typed shortened in the other case", {"averylon.text"}, "AVERYLON.TEX",
       "averylon.text"},
      {"a long name, its ninth byte the extension's first", {"transferlog"}, "TRANSFER.LOG", "transferlog"},
      {"two names shortened alike: the first in byte order", {"abcdefgh.ijkm", "abcdefgh.ijkl"}, "abcdefgh.ijk",
       "abcdefgh.ijkl"},
      {"a case variant before a name shortened, though later in byte order", {"NOTES.TXTX", "notes.TXT"},
       "notes.txt", "notes.TXT"},
      {"a dot with nothing after it", {"readme."}, "README", "readme."},
      {"a name that begins with a dot is never reached", {".profile"}, "PROFILE", std::nullopt},
      {"nor one with a second dot", {"a.b.c"}, "A.B", std::nullopt},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = std::string("s").append(std::to_string(&c - cases));
    fs::create_directory(scratch_ / dir);
    for (const std::string& name : c.hostNames) std::ofstream(scratch_ / dir / name, std::ios::binary) << name;
    EXPECT_EQ(reached("C:\\" + dir + "\\" + c.typed), c.reached);
  }
}

}  // namespace
}  // namespace zolf::host
