/*
 * Turns a port's option text into settings, or into nothing when a field cannot be used. The text
 * is cut at its commas, and the parser at the same position in a table checks each trimmed field
 * and fills in its one setting. An empty field skips its parser, so the defaults of a fresh
 * settings object stand for whatever the text leaves out.
 */
#include "files/serial_options.h"

#include <vector>

#include "ports/ascii.h"

namespace zolf::files {
namespace {

constexpr size_t kFields = 4;
// Seven digits reach at most 9999999, so the sum in parseSpeed cannot overflow its 32 bits.
constexpr size_t kMaxSpeedDigits = 7;

std::string_view trimBlanks(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

bool parseSpeed(std::string_view field, host::SerialSettings* out) {
  if (field.size() > kMaxSpeedDigits) return false;
  uint32_t speed = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    speed = speed * 10 + static_cast<uint32_t>(c - '0');
  }
  // A speed of 0 already means "not given" in the settings, so it cannot be asked for.
  if (speed == 0) return false;
  out->speed = speed;
  return true;
}

bool parseParity(std::string_view field, host::SerialSettings* out) {
  static constexpr std::string_view kLetters = "NEOMS";
  if (field.size() != 1 || kLetters.find(ascii::toUpper(field[0])) == std::string_view::npos) return false;
  out->parity = ascii::toUpper(field[0]);
  return true;
}

bool parseDataBits(std::string_view field, host::SerialSettings* out) {
  if (field.size() != 1 || field[0] < '5' || field[0] > '8') return false;
  out->dataBits = static_cast<uint8_t>(field[0] - '0');
  return true;
}

bool parseStopBits(std::string_view field, host::SerialSettings* out) {
  if (field != "1" && field != "2") return false;
  out->stopBits = static_cast<uint8_t>(field[0] - '0');
  return true;
}

using FieldParser = bool (*)(std::string_view, host::SerialSettings*);
constexpr FieldParser kParsers[kFields] = {parseSpeed, parseParity, parseDataBits, parseStopBits};

}  // namespace

std::optional<host::SerialSettings> parseSerialOptions(std::string_view text) {
  host::SerialSettings settings;
  if (trimBlanks(text).empty()) return settings;
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    // After a closing comma start equals text.size(), which substr accepts: "9600,N,8,1," gets an
    // empty fifth field and is refused below.
    start = comma + 1;
  }
  // Must precede the loop, which uses the field's index in kParsers.
  if (fields.size() > kFields) return std::nullopt;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = trimBlanks(fields[i]);
    if (!field.empty() && !kParsers[i](field, &settings)) return std::nullopt;
  }
  return settings;
}

}  // namespace zolf::files
