// A --listen address as the system reads it: the host must be one that inet_pton takes (a dotted
// quad, or an IPv6 address in brackets), or "*".
#pragma once

#include <optional>
#include <string_view>

#include "tarnd/web/query.h"

namespace tarn::daemon::web {

std::optional<ListenAddress> listenAddress(std::string_view text);

}  // namespace tarn::daemon::web
