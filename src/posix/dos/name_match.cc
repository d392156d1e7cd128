#include "posix/dos/name_match.h"

#include <algorithm>
#include <string_view>

#include "ports/ascii.h"
#include "posix/cp437.h"
#include "ports/eight_dot_three.h"

namespace zolf::host {
namespace {

constexpr int kNoMatch = 4;
constexpr char kExtensionDot = '.';

// Bytes that stand in a host name as themselves and for themselves: a byte
// from 80h up begins a character that code page 437 gives a byte from 80h
// up, never an ASCII one.
constexpr bool isPlain(unsigned char b) { return b >= ascii::kBlank && b < 0x80; }

bool isLetter(unsigned char b) { return ascii::isUpper(b) || ascii::isLower(b); }

}  // namespace

EntryMatch::EntryMatch(const std::string& component) : component_(component), bestRank_(kNoMatch) {
  for (const char c : component) {
    if (c == kExtensionDot || !isPlain(static_cast<unsigned char>(c))) break;
    prefix_.push_back(ascii::toUpper(c));
  }
}

bool EntryMatch::mayMatch(const char* hostName) const {
  // The name's end (its NUL) and any byte from 80h up differ from every
  // byte of the prefix.
  for (size_t i = 0; i < prefix_.size(); ++i)
    if (ascii::toUpper(hostName[i]) != prefix_[i]) return false;
  return true;
}

void EntryMatch::consider(const char* hostName) {
  if (!mayMatch(hostName)) return;
  const std::string_view name(hostName);
  if (name == "." || name == "..") return;
  std::optional<std::string> dosName = utf8NameToCp437(name);
  if (!dosName) return;
  std::optional<std::string> built = dosComponent(*dosName);
  if (!built) return;
  int rank = kNoMatch;
  if (*dosName == component_)
    rank = 1;
  else if (ascii::equalFolded(*dosName, component_))
    rank = 2;
  else if (ascii::equalFolded(*built, component_))
    rank = 3;
  // Strings compare bytes as unsigned, which is the host's byte order.
  if (rank < bestRank_ || (rank == bestRank_ && rank != kNoMatch && name < *best_)) {
    bestRank_ = rank;
    best_ = std::string(name);
  }
}

bool exactNameSettles(const std::string& component) {
  const auto plain = [](char c) { return isPlain(static_cast<unsigned char>(c)); };
  const auto letter = [](char c) { return isLetter(static_cast<unsigned char>(c)); };
  return std::all_of(component.begin(), component.end(), plain) &&
         std::any_of(component.begin(), component.end(), letter) && dosComponent(component).has_value();
}

std::string otherCase(const std::string& component) {
  std::string turned = component;
  for (char& c : turned) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (ascii::isLower(b)) c = ascii::toUpper(c);
    else if (ascii::isUpper(b)) c = static_cast<char>(b + ('a' - 'A'));
  }
  return turned;
}

}  // namespace zolf::host
