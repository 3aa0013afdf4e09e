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

// Counts the tags before the first one at or past one second after `origin` (or all of them)
// and divides by that time: frames per second, or nothing when the time is not positive or no
// tag comes before it.
std::optional<double> EstimateFrom(const clsDynamicArray& frameTimes, std::int64_t origin) {
  const std::int32_t last = frameTimes.GetCount();
  std::int32_t i = 0;
  std::int64_t t = 0;
  while (t < kOneSecond && i <= last) {
    t = frameTimes.GetValue(i) - origin;
    if (t < kOneSecond) {
      ++i;
    }
  }
  if (i == 0 || t <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(i) / static_cast<double>(t) * 1000.0;
}

}  // namespace

FrameRate ComputeFrameRate(const clsDynamicArray& frameTimes) {
  if (frameTimes.GetCount() < 0) {
    return kDefaultFrameRate;
  }
  // A stream that does not start near 0 is measured from its first timestamp instead.
  std::optional<double> estimate = EstimateFrom(frameTimes, 0);
  if (!estimate) {
    estimate = EstimateFrom(frameTimes, frameTimes.GetValue(0));
  }
  if (!estimate) {
    return kDefaultFrameRate;
  }
  return RateFromEstimate(*estimate).value_or(kDefaultFrameRate);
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
