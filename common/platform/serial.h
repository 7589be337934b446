// The serial port as the operating system offers it: termios, modem lines, exclusive use, and the
// error counters of the driver.
#pragma once

#include <termios.h>

#include <sys/types.h>
#include <cstddef>
#include <string>

namespace tarn::platform {

enum class SerialOpen { ok, unavailable, denied };

struct SerialPort {
  int fd = -1;
  termios original{};
  bool hasModemLines = false;
  bool hasErrorCounters = false;
  // Framing errors, overruns and breaks seen by the driver when last looked at.
  long errorCount = 0;
};

// Opens path raw at baud (bits per second), 7 data bits, odd parity, 1 stop bit, no handshake,
// DTR raised and RTS dropped, locked for exclusive use, with pending input discarded.
SerialOpen openSerial(const std::string& path, int baud, SerialPort& port);

enum class SerialRead { data, empty, hungUp };
// Reads without waiting; n is set to the bytes read.
SerialRead readSerial(SerialPort& port, unsigned char* into, std::size_t capacity, std::size_t& n);

// Blocks until the port has input or has hung up.
void awaitReadable(SerialPort& port);

// True when the driver counted a framing error, an overrun or a break since the last call.
bool lineErrorsSince(SerialPort& port);

// Writes every byte, waiting for room; false when the line has gone.
bool writeSerial(SerialPort& port, const char* data, std::size_t size);

// Drains the transmitter, pauses briefly, drops DTR and RTS, restores the settings found and
// releases the port.
void closeSerial(SerialPort& port);

}  // namespace tarn::platform
