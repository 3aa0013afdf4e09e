// Estimates the frame rate of the video stream from the timestamps of its tags and snaps it to
// the common rates (23.976, 24, 25, 29.97, 30 and others).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tunelift::modAVIWriter {

// An AVI stream's rate over its scale: frames per second as a fraction.
struct FrameRate {
  std::int32_t rate = 0;
  std::int32_t scale = 0;
  friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

inline constexpr FrameRate kDefaultFrameRate{25, 1};

// What the estimate reads of the video timestamps, kept as they come in file order: the first,
// how many come before the first one that is at least a second after it, and the time of that
// one after the first (or of the last, while none is that late). Whatever the number of tags,
// this takes the same few bytes.
class FrameTimeSamples {
 public:
  void Add(std::int32_t timestamp);
  // Every timestamp added.
  std::int64_t Count() const { return count_; }
  std::int32_t First() const { return first_; }
  // The tags before the first one at least a second after the first (all, while none is).
  std::int64_t Before() const { return before_; }
  // That tag's time after the first, in milliseconds, or the last one's while none is that late.
  std::int64_t Reach() const { return reach_; }

 private:
  std::int64_t count_ = 0;
  std::int32_t first_ = 0;
  std::int64_t before_ = 0;
  std::int64_t reach_ = 0;
  bool reached_ = false;
};

// The rate of a stream from its video timestamps, measured from the first one; the default 25/1
// when there is none or no estimate can be made.
FrameRate ComputeFrameRate(const FrameTimeSamples& frameTimes);
// The same for timestamps given as a list, in file order.
FrameRate ComputeFrameRate(std::span<const std::int32_t> frameTimes);
// The rate of an estimate in frames per second: its thousandths over 1000, or the fixed pair of
// the snapping window it falls in, reduced. Nothing for an estimate whose thousandths do not
// fit in 32 bits (or NaN).
std::optional<FrameRate> RateFromEstimate(double framesPerSecond);
// Euclid's algorithm.
std::int32_t GreatestCommonDivisor(std::int32_t a, std::int32_t b);

}  // namespace tunelift::modAVIWriter
