// The fixed drawings of tarnview's screen: the chart frame with its scale labels, and the
// information panel under the charts.
#pragma once

namespace tarn {

struct Monitor;

// The outline, the dividing line, the grey 1PPS zero line and the labels; then the panel.
void drawChartFrame(Monitor& monitor);
// Rows 23 to 29, unless the debug rows take them; leaves bright white as the colour.
void drawInfoPanel(Monitor& monitor);

}  // namespace tarn
