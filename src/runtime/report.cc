/*
 * Builds the report text from message parts: reportBytes gives the full form, reportLine flattens
 * it to one line, and codes of the fatal condition group take a shorter form of their own.
 */
#include "runtime/report.h"

#include <cstdio>
#include <string_view>

#include "shared/messages.h"
#include "shared/run_error.h"

namespace zolf {
namespace {

void appendHex4(std::string* out, uint16_t value) {
  // Four hex digits and the terminator, which is not appended: 0x2A gives 002A.
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", value);
  out->append(digits, 4);
}

}  // namespace

std::string reportBytes(uint16_t code, uint16_t offset) {
  // This form adds no CR LF around the text and no location, so offset goes unused.
  if (codes::group(code) == codes::kFatalConditionGroup) return fatalConditionBytes(code);
  std::string out = "\r\n";
  out += messageText(code);
  if (code < codes::kFirstWithoutLine) {
    out += messageText(msg::kIn);
    // The module's line table is empty, so no line number is ever found.
    out += messageText(msg::kLine);
    out += messageText(msg::kNoLineNumber);
  }
  if (!codes::isFatal(code)) {
    out += messageText(msg::kModule);
    out.append(kModuleName, 8);
    out += messageText(msg::kAtAddress);
    appendHex4(&out, kCodeSegment);
    out += ':';
    appendHex4(&out, offset);
  }
  out += "\r\n";
  return out;
}

std::string reportLine(uint16_t code, uint16_t offset) {
  constexpr std::string_view kLineEnd = "\r\n";
  std::string bytes = reportBytes(code, offset);
  while (bytes.starts_with(kLineEnd)) bytes.erase(0, kLineEnd.size());
  while (bytes.ends_with(kLineEnd)) bytes.erase(bytes.size() - kLineEnd.size());
  // The search resumes at the blank just put in, so two line ends in a row become two blanks.
  for (size_t at = bytes.find(kLineEnd); at != std::string::npos; at = bytes.find(kLineEnd, at))
    bytes.replace(at, kLineEnd.size(), " ");
  return bytes;
}

std::string fatalConditionBytes(uint16_t code) {
  std::string out(messageText(msg::kRunTimeError));
  out += messageText(code);
  return out;
}

}  // namespace zolf
