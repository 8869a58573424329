// Energy blocks to channel energies and reflectance.
#include <cmath>

#include "Brevan.h"
#include "curve/ReflectanceCurve.h"

namespace brevan {

namespace {

// The quadratic smoothing weight of offset k for half-width m, rounded to
// five decimal places as the instrument's tables hold it.
double SmoothingWeight(int m, int k) {
  // For m = 49 and k = 0 this is 22047 / 969903, rounded to 0.02273. Towards the ends of the
  // window the weights turn negative, so a smoothed sum can be negative too.
  const double num = 3.0 * (3.0 * m * m + 3.0 * m - 1.0) - 15.0 * k * k;
  const double den = (2.0 * m - 1.0) * (2.0 * m + 1.0) * (2.0 * m + 3.0);
  return std::round(num / den * 1e5) / 1e5;
}

template <std::size_t N>
std::array<double, N> MakeWeights() {
  constexpr int m = static_cast<int>(N / 2);
  std::array<double, N> w{};
  for (int k = -m; k <= m; ++k) w[static_cast<std::size_t>(k + m)] = SmoothingWeight(m, k);
  return w;
}

constexpr int kWideFrom = 100;
constexpr int kWideTo = 900;

// One channel's smoothed sum around pulse p: sample p - 1 meets the centre.
template <std::size_t N>
double SmoothedSum(const Samples& samples, const std::array<double, N>& weights, int p) {
  constexpr int m = static_cast<int>(N / 2);
  double sum = 0.0;
  // Pulse 25 with the narrow weights reads samples 0 to 48 and pulse 976 reads 951 to 999, which
  // is why those are the pulse limits.
  for (int k = -m; k <= m; ++k) sum += weights[static_cast<std::size_t>(k + m)] * samples[static_cast<std::size_t>(p - 1 + k)];
  return sum;
}

}  // namespace

const std::array<double, 99>& WideWeights() {
  static const std::array<double, 99> w = [] {
    auto t = MakeWeights<99>();
    // The formula would give -0.00999 at offset 46.
    t[49 + 46] = t[49 - 46] = -0.01;  // the instrument's table holds -0.01 there
    return t;
  }();
  return w;
}

const std::array<double, 49>& NarrowWeights() {
  static const std::array<double, 49> w = MakeWeights<49>();
  return w;
}

Samples DecodeSamples(const unsigned char* block) {
  Samples s{};
  for (int i = 0; i < kSamples; ++i) {
    // Bytes 0x10 0x27 give 16 + 256 x 39 = 10000.
    s[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(block[2 * i] + 256u * block[2 * i + 1]);
  }
  return s;
}

bool ConvertEnergies(const Samples& samples, const Pulses& pulses, Energies& energies) {
  bool ok = true;
  for (int c = 0; c < kChannels; ++c) {
    const int p = pulses[static_cast<std::size_t>(c)];
    if (p < kLowestPulse || p > kHighestPulse) {
      energies[static_cast<std::size_t>(c)] = 0;
      ok = false;
      continue;
    }
    const double sum = (p >= kWideFrom && p <= kWideTo) ? SmoothedSum(samples, WideWeights(), p)
                                                        : SmoothedSum(samples, NarrowWeights(), p);
    // A negative sum repeats the energy of the channel before. Channel 0 has none before it and
    // falls through to the clamp at 0.
    if (sum < 0.0 && c > 0) {
      energies[static_cast<std::size_t>(c)] = energies[static_cast<std::size_t>(c - 1)];
    } else {
      const int v = static_cast<int>(sum);  // truncated toward zero
      energies[static_cast<std::size_t>(c)] = v < 0 ? 0 : v;
    }
  }
  return ok;
}

bool WhiteAboveBlack(const Energies& black, const Energies& white) {
  for (int c = 0; c < kChannels; ++c) {
    // Equal energies fail as well, since their difference is the divisor in ComputeReflectance.
    if (white[static_cast<std::size_t>(c)] <= black[static_cast<std::size_t>(c)]) return false;
  }
  return true;
}

bool ComputeReflectance(double* values, const Energies& sample, const Energies& black,
                        const Energies& white, const TileValues& tile) {
  if (values == nullptr || !WhiteAboveBlack(black, white)) return false;
  // The channels fill only indexes 4 to 34; the two extrapolations start from the first and the
  // last of these.
  for (int i = 0; i < kSteps; ++i) values[i] = 0.00001;
  for (int c = 0; c < kChannels; ++c) {
    const auto i = static_cast<std::size_t>(c);
    // With sample 10500, black 500, white 20500 and a tile value of 90 percent, r is 10000 / 20000
    // x 90 = 45, stored as 0.45.
    double r = static_cast<double>(sample[i] - black[i]) / static_cast<double>(white[i] - black[i]) * tile[i];
    if (r <= 0.001) r = 0.001;  // percent
    values[kFirstChannelIndex + c] = r * 0.01;
  }
  ExtrapolateSpectrum(values, kFirstChannelIndex, 4, -1);
  ExtrapolateSpectrum(values, kFirstChannelIndex + kChannels - 1, 5, 1);
  return true;
}

}  // namespace brevan
