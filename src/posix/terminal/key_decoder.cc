#include "posix/terminal/key_decoder.h"

#include <array>
#include <optional>

#include "ports/ascii.h"
#include "posix/cp437.h"
#include "ports/scan_codes.h"

namespace zolf::host {
namespace {

using ascii::kEsc;
constexpr size_t kLongestSequence = 32;

// The outcome of looking at the front of the waiting bytes. consumed 0 means
// that the bytes so far begin a sequence that needs more of them. report
// marks what the terminal sends of itself rather than for a key: the answer
// to a cursor position query, a mouse or focus report, a paste marker.
struct Step {
  size_t consumed = 0;
  std::optional<DecodedKey> key;
  bool report = false;
};

Step keyStep(size_t consumed, KeyCode key) { return Step{consumed, DecodedKey{key, false, 0, 0, {}}}; }
Step needMore() { return Step{}; }
// A report of the terminal that carries nothing for the program.
Step ignoredReport(size_t consumed) { return Step{consumed, std::nullopt, true}; }

// The PC keys that terminals send as sequences, with their scan codes: plain,
// with Ctrl (0 when the PC has no such key in the editor's list), and whether
// Shift leaves the key as it is (true for the cursor keys, whose shifted form
// is the same key on the PC; shifted function keys are other keys).
enum class Named : uint8_t {
  kUp, kDown, kRight, kLeft, kHome, kEnd, kIns, kDel, kPgUp, kPgDn,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12, kCount
};

constexpr uint8_t kNoCtrlKey = 0;

struct NamedKey {
  uint8_t scan;
  uint8_t ctrlScan;
  bool shiftIsPlain;
};

constexpr std::array<NamedKey, static_cast<size_t>(Named::kCount)> kNamedKeys = {{
    {scan::kUp, kNoCtrlKey, true},
    {scan::kDown, kNoCtrlKey, true},
    {scan::kRight, scan::kCtrlRight, true},
    {scan::kLeft, scan::kCtrlLeft, true},
    {scan::kHome, scan::kCtrlHome, true},
    {scan::kEnd, scan::kCtrlEnd, true},
    {scan::kIns, kNoCtrlKey, true},
    {scan::kDel, kNoCtrlKey, true},
    {scan::kPgUp, kNoCtrlKey, true},
    {scan::kPgDn, scan::kCtrlPgDn, true},
    {scan::functionKey(1), kNoCtrlKey, false},  {scan::functionKey(2), kNoCtrlKey, false},
    {scan::functionKey(3), kNoCtrlKey, false},  {scan::functionKey(4), kNoCtrlKey, false},
    {scan::functionKey(5), kNoCtrlKey, false},  {scan::functionKey(6), kNoCtrlKey, false},
    {scan::functionKey(7), kNoCtrlKey, false},  {scan::functionKey(8), kNoCtrlKey, false},
    {scan::functionKey(9), kNoCtrlKey, false},  {scan::functionKey(10), kNoCtrlKey, false},
    {scan::functionKey(11), kNoCtrlKey, false}, {scan::functionKey(12), kNoCtrlKey, false},
}};

// Modifier bits of the xterm parameter (value - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

KeyCode namedKey(Named name, int modifiers) {
  const NamedKey& k = kNamedKeys[static_cast<size_t>(name)];
  if (modifiers & (kAlt | kMeta)) return kUnlistedKey;
  if (modifiers & kCtrl) return k.ctrlScan ? KeyCode{0, k.ctrlScan} : kUnlistedKey;
  if ((modifiers & kShift) && !k.shiftIsPlain) return kUnlistedKey;
  return KeyCode{0, k.scan};
}

// Final bytes of CSI and SS3 sequences that name a key by themselves.
struct FinalKey {
  char final;
  Named name;
};
constexpr std::array<FinalKey, 10> kFinalKeys = {{
    {'A', Named::kUp}, {'B', Named::kDown}, {'C', Named::kRight}, {'D', Named::kLeft},
    {'H', Named::kHome}, {'F', Named::kEnd},
    {'P', Named::kF1}, {'Q', Named::kF2}, {'R', Named::kF3}, {'S', Named::kF4},
}};

std::optional<Named> byFinal(char final) {
  for (const FinalKey& f : kFinalKeys)
    if (f.final == final) return f.name;
  return std::nullopt;
}

// The number of CSI n ~ sequences.
struct TildeKey {
  int number;
  Named name;
};
constexpr std::array<TildeKey, 20> kTildeKeys = {{
    {1, Named::kHome}, {2, Named::kIns}, {3, Named::kDel}, {4, Named::kEnd},
    {5, Named::kPgUp}, {6, Named::kPgDn}, {7, Named::kHome}, {8, Named::kEnd},
    {11, Named::kF1}, {12, Named::kF2}, {13, Named::kF3}, {14, Named::kF4}, {15, Named::kF5},
    {17, Named::kF6}, {18, Named::kF7}, {19, Named::kF8}, {20, Named::kF9}, {21, Named::kF10},
    {23, Named::kF11}, {24, Named::kF12},
}};

// Bracketed-paste markers carry no key.
constexpr int kPasteStart = 200, kPasteEnd = 201;

// Reports a terminal sends when an earlier program left them switched on:
// the mouse in the X10 form (ESC [ M and three bytes: button, column, row),
// the SGR form (ESC [ < b ; x ; y M or m) and the urxvt form (ESC [ b ; x ; y
// M), and the focus going in and out (ESC [ I, ESC [ O).
constexpr char kX10Mouse = 'M';
constexpr size_t kX10MouseBytes = 3;
constexpr char kSgrMouseMarker = '<';
constexpr char kMousePress = 'M', kMouseRelease = 'm';
constexpr int kUrxvtMouseParams = 3;
constexpr char kFocusIn = 'I', kFocusOut = 'O';
// The answer to a cursor position query: ESC [ row ; column R.
constexpr char kCursorReportFinal = 'R';
constexpr int kCursorReportParams = 2;

// Keys of single bytes below 20h (and the erase byte) that carry a scan code.
struct ControlKey {
  uint8_t byte;
  KeyCode key;
};
constexpr std::array<ControlKey, 4> kControlKeys = {{
    {ascii::kCr, {ascii::kCr, scan::kEnter}},
    {ascii::kTab, {ascii::kTab, scan::kTab}},
    {ascii::kEsc, {ascii::kEsc, scan::kEsc}},
    {ascii::kNul, {ascii::kNul, scan::kDigit2}},  // Ctrl+@: never character 0 with scan 0, the Ctrl+Break code
}};
constexpr KeyCode kEscKey{ascii::kEsc, scan::kEsc};
constexpr KeyCode kBackspaceKey{ascii::kBackspace, scan::kBackspace};
constexpr KeyCode kShiftTabKey{0x00, scan::kTab};

// Application-keypad keys (SS3 forms) that stand for characters.
constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyX";
constexpr std::string_view kKeypadChars = "*+,-./0123456789=";

struct Params {
  std::array<int, 4> values{};  // -1: left out
  int count = 0;
  bool privateMarker = false;   // '<', '=', '>' or '?' leads
  bool intermediates = false;
  bool tooMany = false;

