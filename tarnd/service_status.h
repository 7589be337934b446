// The one-line summary the service manager shows: "locked, 6 sats, TI +3.2 ns".
#pragma once

#include <string>

#include "tarnd/sample.h"

namespace tarn::daemon {

std::string statusLine(const std::string& name, const Sample& s);

}  // namespace tarn::daemon
