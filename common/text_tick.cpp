#include "common/text_tick.h"

#include "common/commands.h"

namespace tarn {

void textTick(bool& firstTick, Display& display, const LineSender& send, std::string_view query) {
  if (firstTick) display.clearScreen();
  firstTick = false;
  send(commands::text::clearStatus);
  send(commands::text::activityLedOff);
  send(query);
  send(commands::text::activityLedOn);
}

}  // namespace tarn
