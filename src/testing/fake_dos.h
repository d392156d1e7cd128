#pragma once
/// An in-memory stand-in for the file services of dos.h, for unit tests, fuzz
/// targets and benchmarks of the layers above it: files and character devices
/// by path, handles with their positions, drives with current directories,
/// disks that hold only so many bytes, and faults a test arms for a chosen
/// call. Every request is recorded (unless turned off), so a test can see what
/// DOS was asked to do.
///
/// Paths are compared with letters folded, as DOS does. Unless a test adds
/// drives, drive C is current, its current directory is the root, and no other
/// drive exists. A path whose directory part is neither the root of a drive
/// nor one of `directories` is a path that is not found. Standard input and
/// output are no handles until a test attaches them to a file or device.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ports/ascii.h"
#include "ports/dos.h"
#include "testing/doubles_only.h"

namespace zolf::host {

class FakeDos final : public Dos {
 public:
  /// What the fake holds under a path.
  struct Node {
    std::string data;
    bool device = false;  ///< answers as a character device
    uint16_t info = 0;    ///< further devinfo bits of a device (kConsoleIn, kConsoleOut, kNul)
    /// Bytes the file may hold; a write past it is cut short, as on a full disk.
    size_t capacity = std::numeric_limits<size_t>::max();
    /// Each write comes back this many bytes short (a device that drops bytes).
    uint16_t shortBy = 0;
    /// Each read delivers at most this many bytes (a pipe or a slow device).
    uint16_t readLimit = std::numeric_limits<uint16_t>::max();
  };

  /// The calls a fault can be armed for.
  enum class Call { kOpen, kCreate, kClose, kRead, kWrite, kSeek, kDeviceInfo, kSetRawMode };

  /// One request as it was made.
  struct Request {
    Call call;
    uint16_t handle;   ///< the handle used or given, 0 when none
    std::string path;  ///< given to open and create; for the others, the path of the handle (folded)
    uint16_t size;     ///< for read and write
  };

  // --- Setting up ---------------------------------------------------------

  Node& addFile(const std::string& path, const std::string& data = "") {
    Node& node = nodes_[fold(path)];
    node = Node{};
    node.data = data;
    return node;
  }

  Node& addDevice(const std::string& path, uint16_t info = 0) {
    Node& node = addFile(path);
    node.device = true;
    node.info = info;
    return node;
  }

  void addDirectory(const std::string& path) { directories_.push_back(fold(path)); }

  /// Adds a drive (or sets the current directory of one), given without the
  /// leading '\'. A drive whose directory is std::nullopt exists, but its
  /// current directory cannot be read.
  void addDrive(char letter, std::optional<std::string> directory = std::string()) {
    drives_[driveNumber(letter)] = std::move(directory);
  }
  void setCurrentDrive(char letter) { current_ = static_cast<uint8_t>(driveNumber(letter) - 1); }

  /// Makes a handle (kStdIn, kStdOut) stand for what a path holds, as when
  /// a standard stream is redirected. The path must have been added.
  void attach(uint16_t handle, const std::string& path) {
    handles_[handle] = Open{fold(path), &nodes_.at(fold(path))};
  }

  /// Whether requests are recorded; a long run that looks at none of them
  /// (a benchmark, a fuzz target) turns this off.
  void setRecording(bool on) { recording_ = on; }

  /// Makes a call of this kind fail with the fault, after `after` calls of
  /// the same kind (whatever their outcome) have been let through.
  void failCall(Call call, DosFault fault, int after = 0) { armed_.push_back({call, after, fault}); }

  static DosFault plain(uint16_t error, uint16_t extended) {
    DosFault fault;
    fault.error = error;
    fault.extended = extended;
    return fault;
  }

  static DosFault critical(int code, bool onDisk, uint16_t extended = 0) {
    DosFault fault;
    fault.error = doserr::kGeneralFailure;
    fault.extended = extended ? extended : static_cast<uint16_t>(19 + code);
    fault.critical = code;
    fault.criticalOnDisk = onDisk;
    return fault;
  }

  // --- Looking at the outcome -----------------------------------------------

  bool exists(const std::string& path) const { return nodes_.count(fold(path)) != 0; }
  const Node& node(const std::string& path) const { return nodes_.at(fold(path)); }
  std::string contents(const std::string& path) const { return node(path).data; }
  size_t openHandles() const { return handles_.size(); }
  /// The position of a handle open on a path (the highest, if several).
  size_t position(const std::string& path) const {
    const Open* found = nullptr;
    for (const auto& [handle, open] : handles_)
      if (open.path == fold(path)) found = &open;
    return found ? found->position : throw std::out_of_range("no handle open on " + path);
  }
  int resets() const { return resets_; }
  const std::vector<Request>& requests() const { return requests_; }

