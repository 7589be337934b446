// The simulated receiver's sky: one constellation of GPS satellites that rise and set as the
// simulated time goes on, seen from the antenna position the status screen reports.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::sim {

struct SkySatellite {
  int prn = 0;
  double elevation = 0;  // degrees above the horizon
  double azimuth = 0;    // degrees east of north, 0 <= azimuth < 360
  int signal = 0;        // signal strength as the status screen shows it
};

// The elevation mask of the status screen: satellites below it are not tracked.
inline constexpr double kElevationMask = 10;
// A six-channel GPS engine.
inline constexpr int kChannels = 6;

class Sky {
 public:
  // The seed chooses the PRNs and where the constellation stands at simulated second 0.
  explicit Sky(std::uint64_t seed);

  // Every satellite above the horizon at that simulated second, highest first.
  std::vector<SkySatellite> visible(double simSeconds) const;

 private:
  struct Orbit {
    int prn;
    double node;     // right ascension of the ascending node, radians
    double anomaly;  // argument of latitude at simulated second 0, radians
  };
  std::vector<Orbit> orbits_;
  double earthAngle_ = 0;  // Earth's rotation at simulated second 0, radians
};

// Of the visible satellites (highest first), those a receiver that has been acquiring for
// acquiringSeconds tracks: above the mask, at most six, one more every 15 seconds at first.
std::vector<SkySatellite> trackedOf(const std::vector<SkySatellite>& visible,
                                    double acquiringSeconds);

}  // namespace tarn::sim
