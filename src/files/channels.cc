// The channels of the text files: the table of channels 1 to 255, opening a
// typed name on a disk file or a named device, and closing, with what each
// failed open or close raises.
#include "files/files.h"

#include "files/devices.h"
#include "files/dos_errors.h"
#include "files/name_rules.h"
#include "host/ascii.h"
#include "runtime/run_error.h"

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

}  // namespace

Files::Files(host::Dos& dos, StringStore& store, TextConsole& console, host::SerialPortMaker serialPorts)
    : dos_(dos),
      store_(store),
      console_(console),
      serialPorts_(std::move(serialPorts)),
      lineRoom_(std::make_unique_for_overwrite<uint8_t[]>(kLongestLine + kLinePiece)) {}

Files::~Files() = default;

bool Files::deviceInUse(DeviceKind kind) const {
  for (const auto& c : channels_)
    if (c && c->kind == kind) return true;
  return false;
}

void Files::openChannel(std::string_view typedName, int number, int recordLength, uint16_t modeWord) {
  // A copy: making the record may move the texts of the store.
  const std::string owned(typedName);
  const std::string_view name = owned;
  if (number >= 256) raiseRunError(err::kBadFileNameOrNumber);
  // Access and sharing codes are always 0 here, and DOS is 3 or later.
  if (name.empty()) raiseRunError(err::kBadFileNameOrNumber);

  auto c = std::make_unique<Channel>();
  c->mode = static_cast<uint8_t>(modeWord & 0xFF);
  const DeviceOps* device = nullptr;
  std::string_view options;
  if (name.size() >= 5 && name[4] == ':') device = findDevice(name.substr(0, 4));
  if (device) {
    options = name.substr(5);
  } else {
    const FullPath path = buildFullPath(name, dos_);
    if (path.wildcard) raiseRunError(err::kBadFileName);
    c->path = path.dos;
    c->hostPath = path.typed;
  }
  if (number <= 0) raiseRunError(err::kBadFileNameOrNumber);
  if (isOpen(number)) raiseRunError(err::kFileAlreadyOpen);
  if (recordLength != -1 && recordLength <= 0) raiseRunError(err::kIllegalFunctionCall);
  c->number = static_cast<uint8_t>(number);

  if (!device) {
    openDiskFile(*c, recordLength);
  } else {
    c->kind = device->kind;
    if (device->kind != DeviceKind::kPipe && (device->modes & c->mode) == 0) raiseRunError(err::kBadFileMode);
    c->width = device->width;
    if (device->kind == DeviceKind::kScrn) c->width = static_cast<uint8_t>(console_.width());
    c->bufferSize = recordLength == -1 ? 1 : static_cast<uint16_t>(recordLength);
    c->block = store_.allocateFileBlock(roundEven(kRecordFields + c->bufferSize));
    c->buffer = store_.at(c->block);
    try {
      device->open(*this, *c, options);
    } catch (const RunError&) {
      store_.releaseFileBlock(c->block);
      throw;
    }
  }
  channels_[number] = std::move(c);
}

