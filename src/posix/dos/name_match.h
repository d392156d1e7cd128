#pragma once
/// Which host directory entry a DOS path component reaches. Host names are
/// case-sensitive and may be long; a component is the 8.3 form the file-name
/// rules built, in the case it was typed. The entry is picked by the first
/// preference that any entry meets: the same bytes, the same bytes ignoring
/// ASCII case, or a host name from which the 8.3 rule (eight_dot_three.h)
/// builds the component. Ties go to the first host name in byte order.

#include <optional>
#include <string>

namespace zolf::host {

/// The entry a component reaches, weighed one host name at a time as a
/// directory is listed. "." and "..", names that are not valid UTF-8 or not
/// representable in code page 437, and names the rule refuses are never
/// reached.
class EntryMatch {
 public:
  explicit EntryMatch(const std::string& component);

  /// Weighs one host name (UTF-8, as the directory lists it). Every
  /// preference needs the name to begin with the component's name part
  /// (the bytes before its dot) in either case, since the rule keeps those
  /// bytes; a name that does not is passed over at its first bytes, before
  /// it is converted or shortened.
  void consider(const char* hostName);

  /// The host name of the entry reached, if any.
  const std::optional<std::string>& reached() const { return best_; }

 private:
  bool mayMatch(const char* hostName) const;

  const std::string& component_;
  /// The component's leading bytes that every name reached begins with,
  /// folded: its name part as far as it is plain ASCII.
  std::string prefix_;
  int bestRank_;
  std::optional<std::string> best_;
};

/// Whether an entry of exactly the component's name, where the folder holds
/// one, is the entry reached, so that looking that one name up settles the
/// match: the component is plain ASCII (so the host name is its own bytes
/// and no other host name gives the same code page 437 name) and the rule
/// takes it. It must also hold a letter, so that the folder can be seen to
/// keep case apart (otherCase).
bool exactNameSettles(const std::string& component);

/// The component with the case of every ASCII letter turned: a folder that
/// folds case finds the same entry under both names.
std::string otherCase(const std::string& component);

}  // namespace zolf::host
