#pragma once
/// The console as the files see it in a run that shows no dialogue: a text
/// printed with no channel selected (the banner and the empty lines around
/// it) is shown nowhere, while the devices that write through the console
/// (SCRN and CONS, a copy saved there) write and send through it as ever.

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "files/text_console.h"

namespace zolf::console {

class QuietConsole final : public files::TextConsole {
 public:
  explicit QuietConsole(Console& console) : console_(console) {}

  void printItem(std::string_view) override {}
  void lineEnd() override {}
  void putChar(uint8_t byte) override { console_.putChar(byte); }
  void putText(std::string_view text) override { console_.putText(text); }
  int column() const override { return console_.column(); }
  int width() const override { return console_.width(); }
  void directOut(uint8_t byte) override { console_.directOut(byte); }
  files::OutputSent sendOutput() override { return console_.sendOutput(); }

 private:
  Console& console_;
};

}  // namespace zolf::console
