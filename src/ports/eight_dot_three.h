#pragma once
/// The 8.3 rule of a DOS name component, the one rule of both the file-name
/// rules that build a typed path and the host's directory lookup, which
/// reaches entries whose names are longer than 8.3 by it: a name of at most
/// 8 bytes, then an extension of at most 3, no bad byte and no second dot.

#include <optional>
#include <string>
#include <string_view>

namespace zolf::host {

/// A separator of the components of a DOS path.
constexpr bool isSeparator(unsigned char b) { return b == '\\' || b == '/'; }

/// One component after the 8.3 shortening, in typed case; nothing when a
/// rule refuses it. Dot components are the caller's.
std::optional<std::string> shortenComponent(std::string_view component);

/// The component the rules build from one name (typed case kept), or nothing
/// when the rules refuse it; a name that begins with a dot is refused.
std::optional<std::string> dosComponent(const std::string& name);

}  // namespace zolf::host
