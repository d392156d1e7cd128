#pragma once
/// Which host directory entry a DOS path component reaches. Host names are
/// case-sensitive and may be long; a component is the 8.3 form the file-name
/// rules built, in the case it was typed. The entry is picked by the first
/// preference that any entry meets: the same bytes, the same bytes ignoring
/// ASCII case, or a host name from which the rules build the component.
/// Ties go to the first host name in byte order.

#include <optional>
#include <string>
#include <vector>

#include "host/dos/posix_dos.h"

namespace zolf::host {

/// The host name (as it is on the host, UTF-8) of the entry that the code
/// page 437 component reaches, or nothing. "." and "..", names that are not
/// valid UTF-8 or not representable in code page 437, and names the rule
/// refuses are never reached.
std::optional<std::string> matchHostEntry(const std::vector<std::string>& hostNames,
                                          const std::string& component,
                                          const ComponentRule& rule);

}  // namespace zolf::host
