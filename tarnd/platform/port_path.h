// What a port option names on this machine. The option parser is pure; the working directory
// and the machine's serial ports are looked up here, each time the port is opened or watched, so
// that a COM1 link made after tarnd started is still found.
#pragma once

#include <string>

namespace tarn::daemon {

// The device behind a port option: COM1 and COM2 are the entry of that name in the working
// directory when there is one, else the machine's first or second serial port.
std::string portPath(const std::string& port);

}  // namespace tarn::daemon