  int value(int i, int fallback) const { return i < count && values[i] >= 0 ? values[i] : fallback; }
  int modifiers() const {
    int m = count >= 2 ? value(1, 1) : 1;
    return m >= 1 ? (m - 1) & 0x0F : 0;
  }
};

Params parseParams(std::string_view body) {
  Params p;
  if (body.empty()) return p;
  if (body.front() == '<' || body.front() == '=' || body.front() == '>' || body.front() == '?')
    p.privateMarker = true;
  int current = -1;
  p.count = 1;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      current = (current < 0 ? 0 : current) * 10 + (c - '0');
      if (current > 100000) current = 100000;
    } else if (c == ';' || c == ':') {
      if (p.count <= static_cast<int>(p.values.size())) p.values[p.count - 1] = current;
      current = -1;
      ++p.count;
    } else if (c >= 0x20 && c <= 0x2F) {
      p.intermediates = true;
    } else if (c < '0' || c > '?') {
      p.intermediates = true;
    }
  }
  if (p.count <= static_cast<int>(p.values.size())) p.values[p.count - 1] = current;
  if (p.count > static_cast<int>(p.values.size())) {
    p.tooMany = true;
    p.count = static_cast<int>(p.values.size());
  }
  return p;
}

// What a complete CSI sequence (parameters, intermediates and final byte) is.
Step csiKey(std::string_view body, char final, size_t consumed, bool alt) {
  Params p = parseParams(body);
  if (!body.empty() && body.front() == kSgrMouseMarker && (final == kMousePress || final == kMouseRelease))
    return ignoredReport(consumed);
  if (p.privateMarker || p.intermediates || p.tooMany) return keyStep(consumed, kUnlistedKey);
  if (final == kCursorReportFinal && p.count == kCursorReportParams && p.values[0] >= 0 && p.values[1] >= 0) {
    DecodedKey report{kUnlistedKey, true, p.values[0], p.values[1], {}};
    return Step{consumed, report, true};
  }
  if (final == kMousePress && p.count == kUrxvtMouseParams) return ignoredReport(consumed);
  if ((final == kFocusIn || final == kFocusOut) && p.count == 0) return ignoredReport(consumed);
  int modifiers = p.modifiers() | (alt ? kAlt : 0);
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    int number = p.value(0, 0);
    if (p.count <= 1 && (number == kPasteStart || number == kPasteEnd)) return ignoredReport(consumed);
    if (final == '^') modifiers |= kCtrl;
    if (final == '$') modifiers |= kShift;
    if (final == '@') modifiers |= kCtrl | kShift;
    for (const TildeKey& t : kTildeKeys)
      if (t.number == number) return keyStep(consumed, namedKey(t.name, modifiers));
    return keyStep(consumed, kUnlistedKey);
  }
  if (final == 'Z' && p.count <= 1) return keyStep(consumed, alt ? kUnlistedKey : kShiftTabKey);
  if (final >= 'a' && final <= 'd' && p.count == 0) {  // rxvt: Shift with an arrow
    Named name = *byFinal(ascii::toUpper(final));
    return keyStep(consumed, namedKey(name, kShift | (alt ? kAlt : 0)));
  }
  if (auto name = byFinal(final)) {
    if (p.count >= 1 && p.value(0, 1) != 1) return keyStep(consumed, kUnlistedKey);
    return keyStep(consumed, namedKey(*name, modifiers));
  }
  return keyStep(consumed, kUnlistedKey);
}

