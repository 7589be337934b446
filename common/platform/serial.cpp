#include "common/platform/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace tarn::platform {

namespace {

speed_t speedFor(int baud) {
  switch (baud) {
    case 75:
      return B75;
    case 110:
      return B110;
    case 150:
      return B150;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    default:
      return B19200;
  }
}

bool readErrorCount(int fd, long& count) {
  serial_icounter_struct counters{};
  if (::ioctl(fd, TIOCGICOUNT, &counters) != 0) return false;
  count =
      static_cast<long>(counters.frame) + counters.overrun + counters.brk + counters.buf_overrun;
  return true;
}

SerialOpen fail(SerialPort& port, SerialOpen why) {
  ::close(port.fd);
  port.fd = -1;
  return why;
}

}  // namespace

SerialOpen openSerial(const std::string& path, int baud, SerialPort& port) {
  port = SerialPort{};
  port.fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port.fd < 0) {
    return (errno == EACCES || errno == EPERM || errno == EBUSY) ? SerialOpen::denied
                                                                 : SerialOpen::unavailable;
  }
  if (::tcgetattr(port.fd, &port.original) != 0) return fail(port, SerialOpen::unavailable);
  // flock holds against root too, which TIOCEXCL does not; two programs on one receiver would
  // read each other's replies.
  if (::flock(port.fd, LOCK_EX | LOCK_NB) != 0) return fail(port, SerialOpen::denied);
  ::ioctl(port.fd, TIOCEXCL);

  serial_struct info{};
  if (::ioctl(port.fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN) {
    return fail(port, SerialOpen::unavailable);
  }

  termios raw = port.original;
  ::cfmakeraw(&raw);
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | INPCK | ISTRIP | IXON | IXOFF | IXANY | PARMRK);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
  raw.c_cflag |= CS7 | PARENB | PARODD | CLOCAL | CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::cfsetispeed(&raw, speedFor(baud));
  ::cfsetospeed(&raw, speedFor(baud));
  if (::tcsetattr(port.fd, TCSANOW, &raw) != 0) return fail(port, SerialOpen::unavailable);

  // A pseudo-terminal has no modem lines and answers ENOTTY; a real port gets DTR up, RTS down.
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  port.hasModemLines = ::ioctl(port.fd, TIOCMBIS, &dtr) == 0;
  if (port.hasModemLines) ::ioctl(port.fd, TIOCMBIC, &rts);
  ::tcflush(port.fd, TCIFLUSH);
  port.hasErrorCounters = readErrorCount(port.fd, port.errorCount);
  return SerialOpen::ok;
}

SerialRead readSerial(SerialPort& port, unsigned char* into, std::size_t capacity, std::size_t& n) {
  n = 0;
  for (;;) {
    const ssize_t got = ::read(port.fd, into, capacity);
    if (got > 0) {
      n = static_cast<std::size_t>(got);
      return SerialRead::data;
    }
    // VMIN 1 makes "no data" EAGAIN, so a read of 0 is a hang-up, as is EIO.
    if (got == 0) return SerialRead::hungUp;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return SerialRead::empty;
    return SerialRead::hungUp;
  }
}

void awaitReadable(SerialPort& port) {
  pollfd input{port.fd, POLLIN, 0};
  while (::poll(&input, 1, -1) < 0 && errno == EINTR) {
  }
}

bool lineErrorsSince(SerialPort& port) {
  if (!port.hasErrorCounters) return false;
  long count = 0;
  if (!readErrorCount(port.fd, count)) return false;
  const bool more = count != port.errorCount;
  port.errorCount = count;
  return more;
}

bool writeSerial(SerialPort& port, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(port.fd, data, size);
    if (done > 0) {
      data += done;
      size -= static_cast<std::size_t>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == EAGAIN) {
      pollfd room{port.fd, POLLOUT, 0};
      if (::poll(&room, 1, -1) < 0 && errno != EINTR) return false;
      if ((room.revents & (POLLHUP | POLLERR)) != 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

void closeSerial(SerialPort& port) {
  if (port.fd < 0) return;
  ::tcdrain(port.fd);
  // The receiver's UART may still be taking the last character when the driver reports empty.
  const timespec pause{0, 10'000'000};
  ::nanosleep(&pause, nullptr);
  if (port.hasModemLines) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(port.fd, TIOCMBIC, &lines);
  }
  ::tcsetattr(port.fd, TCSANOW, &port.original);
  ::flock(port.fd, LOCK_UN);
  ::close(port.fd);
  port.fd = -1;
}

}  // namespace tarn::platform
