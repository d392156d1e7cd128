#include "posix/dos/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "posix/device_restores.h"
#include "posix/retry_interrupted.h"

namespace zolf::host {
namespace {

struct Speed {
  uint32_t bitsPerSecond;
  speed_t code;
};

constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

struct Parity {
  char letter;
  tcflag_t bits;  // of PARENB | PARODD | CMSPAR
};

constexpr tcflag_t kParityBits = PARENB | PARODD | CMSPAR;
constexpr Parity kParities[] = {
    {'N', 0},
    {'E', PARENB},
    {'O', PARENB | PARODD},
    {'M', PARENB | PARODD | CMSPAR},  // stuck parity: always 1
    {'S', PARENB | CMSPAR},           // stuck parity: always 0
};

struct DataBits {
  uint8_t count;
  tcflag_t size;
};

constexpr DataBits kDataBits[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

// The first and last device majors of pseudo-terminal slaves on Linux.
constexpr unsigned kPtySlaveMajors[] = {136, 143};

// Only the master side of a pseudo-terminal tells its number.
bool isPseudoTerminalMaster(int fd) {
  unsigned number = 0;
  return ::ioctl(fd, TIOCGPTN, &number) == 0;
}

// A pseudo-terminal carries whole bytes: its driver keeps 8 data bits and no
// parity whatever is asked, and neither means anything on it.
bool isPseudoTerminal(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= kPtySlaveMajors[0] && m <= kPtySlaveMajors[1];
}

// Sets the line and reads it back: tcsetattr succeeds when any part took.
bool setAndCheck(int fd, const termios& wanted) {
  if (::tcsetattr(fd, TCSANOW, &wanted) != 0) return false;
  termios now;
  if (::tcgetattr(fd, &now) != 0) return false;
  tcflag_t line = CSIZE | CSTOPB | kParityBits | CREAD | CLOCAL;
  if (isPseudoTerminal(fd)) line &= ~(CSIZE | PARENB);
  return (now.c_cflag & line) == (wanted.c_cflag & line) && cfgetospeed(&now) == cfgetospeed(&wanted) &&
         cfgetispeed(&now) == cfgetispeed(&wanted);
}

}  // namespace

int openSerialLine(const std::string& hostPath, int accessFlags) {
  const int fd = ::open(hostPath.c_str(), accessFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Only a terminal device is a serial line: anything else (a regular file,
  // a pipe) would take the bytes without any of a line's settings, and the
  // master side of a pseudo-terminal (a new one for each open of /dev/ptmx,
  // with no one on its other side) would take them for nobody.
  if (!::isatty(fd) || isPseudoTerminalMaster(fd)) {
    ::close(fd);
    errno = ENOTTY;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool makeLineRaw(int fd, termios* saved) {
  if (!::isatty(fd) || ::tcgetattr(fd, saved) != 0) return false;
  termios raw = *saved;
  ::cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Kept for the restore before it is changed, so that no moment leaves it
  // raw without a way back; a line that cannot be kept is left as it is.
  if (!keepLineForRestore(fd, *saved)) return false;
  if (!setAndCheck(fd, raw)) {
    forgetLineForRestore(fd);
    ::tcsetattr(fd, TCSANOW, saved);
    return false;
  }
  return true;
}

bool lineSettingsInto(termios* line, const SerialSettings& settings) {
  termios& t = *line;
  if (settings.speed != 0) {
    const Speed* speed = nullptr;
    for (const Speed& s : kSpeeds)
      if (s.bitsPerSecond == settings.speed) speed = &s;
    if (!speed || ::cfsetospeed(&t, speed->code) != 0 || ::cfsetispeed(&t, speed->code) != 0) return false;
  }
  if (settings.parity != 0) {
    const Parity* parity = nullptr;
    for (const Parity& p : kParities)
      if (p.letter == settings.parity) parity = &p;
    if (!parity) return false;
    t.c_cflag = (t.c_cflag & ~kParityBits) | parity->bits;
  }
  if (settings.dataBits != 0) {
    const DataBits* data = nullptr;
    for (const DataBits& d : kDataBits)
      if (d.count == settings.dataBits) data = &d;
    if (!data) return false;
    t.c_cflag = (t.c_cflag & ~CSIZE) | data->size;
  }
  if (settings.stopBits == 1) t.c_cflag &= ~CSTOPB;
  else if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
  else if (settings.stopBits != 0) return false;
  return true;
}

bool applyLineSettings(int fd, const SerialSettings& settings) {
  termios t;
  if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) return false;
  return lineSettingsInto(&t, settings) && setAndCheck(fd, t);
}

void restoreLine(int fd, const termios& saved) {
  forgetLineForRestore(fd);
  ::tcsetattr(fd, TCSANOW, &saved);
}

long readSerialLine(RunLoop& loop, int fd, uint8_t* buffer, size_t size) {
  const ssize_t n = retryInterrupted(loop, [&] { return ::read(fd, buffer, size); });
  if (n < 0 && errno == EIO) return 0;  // the other side of a pseudo-terminal closed
  return n;
}

}  // namespace zolf::host
