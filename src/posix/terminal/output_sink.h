#pragma once
/// Where the terminal screen sends its bytes: one write per flush. The real
/// sink writes to the terminal; tests collect the bytes.
///
/// A terminal may be slow, or take nothing at all (its reader stopped). The
/// real sink waits for it to take the bytes until a break or a termination
/// request comes, which ends the wait at once and leaves the rest unsent.
/// Once the run is ending (it took its break, or a wait for the
/// terminal was cut short), it waits a short while at most, so that
/// "*Break*" and the closing prompt still reach a slow terminal; a terminal
/// that took nothing in that time is given up, and what is sent to it from
/// then on goes only as far as it is taken at once.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "posix/terminal_device.h"

namespace zolf::host {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  /// Sends all the bytes; what the display does not take is dropped
  /// (nothing can report it).
  virtual void write(std::string_view bytes) = 0;
  /// Sends the bytes as far as the display takes them and gives how many
  /// it took: fewer than all when a break or a termination request ended
  /// the wait for it (the rest may be sent again), or when the display
  /// failed or was given up.
  virtual size_t writeSome(std::string_view bytes) {
    write(bytes);
    return bytes.size();
  }
  /// False once the display has failed, or was given up at the end of the
  /// run: a rest it did not take is dropped, not kept for later.
  virtual bool takesOutput() const { return true; }
};

/// Writes to the terminal (terminal_device.h). Until the run is on its way
/// out, a wait for room ends only on a break or a termination request; once
/// it is, each write waits a short while at most, and a terminal that took
/// nothing in that time, or failed, is given up.
class FdSink final : public OutputSink {
 public:
  explicit FdSink(TerminalDevice& device) : device_(device) {}

  void write(std::string_view bytes) override { (void)writeSome(bytes); }
  size_t writeSome(std::string_view bytes) override;
  bool takesOutput() const override { return reach_ != Reach::kNothingMore; }

 private:
  /// How far the terminal is still waited for: until room comes (a break or
  /// a termination request ends the wait); a short while per write (the run
  /// is ending, or a wait for the terminal was cut short, which the
  /// write that was cut tells); or not at all (it failed, or took nothing
  /// in that short while).
  enum class Reach : uint8_t { kUntilRoom, kBriefly, kNothingMore };

  /// How far this write waits: the sink's own reach, or briefly once the run
  /// is ending.
  Reach reachNow() const;

  TerminalDevice& device_;
  Reach reach_ = Reach::kUntilRoom;
};

}  // namespace zolf::host
