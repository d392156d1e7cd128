#pragma once
/// A scratch directory for a test that works on real files: a new empty
/// directory under the system's temporary directory, readable by its owner
/// only, removed with everything in it when the object goes. A test that
/// runs the file services in it enters it (it is then the working directory,
/// and so drive C, until the object goes). Beside it, the little a test does
/// with the files it holds.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "testing/doubles_only.h"

namespace zolf {

class ScratchDir {
 public:
  /// Made as <temporary directory>/zolf-<prefix>-<random letters>.
  explicit ScratchDir(std::string_view prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      path_ = base / ("zolf-" + std::string(prefix) + "-" + randomName(random));
    } while (!std::filesystem::create_directory(path_));
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
  }

  ~ScratchDir() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  /// Makes it the working directory; the one before comes back at the end,
  /// or at leave().
  void enter() {
    if (previous_.empty()) previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  /// Goes back to the working directory it was entered from.
  void leave() {
    if (previous_.empty()) return;
    std::filesystem::current_path(previous_);
    previous_.clear();
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  static std::string randomName(std::mt19937_64& random) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr int kLength = 8;
    std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
    std::string name;
    for (int i = 0; i < kLength; ++i) name.push_back(kLetters[pick(random)]);
    return name;
  }

  std::filesystem::path path_;
  std::filesystem::path previous_;
};

/// The bytes of a file, empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// Writes a file (and the directories it stands in) holding exactly bytes.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace zolf
