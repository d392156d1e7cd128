/*
 * Ranks each host entry against the DOS component in one pass and returns a copy of the best name,
 * so the order of the list does not affect the choice.
 */
#include "host/dos/name_match.h"

#include "host/ascii.h"
#include "host/cp437.h"

namespace zolf::host {
std::optional<std::string> matchHostEntry(const std::vector<std::string>& hostNames,
                                          const std::string& component,
                                          const ComponentRule& rule) {
  // One above the worst real rank, so the first entry that matches at all replaces it.
  constexpr int kNoMatch = 4;
  int bestRank = kNoMatch;
  const std::string* best = nullptr;
  for (const std::string& name : hostNames) {
    if (name == "." || name == "..") continue;
    std::optional<std::string> dosName = utf8NameToCp437(name);
    if (!dosName) continue;
    // With an empty rule nothing is built, and even an exact match is passed over.
    std::optional<std::string> built = rule ? rule(*dosName) : std::nullopt;
    if (!built) continue;
    int rank = kNoMatch;
    if (*dosName == component)
      rank = 1;
    else if (ascii::equalFolded(*dosName, component))
      rank = 2;
    else if (ascii::equalFolded(*built, component))
      rank = 3;
    // std::string compares bytes as unsigned, which is the host's byte order.
    if (rank < bestRank || (rank == bestRank && rank != kNoMatch && name < *best)) {
      bestRank = rank;
      best = &name;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace zolf::host
