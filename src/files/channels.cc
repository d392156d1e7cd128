// The channels of the text files: the table of channels 1 to 255, opening a
// typed name on a disk file, a DOS device or a named device, and closing,
// with what each failed open or close raises.
#include "files/files.h"

#include <algorithm>

#include "files/devices.h"
#include "files/dos_errors.h"
#include "files/name_rules.h"
#include "ports/ascii.h"
#include "shared/run_error.h"

namespace zolf::files {
namespace {

// What a failed first open raises, by DOS error, for input and for the other
// modes (a missing file is created for those).
struct OpenFailure {
  uint16_t dosError;
  uint16_t input;
  uint16_t output;
};
constexpr uint16_t kCreate = 0;  // not an error: create the file
constexpr uint16_t kByExtendedError = 1;
constexpr OpenFailure kOpenFailures[] = {
    {host::doserr::kFileNotFound, err::kFileNotFound, kCreate},
    {host::doserr::kPathNotFound, err::kPathNotFound, err::kPathNotFound},
    {host::doserr::kTooManyOpenFiles, err::kTooManyFiles, err::kTooManyFiles},
    {host::doserr::kAccessDenied, kByExtendedError, kByExtendedError},
};
constexpr OpenFailure kOtherOpenFailure = {0, err::kFileNotFound, err::kTooManyFiles};

uint16_t openFailure(const host::DosFault& fault, bool input) {
  OpenFailure row = kOtherOpenFailure;
  for (const OpenFailure& r : kOpenFailures)
    if (r.dosError == fault.error) row = r;
  const uint16_t code = input ? row.input : row.output;
  return code == kByExtendedError ? accessDeniedCode(fault) : code;
}

uint16_t roundEven(size_t n) { return static_cast<uint16_t>((n + 1) & ~size_t{1}); }

// A channel record's fields beside its buffer and path.
constexpr size_t kRecordFields = 32;

constexpr uint16_t kDiskBuffer = 512;
constexpr uint16_t kRandomRecord = 128;
constexpr uint16_t kOneByte = 1;  // a binary channel, a device read or written a byte at a time
constexpr int kNoRecordLength = -1;
// The mode is the low byte of the mode word (its high byte holds access and
// sharing codes, always 0 here).
constexpr uint16_t kModeByte = 0x00FF;

// How a typed path is opened in each mode: the buffer size when no record
// length is given, the access asked of DOS, and whether a character device
// then takes its bytes one at a time (its buffer of 1 byte).
struct PathMode {
  uint8_t mode;
  uint16_t bufferSize;
  host::OpenAccess access;
  bool byteAtATimeOnDevice;
};
constexpr PathMode kPathModes[] = {
    {mode::kInput, kDiskBuffer, host::OpenAccess::kRead, true},
    {mode::kOutput, kDiskBuffer, host::OpenAccess::kWrite, true},
    {mode::kRandom, kRandomRecord, host::OpenAccess::kReadWrite, false},
    {mode::kAppend, kDiskBuffer, host::OpenAccess::kReadWrite, true},
    {mode::kBinary, kOneByte, host::OpenAccess::kReadWrite, false},
};
constexpr PathMode kOtherPathMode = {0, kDiskBuffer, host::OpenAccess::kReadWrite, false};

const PathMode& pathMode(uint8_t m) {
  for (const PathMode& row : kPathModes)
    if (row.mode == m) return row;
  return kOtherPathMode;
}

// Appending starts at the first Ctrl-Z among this many last bytes of a file.
constexpr uint32_t kAppendTail = 128;

}  // namespace

Files::Files(host::Dos& dos, StringStore& store, TextConsole& console, host::SerialPorts& serialPorts,
             LineEnds lineEnds)
    : dos_(dos),
      store_(store),
      console_(console),
      serialPorts_(serialPorts),
      lineRoom_(std::make_unique_for_overwrite<uint8_t[]>(kLongestLine + kLinePiece)),
      lfEndsLine_(lineEnds.lfAlone) {}

Files::~Files() = default;

bool Files::deviceInUse(DeviceKind kind) const {
  for (const auto& c : openedChannels())
    if (c && c->kind == kind) return true;
  return false;
}

void Files::openChannel(std::string_view typedName, int number, int recordLength, uint16_t modeWord) {
  // A copy: making the record may move the texts of the store.
  const std::string owned(typedName);
  const std::string_view name = owned;
  if (number > kHighestChannel) raiseRunError(err::kBadFileNameOrNumber);
  // Access and sharing codes are always 0 here, and DOS is 3 or later.
  if (name.empty()) raiseRunError(err::kBadFileNameOrNumber);

  auto c = std::make_unique<Channel>();
  c->mode = static_cast<uint8_t>(modeWord & kModeByte);
  // A named device is four letters and a colon, its option text behind.
  constexpr size_t kDeviceName = 4;
  const DeviceRow* device = nullptr;
  const bool standardStream = name == kStandardStreamName;
  if (name.size() > kDeviceName && name[kDeviceName] == ':') device = findDevice(name.substr(0, kDeviceName));
  if (!device && !standardStream) {
    const FullPath path = buildFullPath(name, dos_);
    if (path.wildcard) raiseRunError(err::kBadFileName);
    c->path = path.dos;
    c->hostPath = path.typed;
  }
  if (number <= 0) raiseRunError(err::kBadFileNameOrNumber);
  if (isOpen(number)) raiseRunError(err::kFileAlreadyOpen);
  if (recordLength != kNoRecordLength && recordLength <= 0) raiseRunError(err::kIllegalFunctionCall);
  c->number = static_cast<uint8_t>(number);

  if (device)
    openDevice(*c, *device, recordLength, name.substr(kDeviceName + 1));
  else if (standardStream)
    openStandardStream(*c, recordLength);
  else
    openDiskFile(*c, recordLength);
  channels_[number] = std::move(c);
  highestOpened_ = std::max(highestOpened_, number);
}

void Files::openDevice(Channel& c, const DeviceRow& device, int recordLength, std::string_view options) {
  c.kind = device.kind;
  if (device.modes != kRefusedAtOpen && (device.modes & c.mode) == 0) raiseRunError(err::kBadFileMode);
  c.width = device.width;
  c.bufferSize = recordLength == kNoRecordLength ? kOneByte : static_cast<uint16_t>(recordLength);
  c.block = store_.allocateFileBlock(roundEven(kRecordFields + c.bufferSize));
  c.buffer = store_.at(c.block);
  try {
    device.driver->open(services(), c, DeviceOpening{options, deviceInUse(device.kind)});
  } catch (const RunError&) {
    store_.releaseFileBlock(c.block);
    throw;
  }
}

void Files::openDiskFile(Channel& c, int recordLength) {
  const PathMode& opened = pathMode(c.mode);
  c.kind = DeviceKind::kDiskFile;
  c.width = deviceRow(DeviceKind::kDiskFile).width;
  c.bufferSize = recordLength != kNoRecordLength ? static_cast<uint16_t>(recordLength) : opened.bufferSize;
  refuseSameFileTwice(c);

  // The record's room is taken before anything is opened or created, so that
  // a store without room leaves nothing made.
  c.block = store_.allocateFileBlock(roundEven(kRecordFields + c.bufferSize + c.path.size()));
  c.buffer = store_.at(c.block);
  try {
    c.handle = openOrCreate(c, opened.access);
    c.handleOpen = true;
    takeCharacterDevice(c);
    if (c.kind == DeviceKind::kDiskFile) {
      // An existing file opened for output keeps its content until the
      // first write-out cuts it.
      c.truncatePending = c.mode == mode::kOutput;
      c.plainFile = c.mode != mode::kBinary;
      if (c.mode == mode::kAppend) seekAppendStart(c);
    }
  } catch (const RunError&) {
    if (c.handleOpen) dos_.close(c.handle);
    store_.releaseFileBlock(c.block);
    throw;
  }
}

void Files::openStandardStream(Channel& c, int recordLength) {
  const PathMode& opened = pathMode(c.mode);
  c.kind = DeviceKind::kDiskFile;
  c.width = deviceRow(DeviceKind::kDiskFile).width;
  c.bufferSize = recordLength != kNoRecordLength ? static_cast<uint16_t>(recordLength) : opened.bufferSize;
  c.block = store_.allocateFileBlock(roundEven(kRecordFields + c.bufferSize));
  c.buffer = store_.at(c.block);
  try {
    const uint16_t stream = c.mode == mode::kInput ? host::kStdIn : host::kStdOut;
    if (dos_.duplicate(stream, &c.handle) != host::doserr::kNone) raiseRunError(err::kTooManyFiles);
    c.handleOpen = true;
    takeCharacterDevice(c);
    // The stream is taken as it was handed over: a file standing there is
    // written from where it stands, and nothing of it is cut.
    if (c.kind == DeviceKind::kDiskFile) c.plainFile = c.mode != mode::kBinary;
  } catch (const RunError&) {
    if (c.handleOpen) dos_.close(c.handle);
    store_.releaseFileBlock(c.block);
    throw;
  }
}

void Files::refuseSameFileTwice(const Channel& c) const {
  // Compared byte for byte as built; a file may be open for input on
  // several channels, but never also for writing.
  for (const auto& other : openedChannels()) {
    if (!other || !openedByPath(other->kind) || other->path != c.path) continue;
    if (c.writing() || other->writing()) raiseRunError(err::kFileAlreadyOpen);
  }
}

void Files::takeCharacterDevice(Channel& c) {
  uint16_t info = 0;
  if (dos_.deviceInfo(c.handle, &info) != host::doserr::kNone || !(info & host::devinfo::kIsDevice)) return;
  c.kind = DeviceKind::kDosDevice;
  c.consoleIn = info & host::devinfo::kConsoleIn;
  c.consoleOut = info & host::devinfo::kConsoleOut;
  if (dos_.setRawMode(c.handle) != host::doserr::kNone) raiseForFault(dos_.lastFault(), err::kDeviceIoError, &dos_);
  if (pathMode(c.mode).byteAtATimeOnDevice) c.bufferSize = kOneByte;
  if (c.mode == mode::kAppend) c.mode = mode::kOutput;
}

void Files::seekAppendStart(Channel& c) {
  uint32_t end = 0;
  dos_.seek(c.handle, host::seekfrom::kEnd, 0, &end);
  const uint32_t from = end > kAppendTail ? end - kAppendTail : 0;
  uint32_t at = 0;
  dos_.seek(c.handle, host::seekfrom::kStart, static_cast<int32_t>(from), &at);
  // Read into a tail buffer of its own: the channel's buffer may be shorter
  // than the tail when a record length was given.
  uint8_t tail[kAppendTail];
  uint16_t got = 0;
  dos_.read(c.handle, tail, static_cast<uint16_t>(end - from), &got);
  uint32_t target = end;
  for (uint16_t i = 0; i < got && i < sizeof tail; ++i)
    if (tail[i] == ascii::kCtrlZ) {
      target = from + i;
      break;
    }
  dos_.seek(c.handle, host::seekfrom::kStart, static_cast<int32_t>(target), &at);
}

namespace {

// The error of a failed call, cut short with it when it was.
[[noreturn]] void raiseFor(const host::DosFault& fault, uint16_t code) { raiseRunError(code, fault.interrupted); }

}  // namespace

uint16_t Files::openOrCreate(Channel& c, host::OpenAccess access) {
  const bool input = c.mode == mode::kInput;
  uint16_t handle = 0;
  if (dos_.open(c.hostPath, access, &handle) == host::doserr::kNone) return handle;
  host::DosFault fault = dos_.lastFault();
  if (fault.critical != host::criterr::kNone) raiseFor(fault, criticalErrorCode(fault, &dos_));
  const uint16_t code = openFailure(fault, input);
  if (code != kCreate) raiseFor(fault, code);

  if (dos_.create(c.hostPath, &handle) != host::doserr::kNone) {
    fault = dos_.lastFault();
    if (fault.critical != host::criterr::kNone) raiseFor(fault, criticalErrorCode(fault, &dos_));
    // A file that another program made and locked meanwhile is locked at
    // the create as at the open.
    if (fault.error == host::doserr::kAccessDenied)
      raiseFor(fault, fault.extended == host::exterr::kNoDirectoryEntry ? err::kTooManyFiles : accessDeniedCode(fault));
    // A directory of the path that is missing when the file is made (a
    // dangling link, a name under a directory that went away) is a path
    // not found, not a lack of files.
    if (fault.error == host::doserr::kPathNotFound) raiseFor(fault, err::kPathNotFound);
    raiseFor(fault, fault.error == host::doserr::kFileNotFound ? err::kFileNotFound : err::kTooManyFiles);
  }
  dos_.close(handle);
  if (dos_.open(c.hostPath, access, &handle) == host::doserr::kNone) return handle;
  fault = dos_.lastFault();
  if (fault.critical != host::criterr::kNone) raiseFor(fault, criticalErrorCode(fault, &dos_));
  if (fault.error == host::doserr::kFileNotFound) raiseFor(fault, err::kFileNotFound);
  if (fault.error == host::doserr::kAccessDenied) raiseFor(fault, accessDeniedCode(fault));
  raiseFor(fault, err::kTooManyFiles);
}

void Files::release(Channel& c) {
  const int number = c.number;
  if (c.handleOpen) {
    c.handleOpen = false;
    dos_.close(c.handle);
  }
  store_.releaseFileBlock(c.block);
  if (inputChannel_ == number) inputChannel_ = 0;
  if (outputChannel_ == number) outputChannel_ = 0;
  channels_[number].reset();
}

void Files::closeChannel(int number) {
  Channel& c = find(number);
  try {
    if (const DeviceDriver* driver = deviceRow(c.kind).driver) {
      driver->close(services(), c);
    } else if (c.writing()) {
      // A DOS device's buffer is written at each line end; it holds bytes
      // here only after a break cut a write short.
      if (c.kind == DeviceKind::kDiskFile || c.position > 0) writeOut(c);
      writeHeld(c);
    }
    closeHandle(c);
  } catch (const RunError&) {
    // A channel whose closing fails is gone all the same.
    if (isOpen(number)) release(*channels_[number]);
    throw;
  }
  if (isOpen(number)) release(*channels_[number]);
}

void Files::closeHandle(Channel& c) {
  if (!c.handleOpen) return;
  c.handleOpen = false;
  if (dos_.close(c.handle) != host::doserr::kNone) {
    const host::DosFault fault = dos_.lastFault();
    raiseForFault(fault, c.characterDevice() ? err::kDeviceIoError : accessDeniedCode(fault), &dos_);
  }
}

void Files::closeAllChannels() {
  // In the order of their numbers; none is open above the highest opened.
  for (int number = 1; number <= highestOpened_; ++number)
    if (isOpen(number)) closeChannel(number);
  highestOpened_ = 0;
}

void Files::abandonStatement() {
  inputChannel_ = 0;
  outputChannel_ = 0;
}

}  // namespace zolf::files