// What a complete SS3 sequence is.
Step ss3Key(std::string_view body, char final, size_t consumed, bool alt) {
  Params p = parseParams(body);
  int modifiers = (p.count >= 1 ? (p.value(p.count - 1, 1) - 1) & 0x0F : 0) | (alt ? kAlt : 0);
  if (p.privateMarker || p.intermediates || p.tooMany) return keyStep(consumed, kUnlistedKey);
  if (auto name = byFinal(final)) return keyStep(consumed, namedKey(*name, modifiers));
  if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl with an arrow
    Named name = *byFinal(ascii::toUpper(final));
    return keyStep(consumed, namedKey(name, kCtrl | modifiers));
  }
  if (modifiers != 0) return keyStep(consumed, kUnlistedKey);
  if (final == 'M') return keyStep(consumed, kControlKeys[0].key);
  if (auto at = kKeypadFinals.find(final); at != std::string_view::npos)
    return keyStep(consumed, KeyCode{static_cast<uint8_t>(kKeypadChars[at]), 0});
  return keyStep(consumed, kUnlistedKey);
}

// A CSI (introducer '[') or SS3 (introducer 'O') sequence whose body starts
// at start. Parameters and intermediates run up to a final byte 40h to 7Eh;
// any other byte breaks the sequence off, and that byte starts afresh.
Step controlSequence(std::string_view s, size_t start, bool csi, bool alt, bool final) {
  // The Linux console sends F1 to F5 as ESC [ [ A to E.
  if (csi && start < s.size() && s[start] == '[') {
    if (start + 1 >= s.size()) return final ? keyStep(s.size(), kUnlistedKey) : needMore();
    char c = s[start + 1];
    if (c >= 'A' && c <= 'E') {
      Named name = static_cast<Named>(static_cast<int>(Named::kF1) + (c - 'A'));
      return keyStep(start + 2, namedKey(name, alt ? kAlt : 0));
    }
    return keyStep(start + 2, kUnlistedKey);
  }
  // An X10 mouse report: its three bytes are whatever they are, not a key.
  if (csi && start < s.size() && s[start] == kX10Mouse) {
    if (s.size() - (start + 1) < kX10MouseBytes) return final ? ignoredReport(s.size()) : needMore();
    return ignoredReport(start + 1 + kX10MouseBytes);
  }
  for (size_t i = start; i < s.size(); ++i) {
    auto b = static_cast<uint8_t>(s[i]);
    if (b >= 0x40 && b <= 0x7E) {
      std::string_view body = s.substr(start, i - start);
      return csi ? csiKey(body, static_cast<char>(b), i + 1, alt)
                 : ss3Key(body, static_cast<char>(b), i + 1, alt);
    }
    if (b < 0x20 || b > 0x3F) return keyStep(i, kUnlistedKey);  // broken off
    if (i - start >= kLongestSequence) return keyStep(i + 1, kUnlistedKey);
  }
  return final ? keyStep(s.size(), kUnlistedKey) : needMore();
}

