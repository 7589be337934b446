// The serial link to the receiver: the port a port string names, its receive buffer, and
// command-line framing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/non_copyable.h"
#include "common/platform/serial.h"
#include "common/port_spec.h"
#include "common/receive_buffer.h"

namespace tarn::platform {

// Where COMn lives: the entry "COMn" in the working directory when there is one (a link to a USB
// adapter or to the simulator), else the machine's n-th serial port.
std::string portDevicePath(int port);

class ReceiverLink : NonCopyable {
 public:
  ReceiverLink() = default;
  ~ReceiverLink() { close(); }

  void open(std::string_view portSpec);
  // The text and one carriage return, nothing else. While the port takes no more, waits through
  // awaitRoom, which may end the program.
  void sendLine(std::string_view text);
  // The same, but only when the port takes the whole line at once; false (nothing sent) when it
  // would have to wait. For the last command of a program that is ending.
  bool sendLineIfRoom(std::string_view text);
  // Bytes held, 0 ... 512; also at least 1 while a mark is set, so the reader meets it.
  std::size_t bytesWaiting();
  // Ends the program on a set mark: "Device I/O error" first, then
  // "Communication-buffer overflow".
  unsigned char readByte();
  void close();

  bool isOpen() const { return port_.fd >= 0; }
  // Usable for a last command: open and no line error seen.
  bool usable() const { return isOpen() && !lost_; }
  int fd() const { return port_.fd; }

  // Called with the port's descriptor whenever it takes no more bytes; returns when it may take
  // some again. The programs also listen for ESC and the termination signals here, so that a far
  // end that stops reading cannot hold them; left empty, it waits for the port alone.
  std::function<void(int fd)> awaitRoom;

 private:
  void refill();
  bool write(std::string_view bytes, bool mayWait);

  SerialPort port_;
  int baud_ = 300;
  ReceiveBuffer buffer_;
  // The line has gone (hang-up or failed write): nothing more is read from or sent to it.
  bool lost_ = false;
};

}  // namespace tarn::platform
