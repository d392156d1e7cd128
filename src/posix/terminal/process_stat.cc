/*
 * Reads the head of a process's stat file in one go and walks a single offset forward through the
 * text after the name, each helper leaving it where the next one starts, so the fields have to be
 * taken in file order.
 */
#include "posix/terminal/process_stat.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <string>

namespace zolf::host {
namespace {

// The stat file's fields up to the session fit well within this.
constexpr size_t kStatHead = 512;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

void skipBlanks(std::string_view text, size_t* at) {
  while (*at < text.size() && isBlank(text[*at])) ++*at;
}

// A decimal number, perhaps negative, that ends at a blank or at the end of
// the text.
bool takeNumber(std::string_view text, size_t* at, pid_t* value) {
  skipBlanks(text, at);
  const bool negative = *at < text.size() && text[*at] == '-';
  if (negative) ++*at;
  const size_t first = *at;
  long long number = 0;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
    number = number * 10 + (text[*at] - '0');
    // Checked at every digit, so the next multiplication cannot overflow long long: with a 32-bit
    // pid_t, 99999999999 is refused at its tenth digit.
    if (number > std::numeric_limits<pid_t>::max()) return false;
    ++*at;
  }
  // A lone "-" leaves the offset at first, and "4x2" stops at the x; both are refused.
  if (*at == first || (*at < text.size() && !isBlank(text[*at]))) return false;
  *value = static_cast<pid_t>(negative ? -number : number);
  return true;
}

}  // namespace

bool parseProcessStat(std::string_view text, ProcessIds* ids) {
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string_view::npos) return false;
  size_t at = nameEnd + 1;
  skipBlanks(text, &at);
  if (at >= text.size()) return false;
  ++at;  // the state
  if (at < text.size() && !isBlank(text[at])) return false;
  // Filled apart from *ids, so the caller's values stay untouched when a later number fails.
  ProcessIds found;
  if (!takeNumber(text, &at, &found.parent) || !takeNumber(text, &at, &found.group) ||
      !takeNumber(text, &at, &found.session))
    return false;
  *ids = found;
  return true;
}

bool readProcessIds(std::string_view who, ProcessIds* ids) {
  const std::string path = "/proc/" + std::string(who) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kStatHead];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return false;
  return parseProcessStat(std::string_view(buffer, static_cast<size_t>(n)), ids);
}

}  // namespace zolf::host
