#pragma once
/// How the run tells its operator of the road by which it ends: the report
/// of an error and the message of a break. The dialogue shows both through
/// direct console output (ConsoleNotices). A run that asks nothing writes the
/// report as one line on standard error, as a Unix tool does, and shows no
/// break: the process ends by the interrupt signal instead
/// (StandardErrorNotices).

#include <cstdint>

#include "console/console.h"
#include "host/dos/dos.h"

namespace zolf {

class Notices {
 public:
  virtual ~Notices() = default;
  /// The report of code, raised from the call at offset.
  virtual void report(uint16_t code, uint16_t offset) = 0;
  /// Shows the break's message; false when it did not reach the operator
  /// (or is not shown at all), and the process is then to end by the
  /// interrupt signal.
  virtual bool showBreak() = 0;
};

class ConsoleNotices final : public Notices {
 public:
  explicit ConsoleNotices(console::Console& console) : console_(console) {}
  void report(uint16_t code, uint16_t offset) override;
  bool showBreak() override;

 private:
  console::Console& console_;
};

class StandardErrorNotices final : public Notices {
 public:
  explicit StandardErrorNotices(host::Dos& dos) : dos_(dos) {}
  /// "zolf: ", the report's text and an LF.
  void report(uint16_t code, uint16_t offset) override;
  bool showBreak() override { return false; }

 private:
  host::Dos& dos_;
};

}  // namespace zolf