  /// The sizes of the writes made to handles on a path, in order.
  std::vector<uint16_t> writeSizes(const std::string& path) const {
    std::vector<uint16_t> sizes;
    for (const Request& r : requests_)
      if (r.call == Call::kWrite && r.path == fold(path))
        sizes.push_back(r.size);
    return sizes;
  }

  size_t count(Call call) const {
    return static_cast<size_t>(
        std::count_if(requests_.begin(), requests_.end(), [call](const Request& r) { return r.call == call; }));
  }

  // --- Dos ------------------------------------------------------------------

  uint16_t open(const std::string& path, OpenAccess, uint16_t* handle) override {
    log(Call::kOpen, 0, path, 0);
    if (auto fault = armedFault(Call::kOpen)) return fail(*fault);
    const std::string key = fold(path);
    if (!nodes_.count(key)) return fail(plain(directoryExists(key) ? doserr::kFileNotFound : doserr::kPathNotFound,
                                              directoryExists(key) ? 2 : 3));
    *handle = newHandle(key);
    if (recording_) requests_.back().handle = *handle;
    return doserr::kNone;
  }

  uint16_t create(const std::string& path, uint16_t* handle) override {
    log(Call::kCreate, 0, path, 0);
    if (auto fault = armedFault(Call::kCreate)) return fail(*fault);
    const std::string key = fold(path);
    if (!directoryExists(key)) return fail(plain(doserr::kPathNotFound, 3));
    Node& node = nodes_[key];
    if (!node.device) node.data.clear();
    *handle = newHandle(key);
    if (recording_) requests_.back().handle = *handle;
    return doserr::kNone;
  }

  uint16_t close(uint16_t handle) override {
    log(Call::kClose, handle, "", 0);
    if (!handles_.count(handle)) return fail(plain(doserr::kInvalidHandle, 6));
    handles_.erase(handle);  // the handle is gone whatever the outcome
    if (auto fault = armedFault(Call::kClose)) return fail(*fault);
    return doserr::kNone;
  }

  uint16_t duplicate(uint16_t handle, uint16_t* copy) override {
    const Open* open = find(handle);
    if (!open) return fail(plain(doserr::kInvalidHandle, 6));
    // The copy starts at the same position, and then keeps one of its own.
    const Open original = *open;
    *copy = newHandle(original.path);
    handles_[*copy] = original;
    return doserr::kNone;
  }

  uint16_t read(uint16_t handle, uint8_t* buffer, uint16_t size, uint16_t* got) override {
    *got = 0;
    log(Call::kRead, handle, "", size);
    if (auto fault = armedFault(Call::kRead)) return fail(*fault);
    Open* open = find(handle);
    if (!open) return fail(plain(doserr::kInvalidHandle, 6));
    const Node& node = *open->node;
    const std::string& data = node.data;
    if (open->position < data.size()) {
      const size_t n = std::min<size_t>({size, node.readLimit, data.size() - open->position});
      std::copy_n(data.begin() + static_cast<long>(open->position), n, buffer);
      open->position += n;
      *got = static_cast<uint16_t>(n);
    }
    return doserr::kNone;
  }

  uint16_t write(uint16_t handle, const uint8_t* buffer, uint16_t size, uint16_t* written) override {
    *written = 0;
    log(Call::kWrite, handle, "", size);
    if (auto fault = armedFault(Call::kWrite)) return fail(*fault);
    Open* open = find(handle);
    if (!open) return fail(plain(doserr::kInvalidHandle, 6));
    Node& node = *open->node;
    if (size == 0) {
      if (!node.device) node.data.resize(std::min(node.data.size(), open->position));
      return doserr::kNone;
    }
    size_t n = size > node.shortBy ? size - node.shortBy : 0;
    if (!node.device) {
      const size_t room = open->position < node.capacity ? node.capacity - open->position : 0;
      n = std::min(n, room);
      if (node.data.size() < open->position + n) node.data.resize(open->position + n);
      std::copy_n(buffer, n, node.data.begin() + static_cast<long>(open->position));
      open->position += n;
    } else {
      node.data.append(reinterpret_cast<const char*>(buffer), n);
    }
    *written = static_cast<uint16_t>(n);
    return doserr::kNone;
  }

