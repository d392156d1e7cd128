#include "runtime/notices.h"

#include <string>
#include <string_view>

#include "host/process.h"
#include "runtime/report.h"
#include "shared/messages.h"

namespace zolf {
namespace {

constexpr char kLineEnd = '\n';

}  // namespace

void ConsoleNotices::report(uint16_t code, uint16_t offset) {
  console_.directOut(reportBytes(code, offset));
  console_.flush();
}

bool ConsoleNotices::showBreak() {
  console_.directOut(messageText(msg::kBreak));
  return console_.flushStdout();
}

void StandardErrorNotices::report(uint16_t code, uint16_t offset) {
  std::string line(host::kStandardErrorPrefix);
  line += reportLine(code, offset);
  line.push_back(kLineEnd);
  // Nothing else is left to tell when standard error takes it not: the
  // return code says that the run failed.
  size_t at = 0;
  while (at < line.size()) {
    const auto size = static_cast<uint16_t>(line.size() - at);
    uint16_t written = 0;
    if (dos_.write(host::kStdErr, reinterpret_cast<const uint8_t*>(line.data() + at), size, &written) !=
            host::doserr::kNone ||
        written == 0)
      return;
    at += written;
  }
}

}  // namespace zolf
