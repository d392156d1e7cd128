#include "posix/terminal/cursor_report.h"

#include <chrono>
#include <string_view>

#include "ports/run_loop.h"
#include "ports/attention.h"

namespace zolf::host {
namespace {

// Reads digits at bytes[*at]; false when there are none.
bool readNumber(const std::string& bytes, size_t* at, int* value) {
  size_t start = *at;
  int v = 0;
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
    bytes->erase(start, at + 1 - start);
    *row = r;
    *column = c;
    return true;
  }
  return false;
}

bool queryCursorPosition(TerminalDevice& device, int waitMs, std::string* typedAhead, int* row, int* column) {
  static constexpr char kQuery[] = "\033[6n";
  const std::string_view query(kQuery, sizeof kQuery - 1);
  // The query waits for room as long as no termination is asked for.
  if (device.write(query, Deadline::never(), Ends::kTermination) != query.size())
    return false;

  // Only the answer, or the time, ends the wait: the run has not started.
  const Deadline deadline = Deadline::after(std::chrono::milliseconds(waitMs));
  std::string got;
  while (device.awaitKeys(false, deadline, Ends::kNothingElse) == Woken::kReady) {
    const bool there = device.takeWaiting(&got);
    if (takeCursorReport(&got, row, column)) {
      typedAhead->append(got);
      return true;
    }
    if (!there) break;
  }
  typedAhead->append(got);
  return false;
}

}  // namespace zolf::host
