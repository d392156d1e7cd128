#include "ports/eight_dot_three.h"

#include "ports/ascii.h"

namespace zolf::host {
namespace {

/// The 8.3 rule: a name of at most 8 bytes, then an extension of at most 3.
constexpr int kBaseLength = 8;
constexpr int kExtensionLength = 3;

bool isBadByte(unsigned char b) {
  static constexpr std::string_view kBad = "\"+,:;<=>[]|";
  return ascii::isControl(b) || kBad.find(static_cast<char>(b)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> shortenComponent(std::string_view component) {
  std::string out;
  int base = 0;
  int extension = -1;  // -1: no extension begun
  for (unsigned char b : component) {
    if (isBadByte(b) || isSeparator(b)) return std::nullopt;
    if (b == '.') {
      if (extension >= 0) return std::nullopt;
      extension = 0;
      out.push_back('.');
      continue;
    }
    if (extension < 0 && base == kBaseLength) {
      extension = 0;
      out.push_back('.');
    }
    if (extension >= 0) {
      if (extension == kExtensionLength) continue;
      ++extension;
    } else {
      ++base;
    }
    out.push_back(static_cast<char>(b));
  }
  // A dot with nothing after it begins an empty extension: the name is the
  // same without it.
  if (extension == 0) out.pop_back();
  return out;
}

std::optional<std::string> dosComponent(const std::string& name) {
  if (name.empty() || name[0] == '.') return std::nullopt;
  return shortenComponent(name);
}

}  // namespace zolf::host
