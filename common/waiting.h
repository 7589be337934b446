// The main loops' one blocking point.
#pragma once

#include "common/keyboard.h"
#include "common/platform/event_wait.h"
#include "common/receiver_link.h"
#include "common/tick_timer.h"

namespace tarn {

// Returns at once when a byte or a key is waiting; otherwise blocks until a byte arrives, a key or
// a termination signal comes, a held ESC times out, or the next tick is due.
void waitForActivity(platform::EventWait& wait, ReceiverLink& link, const Keyboard& keyboard,
                     const TickTimer& timer);

}  // namespace tarn
