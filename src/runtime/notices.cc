#include "runtime/notices.h"

#include <string>
#include <string_view>

#include "ports/process.h"
#include "runtime/report.h"
#include "shared/messages.h"

namespace zolf {
namespace {

constexpr char kLineEnd = '\n';

}  // namespace

void Notices::report(uint16_t code, uint16_t offset) {
  if (!console_) {
    writeStandardError(code, offset);
    return;
  }
  console_->directOut(reportBytes(code, offset));
  console_->flush();
}

bool Notices::showBreak() {
  if (!console_) return false;
  console_->directOut(messageText(msg::kBreak));
  return console_->flushStdout();
}

void Notices::writeStandardError(uint16_t code, uint16_t offset) {
  std::string line(host::kStandardErrorPrefix);
  line += reportLine(code, offset);
  line.push_back(kLineEnd);
  // Nothing else is left to tell when standard error takes it not: the
  // return code says that the run failed.
  size_t at = 0;
  while (at < line.size()) {
    const auto size = static_cast<uint16_t>(line.size() - at);
    uint16_t written = 0;
    if (standardError_->write(host::kStdErr, reinterpret_cast<const uint8_t*>(line.data() + at), size, &written) !=
            host::doserr::kNone ||
        written == 0)
      return;
    at += written;
  }
}

}  // namespace zolf
