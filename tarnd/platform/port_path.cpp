#include "tarnd/platform/port_path.h"

#include "common/platform/receiver_link.h"

namespace tarn::daemon {

std::string portPath(const std::string& port) {
  if (port == "COM1") return platform::portDevicePath(1);
  if (port == "COM2") return platform::portDevicePath(2);
  return port;
}

}  // namespace tarn::daemon
