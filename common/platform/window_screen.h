// tarnview's 640 x 480 screen in an SDL2 window, scaled by the largest whole factor that fits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/non_copyable.h"

namespace tarn::platform {

// Where the 640 x 480 surface is drawn in an output of width x height: scaled by the largest
// whole factor that fits, centred; in an output smaller than the surface, scaled down to fit with
// its aspect kept.
struct SurfacePlace {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
SurfacePlace placeSurface(int width, int height);

class WindowScreen : NonCopyable {
 public:
  WindowScreen() = default;
  ~WindowScreen() { close(); }

  // Opens the window; with no display to show it on, fails through fatalError with
  // "Illegal function call", as a screen mode the display cannot provide.
  void open(const std::string& title);
  // Shows the surface when it changed, at most once per display frame; nowNs on the monotonic
  // clock. Returns when a deferred frame is due.
  std::optional<std::int64_t> present(const Display& display, std::int64_t nowNs);
  // Shows the surface at once, whatever the frame pacing says (for a report the user must see).
  void presentNow(const Display& display);
  // Takes the window's events: keys as readKey texts appended to keys, the close button as ESC.
  // A lost connection to the display (the X server ended) fails through fatalError with
  // "Device I/O error"; the window is then gone and the report goes to the terminal.
  void takeEvents(std::vector<std::string>& keys);
  // The descriptor that turns readable when the window has events, or -1.
  int eventFd() const { return eventFd_; }
  void beep();
  void close();
  bool isOpen() const { return window_ != nullptr; }
  // Writes, on the restored terminal, why open refused the window, if it did.
  void sayWhyRefused();

  // What the window shows, read back from its renderer, as red, green, blue bytes per pixel of
  // the 640 x 480 surface (the top-left pixel of each scaled block).
  std::vector<std::uint8_t> readBack() const;

 private:
  void draw();
  void forgetLostDisplay();

  void* window_ = nullptr;    // SDL_Window*
  void* renderer_ = nullptr;  // SDL_Renderer*
  void* texture_ = nullptr;   // SDL_Texture*
  void* x11Display_ = nullptr;
  int eventFd_ = -1;
  // Set from Xlib's handler when the display connection broke; no SDL call is made after it.
  bool displayLost_ = false;
  std::uint64_t shownRevision_ = ~std::uint64_t{0};
  std::int64_t lastFrameNs_ = 0;
  std::vector<std::uint32_t> argb_;
  std::string refusal_;
};

}  // namespace tarn::platform
