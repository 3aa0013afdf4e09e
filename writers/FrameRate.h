// Estimates the frame rate of the video stream from the timestamps of its tags and snaps it to
// the common rates (23.976, 24, 25, 29.97, 30 and others).
#pragma once

#include <cstdint>
#include <optional>

#include "core/clsDynamicArray.h"

namespace tunelift::modAVIWriter {

// An AVI stream's rate over its scale: frames per second as a fraction.
struct FrameRate {
  std::int32_t rate = 0;
  std::int32_t scale = 0;
  friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

inline constexpr FrameRate kDefaultFrameRate{25, 1};

// The rate of a stream whose video timestamps, in file order, are `frameTimes`; the default
// 25/1 when the list is empty or no estimate can be made.
FrameRate ComputeFrameRate(const clsDynamicArray& frameTimes);
// The rate of an estimate in frames per second: its thousandths over 1000, or the fixed pair of
// the snapping window it falls in, reduced. Nothing for an estimate whose thousandths do not
// fit in 32 bits (or NaN).
std::optional<FrameRate> RateFromEstimate(double framesPerSecond);
// Euclid's algorithm.
std::int32_t GreatestCommonDivisor(std::int32_t a, std::int32_t b);

}  // namespace tunelift::modAVIWriter
