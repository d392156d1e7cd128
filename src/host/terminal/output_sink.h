#pragma once
/// Where the terminal screen sends its bytes: one write per flush. The real
/// sink writes to the terminal's file descriptor; tests collect the bytes.

#include <string_view>

namespace zolf::host {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  /// Sends all the bytes; a failed write is dropped (nothing can report it).
  virtual void write(std::string_view bytes) = 0;
};

/// Writes to a file descriptor, resuming after short writes and signals.
class FdSink final : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace zolf::host
