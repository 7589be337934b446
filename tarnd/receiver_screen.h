// The receiver's status screen read leniently: the tracked-satellite table, the position and the
// health lines. The screen's layout differs between units and firmware: whatever does not read is
// counted and stays in the text, never an error.
#pragma once

#include <string_view>

#include "tarnd/sample.h"

namespace tarn::daemon {

StatusScreen parseStatusScreen(std::string_view text);

}  // namespace tarn::daemon
