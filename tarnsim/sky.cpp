#include "tarnsim/sky.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace tarn::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;
// Half a sidereal day: a GPS satellite passes over the same ground track twice a day.
constexpr double kOrbitSeconds = 43082;
constexpr double kEarthRadians = 7.2921159e-5;  // per second
constexpr double kOrbitRadius = 26560;          // km
constexpr double kEarthRadius = 6371;           // km
constexpr double kInclination = 55 * kDegree;
// The antenna position the status screen reports: N 51:28:38, W 0:00:05.
constexpr double kLatitude = (51 + 28 / 60.0 + 38 / 3600.0) * kDegree;
constexpr double kLongitude = -(5 / 3600.0) * kDegree;
constexpr int kPlanes = 6;
constexpr int kSlots = 4;

}  // namespace

Sky::Sky(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<int> prns(32);
  std::iota(prns.begin(), prns.end(), 1);
  // A hand-rolled Fisher-Yates, so that the same seed gives the same sky with any library.
  for (std::size_t i = prns.size() - 1; i > 0; --i) std::swap(prns[i], prns[random() % (i + 1)]);
  const double nodeShift = static_cast<double>(random() % 360) * kDegree;
  const double anomalyShift = static_cast<double>(random() % 360) * kDegree;
  earthAngle_ = static_cast<double>(random() % 360) * kDegree;
  for (int plane = 0; plane < kPlanes; ++plane) {
    for (int slot = 0; slot < kSlots; ++slot) {
      orbits_.push_back({prns[static_cast<std::size_t>(plane * kSlots + slot)],
                         nodeShift + plane * 60 * kDegree,
                         anomalyShift + (slot * 90 + plane * 15) * kDegree});
    }
  }
}

std::vector<SkySatellite> Sky::visible(double simSeconds) const {
  const double earth = earthAngle_ + kEarthRadians * simSeconds;
  // The antenna in a frame that turns with the Earth, and its local east, north and up.
  const double cosLat = std::cos(kLatitude), sinLat = std::sin(kLatitude);
  const double lon = kLongitude + earth;
  const double cosLon = std::cos(lon), sinLon = std::sin(lon);
  const double ox = kEarthRadius * cosLat * cosLon, oy = kEarthRadius * cosLat * sinLon,
               oz = kEarthRadius * sinLat;
  std::vector<SkySatellite> sky;
  for (const Orbit& orbit : orbits_) {
    const double u = orbit.anomaly + 2 * kPi * simSeconds / kOrbitSeconds;
    const double cosU = std::cos(u), sinU = std::sin(u);
    const double cosNode = std::cos(orbit.node), sinNode = std::sin(orbit.node);
    const double x = kOrbitRadius * (cosU * cosNode - sinU * std::cos(kInclination) * sinNode);
    const double y = kOrbitRadius * (cosU * sinNode + sinU * std::cos(kInclination) * cosNode);
    const double z = kOrbitRadius * sinU * std::sin(kInclination);
    const double dx = x - ox, dy = y - oy, dz = z - oz;
    const double east = -sinLon * dx + cosLon * dy;
    const double north = -sinLat * cosLon * dx - sinLat * sinLon * dy + cosLat * dz;
    const double up = cosLat * cosLon * dx + cosLat * sinLon * dy + sinLat * dz;
    const double elevation = std::atan2(up, std::hypot(east, north)) / kDegree;
    if (elevation <= 0) continue;
    double azimuth = std::atan2(east, north) / kDegree;
    if (azimuth < 0) azimuth += 360;
    if (azimuth >= 360) azimuth -= 360;
    const int signal =
        static_cast<int>(std::lround(32 + 18 * std::sin(elevation * kDegree))) + orbit.prn % 3 - 1;
    sky.push_back({orbit.prn, elevation, azimuth, signal});
  }
  std::sort(sky.begin(), sky.end(),
            [](const SkySatellite& a, const SkySatellite& b) { return a.elevation > b.elevation; });
  return sky;
}

std::vector<SkySatellite> trackedOf(const std::vector<SkySatellite>& visible,
                                    double acquiringSeconds) {
  const int channels =
      std::clamp(static_cast<int>(std::floor(acquiringSeconds / 15)), 0, kChannels);
  std::vector<SkySatellite> tracked;
  for (const SkySatellite& satellite : visible) {
    if (static_cast<int>(tracked.size()) >= channels) break;
    if (satellite.elevation >= kElevationMask) tracked.push_back(satellite);
  }
  return tracked;
}

}  // namespace tarn::sim