// A character of two or more bytes, UTF-8 encoded.
Step utf8Character(std::string_view s, bool final) {
  auto lead = static_cast<uint8_t>(s[0]);
  size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4                   ? 4
                                                                   : 0;
  if (length == 0) return keyStep(1, kUnlistedKey);
  char32_t c = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return final ? keyStep(s.size(), kUnlistedKey) : needMore();
    auto cont = static_cast<uint8_t>(s[i]);
    if ((cont & 0xC0) != 0x80) return keyStep(i, kUnlistedKey);
    if (i == 1) {  // overlong forms, surrogates, beyond U+10FFFF
      if ((lead == 0xE0 && cont < 0xA0) || (lead == 0xED && cont > 0x9F) ||
          (lead == 0xF0 && cont < 0x90) || (lead == 0xF4 && cont > 0x8F))
        return keyStep(i, kUnlistedKey);
    }
    c = (c << 6) | (cont & 0x3F);
  }
  auto byte = cp437FromGlyph(c);
  return keyStep(length, byte ? KeyCode{*byte, 0} : kUnlistedKey);
}

class Parser {
 public:
  explicit Parser(const KeyDecoder::Options& options) : options_(options) {}

  Step step(std::string_view s, bool final) const {
    auto b = static_cast<uint8_t>(s[0]);
    if (b == kEsc) return escape(s, final);
    return single(s, final);
  }

 private:
  // A key that does not start with ESC.
  Step single(std::string_view s, bool final) const {
    auto b = static_cast<uint8_t>(s[0]);
    if (b == options_.eraseByte) return keyStep(1, kBackspaceKey);
    for (const ControlKey& k : kControlKeys)
      if (k.byte == b) return keyStep(1, k.key);
    if (b < 0x80) return keyStep(1, KeyCode{b, 0});
    if (!options_.utf8) {  // Latin-1
      auto byte = cp437FromGlyph(b);
      return keyStep(1, byte ? KeyCode{*byte, 0} : kUnlistedKey);
    }
    return utf8Character(s, final);
  }

  Step escape(std::string_view s, bool final) const {
    if (s.size() == 1) return final ? keyStep(1, kEscKey) : needMore();
    auto c = static_cast<uint8_t>(s[1]);
    if (c == '[' || c == 'O') return controlSequence(s, 2, c == '[', false, final);
    if (c == kEsc) {  // ESC ESC [ ... is Alt with a key; otherwise two Esc keys
      if (s.size() == 2) return final ? keyStep(1, kEscKey) : needMore();
      auto d = static_cast<uint8_t>(s[2]);
      if (d == '[' || d == 'O') {
        Step inner = controlSequence(s, 3, d == '[', true, final);
        // A report of the terminal right behind an Esc typed just before it:
        // the Esc is a key of its own, the report is taken on its own.
        if (inner.consumed != 0 && inner.report) return keyStep(1, kEscKey);
        return inner;
      }
      return keyStep(1, kEscKey);
    }
    // Esc followed by a control byte or the erase key: two keys (Esc, then
    // Enter for instance), typed in quick succession.
    if (ascii::isControl(c) || c == ascii::kDel || c == options_.eraseByte) return keyStep(1, kEscKey);
    if (const auto letter = static_cast<uint8_t>(ascii::toUpper(static_cast<char>(c))); ascii::isUpper(letter))
      return keyStep(2, KeyCode{0, scan::kLetters[letter - 'A']});
    // Alt with any other character: one key the PC editor does not know.
    Step inner = single(s.substr(1), final);
    if (inner.consumed == 0) return inner;
    return keyStep(inner.consumed + 1, kUnlistedKey);
  }

  const KeyDecoder::Options& options_;
};

}  // namespace

void KeyDecoder::drain(bool final, std::vector<DecodedKey>* out) {
  Parser parser(options_);
  size_t at = 0;
  while (at < pending_.size()) {
    Step step = parser.step(std::string_view(pending_).substr(at), final);
    if (step.consumed == 0) break;
    if (step.key) {
      out->push_back(*step.key);
      out->back().bytes = pending_.substr(at, step.consumed);
    }
    at += step.consumed;
  }
  pending_.erase(0, at);
}

void KeyDecoder::feed(std::string_view bytes, std::vector<DecodedKey>* out) {
  pending_.append(bytes);
  drain(false, out);
}

void KeyDecoder::finish(std::vector<DecodedKey>* out) { drain(true, out); }

}  // namespace zolf::host
