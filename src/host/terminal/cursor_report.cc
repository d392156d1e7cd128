/*
 * Asks the terminal for its cursor position and picks the answer out of whatever else arrives on
 * the input. The query gathers its reads in one buffer and searches it after each read, so a
 * report split between reads is still found. The other bytes read go to the caller's type-ahead,
 * with or without an answer.
 */
#include "host/terminal/cursor_report.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "host/write_all.h"

namespace zolf::host {
namespace {

// Reads digits at bytes[*at]; false when there are none.
bool readNumber(const std::string& bytes, size_t* at, int* value) {
  size_t start = *at;
  int v = 0;
  // Six digits at most keep the value within int; a seventh stays unread, so the caller's check
  // for ';' or 'R' rejects the sequence.
  while (*at < bytes.size() && bytes[*at] >= '0' && bytes[*at] <= '9' && *at - start < 6)
    v = v * 10 + (bytes[(*at)++] - '0');
  *value = v;
  return *at > start;
}

}  // namespace

bool takeCursorReport(std::string* bytes, int* row, int* column) {
  for (size_t start = bytes->find("\033["); start != std::string::npos;
       start = bytes->find("\033[", start + 1)) {
    size_t at = start + 2;
    int r = 0, c = 0;
    if (!readNumber(*bytes, &at, &r) || at >= bytes->size() || (*bytes)[at] != ';') continue;
    ++at;
    if (!readNumber(*bytes, &at, &c) || at >= bytes->size() || (*bytes)[at] != 'R') continue;
    // Keys around the report survive: "ab\033[12;40Rc" leaves "abc", with row 12 and column 40.
    bytes->erase(start, at + 1 - start);
    *row = r;
    *column = c;
    return true;
  }
  return false;
}

bool queryCursorPosition(int inputFd, int outputFd, int waitMs, std::string* typedAhead, int* row,
                         int* column) {
  static constexpr char kQuery[] = "\033[6n";
  if (!writeAll(outputFd, kQuery, sizeof kQuery - 1)) return false;

  using Clock = std::chrono::steady_clock;
  // Fixed once, so that neither signals nor typed keys prolong the wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  std::string got;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{inputFd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    char buffer[256];
    ssize_t n = ::read(inputFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
    if (takeCursorReport(&got, row, column)) {
      typedAhead->append(got);
      return true;
    }
  }
  typedAhead->append(got);
  return false;
}

}  // namespace zolf::host
