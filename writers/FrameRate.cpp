#include "writers/FrameRate.h"

#include <array>
#include <limits>
#include <optional>

#include "core/Rounding.h"

namespace tunelift::modAVIWriter {
namespace {

constexpr std::int64_t kOneSecond = 1000;  // milliseconds
constexpr std::int32_t kThousandths = 1000;

// A window of estimates that snaps to a fixed rate/scale pair. Only the first window includes
// its lower bound; every upper bound is included.
struct SnapWindow {
  double lower;
  double upper;
  bool includesLower;
  std::int32_t rate;
  std::int32_t scale;
};

constexpr std::array<SnapWindow, 13> kSnapWindows = {{
    {5.9, 6.1, true, 5994, 1000},
    {6.1, 6.4, false, 625, 100},
    {7.4, 7.6, false, 75, 10},
    {9.9, 10.1, false, 10, 1},
    {11.9, 11.999, false, 11998, 1000},
    {12.4, 12.6, false, 125, 10},
    {14.95, 14.99, false, 14985, 1000},
    {14.99, 15.1, false, 15, 1},
    {23.9, 23.99, false, 23976, 1000},
    {23.99, 24.2, false, 24, 1},
    {24.9, 25.2, false, 25, 1},
    {29.9, 29.99, false, 2997, 100},
    {29.99, 30.1, false, 30, 1},
}};

}  // namespace

void FrameTimeSamples::Add(std::int32_t timestamp) {
  if (count_++ == 0) {
    first_ = timestamp;
  }
  if (reached_) {
    return;
  }
  // The search counts the tags before the first one at or past one second after the first
  // (or all of them) and divides by that time.
  reach_ = std::int64_t{timestamp} - first_;
  if (reach_ >= kOneSecond) {
    reached_ = true;
  } else {
    ++before_;
  }
}

FrameRate ComputeFrameRate(const FrameTimeSamples& frameTimes) {
  const std::int64_t i = frameTimes.Before();
  const std::int64_t t = frameTimes.Reach();
  if (i == 0 || t <= 0) {
    return kDefaultFrameRate;
  }
  const double estimate = static_cast<double>(i) / static_cast<double>(t) * 1000.0;
  return RateFromEstimate(estimate).value_or(kDefaultFrameRate);
}

FrameRate ComputeFrameRate(std::span<const std::int32_t> frameTimes) {
  FrameTimeSamples samples;
  for (const std::int32_t t : frameTimes) {
    samples.Add(t);
  }
  return ComputeFrameRate(samples);
}

std::optional<FrameRate> RateFromEstimate(double x) {
  // The thousandths must round to a 32-bit value (this refuses NaN as well).
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min() - 0.5;
  constexpr double kBeyond = std::numeric_limits<std::int32_t>::max() + 0.5;
  const double thousandths = x * 1000.0;
  if (!(thousandths >= kLowest && thousandths < kBeyond)) {
    return std::nullopt;
  }
  FrameRate result{static_cast<std::int32_t>(RoundHalfEven(thousandths)), kThousandths};
  for (const SnapWindow& window : kSnapWindows) {
    const bool aboveLower = window.includesLower ? x >= window.lower : x > window.lower;
    if (aboveLower && x <= window.upper) {
      result = {window.rate, window.scale};
      break;
    }
  }
  const std::int32_t divisor = GreatestCommonDivisor(result.rate, result.scale);
  result.rate /= divisor;
  result.scale /= divisor;
  return result;
}

std::int32_t GreatestCommonDivisor(std::int32_t a, std::int32_t b) {
  while (b != 0) {
    const std::int32_t remainder = a % b;
    a = b;
    b = remainder;
  }
  return a;
}

}  // namespace tunelift::modAVIWriter
