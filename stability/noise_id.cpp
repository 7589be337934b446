#include "stability/noise_id.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarn::stab {

namespace {

constexpr std::size_t kLag1Points = 30;

// The phase decimated by m and differenced d times, read in place: z_k is the d-th difference
// of x[km], x[(k+1)m], ... A sample exists when its differences cross no gap; two neighbours
// are compared when the stretch they both cover has none.
class Decimated {
 public:
  Decimated(const PhaseData& data, std::size_t m, int d)
      : x_(data.x), gaps_(data.gaps), m_(m), d_(static_cast<std::size_t>(d)) {
    const std::size_t samples = (x_.size() + m - 1) / m;
    count_ = samples > d_ ? samples - d_ : 0;
  }
  std::size_t count() const { return count_; }
  double value(std::size_t k) const {
    static constexpr double kBinomial[4][4] = {
        {1, 0, 0, 0}, {-1, 1, 0, 0}, {1, -2, 1, 0}, {-1, 3, -3, 1}};
    double v = 0.0;
    for (std::size_t j = 0; j <= d_; ++j) v += kBinomial[d_][j] * x_[(k + j) * m_];
    return v;
  }
  bool exists(std::size_t k) const {
    return d_ == 0 || gaps_.empty() || spanClear(gaps_, k * m_, (k + d_) * m_);
  }
  bool linked(std::size_t k) const {
    return gaps_.empty() || spanClear(gaps_, k * m_, (k + 1 + d_) * m_);
  }

 private:
  const std::vector<double>& x_;
  const std::vector<std::size_t>& gaps_;
  std::size_t m_;
  std::size_t d_;
  std::size_t count_ = 0;
};

std::optional<double> lag1(const Decimated& s, std::size_t& usable) {
  double mean = 0.0;
  std::size_t count = 0;
  for (std::size_t k = 0; k < s.count(); ++k) {
    if (!s.exists(k)) continue;
    mean += s.value(k);
    ++count;
  }
  usable = count;
  if (count < 3) return std::nullopt;
  mean /= static_cast<double>(count);
  double squares = 0.0;
  double products = 0.0;
  double previous = 0.0;
  bool havePrevious = false;
  for (std::size_t k = 0; k < s.count(); ++k) {
    if (!s.exists(k)) {
      havePrevious = false;
      continue;
    }
    const double v = s.value(k) - mean;
    squares += v * v;
    if (havePrevious && s.linked(k - 1)) products += previous * v;
    previous = v;
    havePrevious = true;
  }
  if (!(squares > 0.0)) return std::nullopt;
  return products / squares;
}

// Barnes' bias function B1(N, mu) for N averages, mu the exponent of tau in the Allan variance.
double b1(double n, double mu) {
  if (mu == 0.0) return n * std::log(n) / (2.0 * (n - 1.0) * std::log(2.0));
  return n * (1.0 - std::pow(n, mu)) / (2.0 * (n - 1.0) * (1.0 - std::pow(2.0, mu)));
}

std::optional<NoiseId> b1Noise(const Prepared& p, std::size_t m) {
  const PhaseData& d = p.data;
  // Averages of frequency over m samples, from the phase, where no gap interrupts them.
  std::vector<double> averages;
  std::vector<char> joined;
  const double tau = static_cast<double>(m) * d.tau0;
  for (std::size_t i = 0; i + m < d.x.size(); i += m) {
    const bool clear = spanClear(d.gaps, i, i + m);
    averages.push_back(clear ? (d.x[i + m] - d.x[i]) / tau : std::nan(""));
  }
  double mean = 0.0;
  std::size_t count = 0;
  for (const double v : averages) {
    if (std::isfinite(v)) {
      mean += v;
      ++count;
    }
  }
  if (count < 3) return std::nullopt;
  mean /= static_cast<double>(count);
  double variance = 0.0;
  for (const double v : averages) {
    if (std::isfinite(v)) variance += (v - mean) * (v - mean);
  }
  variance /= static_cast<double>(count - 1);
  double allan = 0.0;
  std::size_t pairs = 0;
  for (std::size_t k = 0; k + 1 < averages.size(); ++k) {
    if (std::isfinite(averages[k]) && std::isfinite(averages[k + 1])) {
      const double diff = averages[k + 1] - averages[k];
      allan += diff * diff / 2.0;
      ++pairs;
    }
  }
  if (pairs == 0 || !(allan > 0.0)) return std::nullopt;
  allan /= static_cast<double>(pairs);
  const double ratio = variance / allan;
  const double n = static_cast<double>(count);
  // Nearest of the candidate noises on a log scale: mu = -2 (PM), -1, 0, 1.
  int bestMu = -2;
  double best = 1e300;
  for (int mu = -2; mu <= 1; ++mu) {
    const double expected = b1(n, static_cast<double>(mu));
    const double distance = std::fabs(std::log(ratio / expected));
    if (distance < best) {
      best = distance;
      bestMu = mu;
    }
  }
  NoiseId id{-bestMu - 1, NoiseMethod::b1};
  if (bestMu == -2) {
    // White PM makes MVAR/AVAR = 1/m; flicker PM keeps it much nearer 1.
    const Estimate mod = deviation(p, Stat::mdev, m);
    const Estimate all = deviation(p, Stat::oadev, m);
    const double r = mod.n > 0 && all.n > 0 ? std::pow(mod.value / all.value, 2.0) : 1.0;
    id.alpha = r <= 1.0 / std::sqrt(static_cast<double>(m)) ? 2 : 1;
  }
  return id;
}

}  // namespace

std::optional<double> lag1Exponent(const Prepared& p, std::size_t m, int dmax) {
  if (Decimated(p.data, m, 0).count() < kLag1Points) return std::nullopt;
  for (int d = 0;; ++d) {
    const Decimated s(p.data, m, d);
    std::size_t usable = 0;
    const std::optional<double> r1 = lag1(s, usable);
    if (!r1 || usable < kLag1Points - static_cast<std::size_t>(d)) return std::nullopt;
    const double delta = *r1 / (1.0 + *r1);
    if (!std::isfinite(delta)) return std::nullopt;
    if (delta < 0.25 || d >= dmax) return -2.0 * (delta + static_cast<double>(d));
  }
}

NoiseId identifyNoise(const Prepared& p, std::size_t m, int dmax) {
  const int lowest = dmax >= 3 ? -4 : -2;
  if (const std::optional<double> exponent = lag1Exponent(p, m, dmax)) {
    // p is the exponent of the phase spectrum; alpha that of the frequency's, two above.
    const int alpha = static_cast<int>(std::lround(*exponent)) + 2;
    return NoiseId{std::clamp(alpha, lowest, 2), NoiseMethod::lag1};
  }
  if (const std::optional<NoiseId> id = b1Noise(p, m)) return *id;
  return NoiseId{0, NoiseMethod::none};
}

const char* noiseName(int alpha) {
  switch (alpha) {
    case 2:
      return "white PM";
    case 1:
      return "flicker PM";
    case 0:
      return "white FM";
    case -1:
      return "flicker FM";
    case -2:
      return "random-walk FM";
    case -3:
      return "flicker-walk FM";
    case -4:
      return "random-run FM";
    default:
      return "?";
  }
}

}  // namespace tarn::stab
