// The name rules for any typed name: the result is always a path that obeys
// the rules (drive, upper case, at most 129 bytes, 8.3 components, no bad
// byte, no dot component) or error 64 or 68, and never anything else. For
// names without components that begin with a dot, the path is compared with
// a model of the rules written here on its own, byte by byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "files/name_rules.h"
#include "shared/run_error.h"
#include "testing/fake_dos.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view name) {
  std::fprintf(stderr, "mismatch: %s for a name of %zu bytes:", what, name.size());
  for (unsigned char b : name) std::fprintf(stderr, " %02x", b);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool separator(unsigned char b) { return b == '\\' || b == '/'; }
bool badByte(unsigned char b) {
  switch (b) {
    case 0x22: case 0x2B: case 0x2C: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E: case 0x5B:
    case 0x5D: case 0x7C:
      return true;
    default:
      return b < 0x20;
  }
}
unsigned char upper(unsigned char b) { return b >= 'a' && b <= 'z' ? b - 32 : b; }

struct Expected {
  int error = 0;  // 0: a path
  std::string path;
  bool wildcard = false;
};

Expected refused(int code) {
  Expected x;
  x.error = code;
  return x;
}

// The current directories of drives A to F, by drive number (1 is A); E's
// cannot be read.
std::optional<std::string> directoryOf(int drive) {
  if (drive == 3) return "WORK\\SUB";
  if (drive == 4)
    return "A2345678.ABC\\B2345678.ABC\\C2345678.ABC\\D2345678.ABC\\E2345678.ABC\\F2345678.ABC\\G2345678.ABC\\H2345678.ABC";
  if (drive == 5) return std::nullopt;
  return "";
}

// Drives A to F with the directories above, C current; no file is used.
zolf::host::FakeDos sixDrives() {
  zolf::host::FakeDos dos;
  dos.setRecording(false);
  for (int drive = 1; drive <= 6; ++drive) dos.addDrive(static_cast<char>('A' + drive - 1), directoryOf(drive));
  return dos;
}

Expected model(std::string_view name) {
  Expected x;
  unsigned char letter = 'C';
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    letter = upper(static_cast<unsigned char>(name[0]));
    rest.remove_prefix(2);
  }
  const int drive = static_cast<uint8_t>(letter - 0x40);
  if (drive < 1 || drive > 6) return refused(68);
  x.path = {static_cast<char>(letter), ':'};
  if (rest.empty() || !separator(static_cast<unsigned char>(rest[0]))) {
    const auto dir = directoryOf(drive);
    if (!dir) return refused(68);
    x.path += '\\';
    x.path += *dir;
    if (x.path.back() != '\\') x.path += '\\';
  }
  int base = 0, ext = -1;
  for (unsigned char b : rest) {
    if (separator(b)) {
      x.path += static_cast<char>(b);
      base = 0;
      ext = -1;
      x.wildcard = false;
    } else if (badByte(b)) {
      return refused(64);
    } else {
      if (b == '*' || b == '?') x.wildcard = true;
      if (b == '.') {
        if (ext >= 0) return refused(64);
        ext = 0;
        x.path += '.';
      } else {
        if (ext < 0 && base == 8) {
          ext = 0;
          x.path += '.';
        }
        if (ext >= 3) continue;  // dropped
        if (ext >= 0) ++ext; else ++base;
        x.path += static_cast<char>(upper(b));
      }
    }
    if (x.path.size() > 129) return refused(64);
  }
  // The dot of an empty extension counts towards the length while the path
  // is built, and is not part of the path given.
  std::string given;
  for (size_t i = 0; i < x.path.size(); ++i)
    if (!(x.path[i] == '.' && (i + 1 == x.path.size() || separator(static_cast<unsigned char>(x.path[i + 1])))))
      given += x.path[i];
  x.path = given;
  return x;
}

bool hasDotComponent(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  bool start = true;
  for (unsigned char b : name) {
    if (start && b == '.') return true;
    start = separator(b);
  }
  return false;
}

void checkObeysRules(const zolf::files::FullPath& p, std::string_view name) {
  const std::string& s = p.dos;
  if (s.size() < 3 || s.size() > 129) fail("path length", name);
  if (s[0] < 'A' || s[0] > 'F' || s[1] != ':' || !separator(static_cast<unsigned char>(s[2])))
    fail("drive", name);
  if (p.typed.size() != s.size()) fail("typed path length", name);
  for (size_t i = 0; i < s.size(); ++i)
    if (upper(static_cast<unsigned char>(p.typed[i])) != static_cast<unsigned char>(s[i])) fail("typed path", name);
  std::string component;
  bool lastHasWildcard = false;
  for (size_t i = 3; i <= s.size(); ++i) {
    const unsigned char b = i < s.size() ? static_cast<unsigned char>(s[i]) : '\\';
    if (separator(b)) {
      if (!component.empty()) {
        if (component[0] == '.') fail("dot component", name);
        const size_t dot = component.find('.');
        const size_t baseLength = dot == std::string::npos ? component.size() : dot;
        const size_t extLength = dot == std::string::npos ? 0 : component.size() - dot - 1;
        if (baseLength > 8 || extLength > 3) fail("8.3 component", name);
        if (dot != std::string::npos && component.find('.', dot + 1) != std::string::npos) fail("two dots", name);
      }
      lastHasWildcard = component.find_first_of("*?") != std::string::npos;
      component.clear();
      continue;
    }
    if (b >= 'a' && b <= 'z') fail("lower case", name);
    if (badByte(b)) fail("bad byte in path", name);
    component += static_cast<char>(b);
  }
  if (lastHasWildcard && !p.wildcard) fail("wildcard not flagged", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  zolf::host::FakeDos dos = sixDrives();
  zolf::files::FullPath path;
  int error = 0;
  try {
    path = zolf::files::buildFullPath(name, dos);
  } catch (const zolf::RunError& e) {
    error = e.code;
    if (error != zolf::err::kBadFileName && error != zolf::err::kDeviceUnavailable) fail("unexpected error", name);
  }
  if (error == 0) checkObeysRules(path, name);

  if (hasDotComponent(name)) return 0;
  const Expected x = model(name);
  if (x.error != error) {
    std::fprintf(stderr, "expected %d, got %d\n", x.error, error);
    fail("error", name);
  }
  if (error == 0 && (x.path != path.dos || x.wildcard != path.wildcard)) {
    std::fprintf(stderr, "expected %s (wildcard %d), got %s (wildcard %d)\n", x.path.c_str(), x.wildcard,
                 path.dos.c_str(), path.wildcard);
    fail("path", name);
  }
  return 0;
}
