#include "tarnd/platform/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace tarn::daemon::web {

std::optional<ListenAddress> listenAddress(std::string_view text) {
  std::optional<ListenAddress> address = parseListen(text);
  if (!address) return std::nullopt;
  if (address->ipv6) {
    in6_addr probe{};
    if (::inet_pton(AF_INET6, address->host.c_str(), &probe) != 1) return std::nullopt;
  } else if (address->host != "*") {
    in_addr probe{};
    if (::inet_pton(AF_INET, address->host.c_str(), &probe) != 1) return std::nullopt;
  }
  return address;
}

}  // namespace tarn::daemon::web
