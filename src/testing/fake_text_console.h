#pragma once
/// Stand-ins for the console that channels print to, for tests and fuzz
/// targets: one that drops every byte, and one that keeps what was shown.
/// Both report an 80-column line; the first stays in column 0, the second in
/// the column a test puts it in (where other output left the console).

#include <cstdint>
#include <string>
#include <string_view>

#include "files/text_console.h"
#include "testing/doubles_only.h"

namespace zolf::files {

class NullTextConsole final : public TextConsole {
 public:
  void printItem(std::string_view) override {}
  void lineEnd() override {}
  void putChar(uint8_t) override {}
  int column() const override { return 0; }
  int width() const override { return 80; }
  void directOut(uint8_t) override {}
  OutputSent sendOutput() override { return OutputSent::kAll; }
};

/// Keeps every byte shown, a line end as CR LF.
class RecordingTextConsole final : public TextConsole {
 public:
  void printItem(std::string_view text) override { shown.append(text); }
  void lineEnd() override { shown.append("\r\n"); }
  void putChar(uint8_t byte) override { shown.push_back(static_cast<char>(byte)); }
  int column() const override { return at; }
  int width() const override { return 80; }
  void directOut(uint8_t byte) override { shown.push_back(static_cast<char>(byte)); }
  /// What sendOutput() says, and how many times it was asked.
  OutputSent sendOutput() override {
    ++sends;
    return sent;
  }
  std::string shown;
  OutputSent sent = OutputSent::kAll;
  int sends = 0;
  int at = 0;  ///< the column reported, from 0
};

}  // namespace zolf::files