void Files::openDiskFile(Channel& c, int recordLength) {
  c.kind = DeviceKind::kDiskFile;
  c.width = 255;
  if (recordLength != -1)
    c.bufferSize = static_cast<uint16_t>(recordLength);
  else
    c.bufferSize = c.mode == mode::kRandom ? 128 : c.mode == mode::kBinary ? 1 : 512;

  // The same file twice.
  for (const auto& other : channels_) {
    if (!other || other->kind != DeviceKind::kDiskFile || other->path != c.path) continue;
    if (c.writing() || other->writing()) raiseRunError(err::kFileAlreadyOpen);
  }

  // The record's room is taken before anything is opened or created, so that
  // a store without room leaves nothing made.
  c.block = store_.allocateFileBlock(roundEven(kRecordFields + c.bufferSize + c.path.size()));
  c.buffer = store_.at(c.block);
  try {
    const host::OpenAccess access = c.mode == mode::kInput    ? host::OpenAccess::kRead
                                    : c.mode == mode::kOutput ? host::OpenAccess::kWrite
                                                              : host::OpenAccess::kReadWrite;
    c.handle = openOrCreate(c, access);
    c.handleOpen = true;
    uint16_t info = 0;
    if (dos_.deviceInfo(c.handle, &info) == host::doserr::kNone && (info & host::devinfo::kIsDevice)) {
      c.charDevice = true;
      c.consoleIn = info & host::devinfo::kConsoleIn;
      c.consoleOut = info & host::devinfo::kConsoleOut;
      if (dos_.setRawMode(c.handle) != host::doserr::kNone) raiseForFault(dos_.lastFault(), err::kDeviceIoError, &dos_);
      if (c.mode == mode::kInput || c.mode == mode::kOutput || c.mode == mode::kAppend) c.bufferSize = 1;
      if (c.mode == mode::kAppend) c.mode = mode::kOutput;
    }
    if (!c.charDevice && c.mode == mode::kOutput) c.truncatePending = true;
    c.plainFile = !c.charDevice && c.mode != mode::kBinary;
    if (!c.charDevice && c.mode == mode::kAppend) {
      // Writing starts at the first Ctrl-Z of the last 128 bytes, or at the end.
      uint32_t end = 0;
      dos_.seek(c.handle, 2, 0, &end);
      const uint32_t from = end > 128 ? end - 128 : 0;
      uint32_t at = 0;
      dos_.seek(c.handle, 0, static_cast<int32_t>(from), &at);
      // Read into a tail buffer of its own: the channel's buffer may be
      // shorter than 128 bytes when a record length was given.
      uint8_t tail[128];
      uint16_t got = 0;
      dos_.read(c.handle, tail, static_cast<uint16_t>(end - from), &got);
      uint32_t target = end;
      for (uint16_t i = 0; i < got && i < sizeof tail; ++i)
        if (tail[i] == ascii::kCtrlZ) {
          target = from + i;
          break;
        }
      dos_.seek(c.handle, 0, static_cast<int32_t>(target), &at);
    }
  } catch (const RunError&) {
    if (c.handleOpen) dos_.close(c.handle);
    store_.releaseFileBlock(c.block);
    throw;
  }
}

uint16_t Files::openOrCreate(Channel& c, host::OpenAccess access) {
  const bool input = c.mode == mode::kInput;
  uint16_t handle = 0;
  if (dos_.open(c.hostPath, access, &handle) == host::doserr::kNone) return handle;
  host::DosFault fault = dos_.lastFault();
  if (fault.critical != host::criterr::kNone) raiseRunError(criticalErrorCode(fault, &dos_));
  const uint16_t code = openFailure(fault, input);
  if (code != kCreate) raiseRunError(code);

  if (dos_.create(c.hostPath, &handle) != host::doserr::kNone) {
    fault = dos_.lastFault();
    if (fault.critical != host::criterr::kNone) raiseRunError(criticalErrorCode(fault, &dos_));
    if (fault.error == host::doserr::kAccessDenied)
      raiseRunError(fault.extended == host::exterr::kNoDirectoryEntry ? err::kTooManyFiles : err::kPathFileAccessError);
    // A directory of the path that is missing when the file is made (a
    // dangling link, a name under a directory that went away) is a path
    // not found, not a lack of files.
    if (fault.error == host::doserr::kPathNotFound) raiseRunError(err::kPathNotFound);
    raiseRunError(fault.error == host::doserr::kFileNotFound ? err::kFileNotFound : err::kTooManyFiles);
  }
  dos_.close(handle);
  if (dos_.open(c.hostPath, access, &handle) == host::doserr::kNone) return handle;
  fault = dos_.lastFault();
  if (fault.critical != host::criterr::kNone) raiseRunError(criticalErrorCode(fault, &dos_));
  if (fault.error == host::doserr::kFileNotFound) raiseRunError(err::kFileNotFound);
  if (fault.error == host::doserr::kAccessDenied) raiseRunError(accessDeniedCode(fault));
  raiseRunError(err::kTooManyFiles);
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
    ops(c).close(*this, c);
    if (c.handleOpen) {
      c.handleOpen = false;
      if (dos_.close(c.handle) != host::doserr::kNone) {
        const host::DosFault fault = dos_.lastFault();
        const uint16_t code = c.charDevice ? err::kDeviceIoError : accessDeniedCode(fault);
        raiseForFault(fault, code, &dos_);
      }
    }
  } catch (const RunError&) {
    // A channel whose closing fails is gone all the same.
    if (isOpen(number)) release(*channels_[number]);
    throw;
  }
  if (isOpen(number)) release(*channels_[number]);
}

void Files::closeAllChannels() {
  for (int number = 1; number < 256; ++number)
    if (isOpen(number)) closeChannel(number);
}

void Files::abandonStatement() {
  inputChannel_ = 0;
  outputChannel_ = 0;
}

}  // namespace zolf::files
