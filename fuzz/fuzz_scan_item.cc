// The item scanner of the prompted input on any line of up to 255 bytes,
// from any position, compared with a model of the scanning rules written
// here on its own: blanks are 20h, 09h and 0Ah; a quoted item runs to the
// next quote (or the end) and keeps everything; an unquoted one runs to the
// next comma (or the end) less its trailing 20h bytes; then blanks are
// skipped and the byte found is the terminator.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/prompted_input.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

zolf::console::ScannedItem model(std::string_view line, size_t at) {
  zolf::console::ScannedItem m;
  while (at < line.size() && blank(line[at])) ++at;
  if (at < line.size() && line[at] == '"') {
    m.start = ++at;
    while (at < line.size() && line[at] != '"') ++at;
    m.length = at - m.start;
    if (at < line.size()) ++at;  // past the closing quote
  } else {
    m.start = at;
    while (at < line.size() && line[at] != ',') ++at;
    size_t end = at;
    while (end > m.start && line[end - 1] == ' ') --end;
    m.length = end - m.start;
  }
  while (at < line.size() && blank(line[at])) ++at;
  m.terminator = at == line.size() ? zolf::console::kEndOfLine : static_cast<unsigned char>(line[at]);
  m.next = at == line.size() ? at : at + 1;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 255) return 0;  // an edit line holds at most 255 bytes
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  // Every position in turn, and the scan of a whole line item after item.
  for (size_t position = 0; position <= line.size(); ++position) {
    const auto got = zolf::console::scanStringItem(line, position);
    const auto want = model(line, position);
    if (got.start != want.start || got.length != want.length || got.terminator != want.terminator ||
        got.next != want.next) {
      std::fprintf(stderr, "mismatch at position %zu: start %zu/%zu length %zu/%zu terminator %d/%d next %zu/%zu\n",
                   position, got.start, want.start, got.length, want.length, got.terminator, want.terminator,
                   got.next, want.next);
      std::abort();
    }
    if (got.start + got.length > line.size()) std::abort();
  }
  return 0;
}
