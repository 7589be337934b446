// The strip charts: one pixel column per poll cycle, wrapping at the right edge over the old sweep.
#pragma once

namespace tarn {

struct Monitor;

void plotEfcColumn(Monitor& monitor);
void plotPpsColumn(Monitor& monitor);
void plotTrackedBar(Monitor& monitor);
void plotHoldoverMark(Monitor& monitor);
void plotVisibleBar(Monitor& monitor);

}  // namespace tarn