  uint16_t seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t* position) override {
    *position = 0;
    log(Call::kSeek, handle, "", 0);
    if (auto fault = armedFault(Call::kSeek)) return fail(*fault);
    Open* open = find(handle);
    if (!open) return fail(plain(doserr::kInvalidHandle, 6));
    const size_t base = whence == seekfrom::kStart     ? 0
                        : whence == seekfrom::kCurrent ? open->position
                                                       : open->node->data.size();
    open->position = static_cast<size_t>(static_cast<int64_t>(base) + offset);
    *position = static_cast<uint32_t>(open->position);
    return doserr::kNone;
  }

  uint16_t deviceInfo(uint16_t handle, uint16_t* info) override {
    *info = 0;
    log(Call::kDeviceInfo, handle, "", 0);
    if (auto fault = armedFault(Call::kDeviceInfo)) return fail(*fault);
    Open* open = find(handle);
    if (!open) return fail(plain(doserr::kInvalidHandle, 6));
    const Node& node = *open->node;
    if (node.device) *info = devinfo::kIsDevice | node.info | (open->raw ? devinfo::kRaw : 0);
    return doserr::kNone;
  }

  uint16_t setRawMode(uint16_t handle) override {
    log(Call::kSetRawMode, handle, "", 0);
    if (auto fault = armedFault(Call::kSetRawMode)) return fail(*fault);
    Open* open = find(handle);
    if (!open) return fail(plain(doserr::kInvalidHandle, 6));
    open->raw = true;
    return doserr::kNone;
  }

  uint16_t isRemote(uint16_t handle, bool* remote) override {
    *remote = false;
    return find(handle) ? doserr::kNone : fail(plain(doserr::kInvalidHandle, 6));
  }

  DosFault lastFault() override { return fault_; }
  void resetDisks() override { ++resets_; }
  uint8_t currentDrive() override { return current_; }
  uint16_t diskFreeSpace(uint8_t drive) override {
    return drives_.count(drive ? drive : current_ + 1) ? doserr::kNone : fail(plain(doserr::kInvalidDrive, 15));
  }
  uint16_t currentDirectory(uint8_t drive, std::string* directory) override {
    directory->clear();
    auto it = drives_.find(drive ? drive : current_ + 1);
    if (it == drives_.end()) return fail(plain(doserr::kInvalidDrive, 15));
    if (!it->second) return fail(plain(doserr::kInvalidDrive, 15));
    *directory = *it->second;
    return doserr::kNone;
  }

 private:
  struct Open {
    std::string path;
    Node* node;  // nodes are never removed, so this stays valid
    size_t position = 0;
    bool raw = false;
  };
  struct Armed {
    Call call;
    int after;
    DosFault fault;
  };

  static std::string fold(std::string path) {
    for (char& c : path) {
      c = ascii::toUpper(c);
      if (c == '/') c = '\\';
    }
    return path;
  }

  static uint8_t driveNumber(char letter) {
    return static_cast<uint8_t>(ascii::toUpper(letter) - 'A' + 1);
  }

  bool directoryExists(const std::string& key) const {
    const size_t cut = key.rfind('\\');
    const std::string dir = cut == std::string::npos ? "" : key.substr(0, cut);
    if (dir.empty()) return true;
    if (dir.size() == 2 && dir[1] == ':' && drives_.count(driveNumber(dir[0]))) return true;
    return std::find(directories_.begin(), directories_.end(), dir) != directories_.end();
  }

  uint16_t newHandle(const std::string& key) {
    uint16_t handle = 5;  // 0 to 4 are the standard handles
    while (handles_.count(handle)) ++handle;
    handles_[handle] = Open{key, &nodes_[key]};
    return handle;
  }

  Open* find(uint16_t handle) {
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
  }
  const Open* find(uint16_t handle) const {
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
  }

  void log(Call call, uint16_t handle, const std::string& path, uint16_t size) {
    if (!recording_) return;
    const Open* open = find(handle);
    requests_.push_back({call, handle, open ? open->path : path, size});
  }

  std::optional<DosFault> armedFault(Call call) {
    for (auto it = armed_.begin(); it != armed_.end(); ++it) {
      if (it->call != call) continue;
      if (it->after > 0) {
        --it->after;
        return std::nullopt;
      }
      const DosFault fault = it->fault;
      armed_.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  uint16_t fail(const DosFault& fault) {
    fault_ = fault;
    return fault.error;
  }

  std::map<std::string, Node> nodes_;
  std::vector<std::string> directories_;
  std::map<uint16_t, Open> handles_;
  std::vector<Armed> armed_;
  std::vector<Request> requests_;
  std::map<uint8_t, std::optional<std::string>> drives_{{3, std::string()}};  // by number, 1 for A
  uint8_t current_ = 2;                                                       // 0 for A
  bool recording_ = true;
  DosFault fault_;
  int resets_ = 0;
};

}  // namespace zolf::host
