/*
 * Keeps the open handles in a vector indexed by handle number, where an empty slot is a free
 * handle, and serves disk reads from a 64 KiB buffer attached to the entry. readAhead moves the
 * descriptor's position past what has been handed out, so dropReadAhead must run before anything
 * that relies on that position.
 */
#include "posix/dos/handle_table.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "posix/retry_interrupted.h"

namespace zolf::host {
namespace {

constexpr size_t kReadAheadSize = 64 * 1024;
constexpr size_t kMostHandles = 0x10000;

}  // namespace

Handle* HandleTable::find(uint16_t handle) {
  if (handle >= slots_.size() || !slots_[handle]) return nullptr;
  return &*slots_[handle];
}

void HandleTable::place(uint16_t handle, std::optional<Handle> entry) {
  if (slots_.size() <= handle) slots_.resize(handle + 1u);
  slots_[handle] = std::move(entry);
}

bool HandleTable::add(const Handle& entry, uint16_t* handle) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = entry;
      *handle = static_cast<uint16_t>(i);
      return true;
    }
  }
  // A full table has 65536 slots, so the last index, 65535, still fits the 16-bit handle.
  if (slots_.size() > kMostHandles - 1) return false;
  slots_.push_back(entry);
  *handle = static_cast<uint16_t>(slots_.size() - 1);
  return true;
}

// The handle must be open, since the slot is read without a test; closing the descriptor is left
// to the caller.
Handle HandleTable::take(uint16_t handle) {
  Handle gone = *slots_[handle];
  slots_[handle].reset();
  return gone;
}

void dropReadAhead(Handle& entry) {
  const size_t unread = entry.ahead.size - entry.ahead.at;
  // With 65536 bytes read and 100 handed out, this steps back 65436.
  if (unread > 0) ::lseek(entry.fd, -static_cast<off_t>(unread), SEEK_CUR);
  entry.ahead.size = 0;
  entry.ahead.at = 0;
}

int readAhead(RunLoop& loop, Handle& entry, uint8_t* buffer, uint16_t size, uint16_t* got) {
  ReadAhead& ahead = entry.ahead;
  size_t total = 0;
  while (total < size) {
    if (ahead.at == ahead.size) {
      if (!ahead.bytes) ahead.bytes.reset(new uint8_t[kReadAheadSize]);
      ahead.size = 0;
      ahead.at = 0;
      // A disk file's read never runs the key decoder (a break key already
      // read still counts).
      const ssize_t n =
          retryInterrupted(loop, [&] { return ::read(entry.fd, ahead.bytes.get(), kReadAheadSize); }, Ends::kBreak);
      if (n < 0) {
        if (total > 0) break;  // deliver what came; the fault shows at the next read
        return errno;
      }
      ahead.size = static_cast<size_t>(n);
      // End of file leaves the buffer empty, so a later call reads again and sees a file that has
      // grown.
      if (n == 0) break;
    }
    const size_t n = std::min(ahead.size - ahead.at, size - total);
    std::memcpy(buffer + total, ahead.bytes.get() + ahead.at, n);
    ahead.at += n;
    total += n;
  }
  *got = static_cast<uint16_t>(total);
  return 0;
}

}  // namespace zolf::host
