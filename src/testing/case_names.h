#pragma once
/// For parameterised tests: readable names that stay the same from build to
/// build (a case's description made an identifier, a DOS fault spelled out),
/// in place of the raw bytes gtest prints for a struct it does not know.

#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "ports/dos.h"
#include "testing/doubles_only.h"

namespace zolf::testing {

/// "folded case, first in byte order" as "FoldedCaseFirstInByteOrder": every
/// run of letters and digits, its first letter in upper case. A description
/// with none gives "Case" and `index`.
inline std::string caseName(std::string_view what, std::size_t index) {
  std::string name;
  bool wordStart = true;
  for (const char c : what) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && std::isalnum(byte)) {
      name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
      wordStart = false;
    } else {
      wordStart = true;
    }
  }
  return name.empty() ? "Case" + std::to_string(index) : name;
}

/// A DOS fault as an identifier: "Error5Extended32", "Critical2OnDevice".
inline std::string faultName(const host::DosFault& fault) {
  if (fault.critical != host::criterr::kNone) {
    return "Critical" + std::to_string(fault.critical) + (fault.criticalOnDisk ? "OnDisk" : "OnDevice") +
           (fault.extended ? "Extended" + std::to_string(fault.extended) : "");
  }
  return "Error" + std::to_string(fault.error) + "Extended" + std::to_string(fault.extended);
}

inline void describeFault(const host::DosFault& fault, std::ostream& out) {
  if (fault.critical != host::criterr::kNone) {
    out << "critical error " << fault.critical << (fault.criticalOnDisk ? " on a disk" : " on a device");
    if (fault.extended) out << ", extended error " << fault.extended;
  } else {
    out << "DOS error " << fault.error << ", extended error " << fault.extended;
  }
  if (fault.interrupted) out << ", interrupted";
}

}  // namespace zolf::testing
