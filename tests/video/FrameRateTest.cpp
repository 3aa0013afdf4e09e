// The frame rate estimate from the video timestamps and its snapping to the common rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "writers/FrameRate.h"

namespace tunelift::testing {
namespace {

using Times = std::vector<std::int32_t>;

// Timestamps of `count` frames at `fps`, rounded to whole milliseconds, from `start` on.
Times Stream(double fps, int count, std::int32_t start = 0) {
  // Frame k lands at k * 1000 / fps rounded, so at 29.97 fps frame 1 is at 33 and frame 30 at
  // 1001.
  Times times;
  for (int k = 0; k < count; ++k) {
    times.push_back(start + static_cast<std::int32_t>(std::lround(k * 1000.0 / fps)));
  }
  return times;
}

// `before` tags at 0, then one at `at`: the estimate is before / at * 1000.
Times Before(int before, std::int32_t at) {
  // For example, Before(30, 1000) gives thirty zeros and then 1000, an estimate of 30 fps.
  Times times(static_cast<std::size_t>(before), 0);
  times.push_back(at);
  return times;
}

// Lets the two fields of a FrameRate be compared with == and printed as rate/scale when a case
// fails.
struct Rate {
  std::int32_t rate;
  std::int32_t scale;
  friend bool operator==(const Rate&, const Rate&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rate& r) {
    return out << r.rate << "/" << r.scale;
  }
};

Rate Estimate(const Times& times) {
  const modAVIWriter::FrameRate rate = modAVIWriter::ComputeFrameRate(times);
  return {rate.rate, rate.scale};
}

TEST(FrameRate, EstimatesFromTheTimestamps) {
  struct Case {
    const char* name;
    Times times;
    Rate expected;
  };
  // In file order 0, 1200, 40, ..., 1160, the first tag at 1000 or later is the second one, with
  // one tag before it, so 1 / 1200 * 1000 = 0.833 gives 833/1000.
  Times unsorted = {0, 1200};
  for (int k = 1; k < 30; ++k) {
    unsorted.push_back(40 * k);
  }
  // Estimates outside every window keep their thousandths reduced by the common divisor: 27.778
  // fps is 27778/1000, and dividing by 2 gives 13889/500. The case expecting 2147000/1 holds
  // 2147000000 thousandths, below 2147483647.
  const Case cases[] = {
      {"no video tag", {}, {25, 1}},
      {"25 fps from 0", Stream(25, 26), {25, 1}},
      {"29.97 fps, 31st tag at 1001", Stream(30000.0 / 1001, 40), {2997, 100}},
      {"23.976 fps, 25th tag at 1001", Stream(24000.0 / 1001, 30), {2997, 125}},
      {"30 before 1000", Before(30, 1000), {30, 1}},
      {"24 before 1000", Before(24, 1000), {24, 1}},
      {"15 before 1000", Before(15, 1000), {15, 1}},
      {"6 before 1000: 5.994, not 6", Before(6, 1000), {2997, 500}},
      {"12 exactly, between two windows", Before(12, 1000), {12, 1}},
      {"20: no window", Stream(20, 30), {20, 1}},
      {"50: no window", Stream(50, 60), {50, 1}},
      {"ten tags 0 to 360: 27.78", Stream(25, 10), {13889, 500}},
      {"file order, never sorted", unsorted, {833, 1000}},
      // Where the search alone gives no estimate.
      {"first tag at 1000 or later: measured from it", Stream(25, 30, 5000), {25, 1}},
      {"starting at exactly 1000", Stream(30, 40, 1000), {30, 1}},
      {"single tag at 0", {0}, {25, 1}},
      {"single tag at 2000", {2000}, {25, 1}},
      {"all tags at 0", {0, 0, 0}, {25, 1}},
      {"thousandths beyond 32 bits", Before(2147, 1), {25, 1}},
      {"thousandths just inside 32 bits", Before(2146, 1), {2147000, 1}},
      {"negative start, measured from it", {-80, -40, 0}, {75, 2}},
      {"decreasing below 0", {-10, -20}, {25, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Estimate(c.times), c.expected) << c.name;
  }
}

// ffmpeg puts the first video tag of a file with MP3 audio at 25 ms or later: the estimate is
// measured from the first timestamp, whatever it is, so each stream keeps its rate.
TEST(FrameRate, MeasuredFromTheFirstTimestamp) {
  struct Case {
    double fps;
    Rate expected;
  };
  const Case rates[] = {{25, {25, 1}},
                        {30000.0 / 1001, {2997, 100}},
                        {24000.0 / 1001, {2997, 125}},
                        {30, {30, 1}},
                        {15, {15, 1}}};
  for (const Case& c : rates) {
    for (const std::int32_t start : {0, 25, 33, 425, 1000, -80, -2000}) {
      // The starts include negative ones and exactly 1000, so neither the sign nor the size of the
      // first timestamp changes the result.
      EXPECT_EQ(Estimate(Stream(c.fps, 120, start)), c.expected) << c.fps << " from " << start;
    }
  }
}

TEST(FrameRate, SnapsEstimatesInTheirWindows) {
  struct Case {
    double x;
    Rate expected;
  };
  // Windows snap nearby estimates: 5.9 to 6.1 give 5.994 as 2997/500, and 6.2 to 6.4 give 6.25 as
  // 25/4, while 6.41 falls outside and keeps 6410/1000 reduced to 641/100. At 0.0001 the
  // thousandths round to 0, and the divisor of 0 and 1000 is 1000, so the result is 0/1.
  const Case cases[] = {
      {5.899, {5899, 1000}}, {5.9, {2997, 500}},   {6.0, {2997, 500}},    {6.1, {2997, 500}},
      {6.2, {25, 4}},        {6.4, {25, 4}},       {6.41, {641, 100}},    {7.4, {37, 5}},
      {7.5, {15, 2}},        {7.6, {15, 2}},       {9.9, {99, 10}},       {10.1, {10, 1}},
      {11.9, {119, 10}},     {11.95, {5999, 500}}, {11.999, {5999, 500}}, {12.0, {12, 1}},
      {12.4, {62, 5}},       {12.6, {25, 2}},      {14.95, {299, 20}},    {14.97, {2997, 200}},
      {14.99, {2997, 200}},  {15.1, {15, 1}},      {15.2, {76, 5}},       {23.9, {239, 10}},
      {23.99, {2997, 125}},  {24.2, {24, 1}},      {24.9, {249, 10}},     {25.2, {25, 1}},
      {29.9, {299, 10}},     {29.99, {2997, 100}}, {30.1, {30, 1}},       {30.2, {151, 5}},
      {0.0001, {0, 1}},
  };
  for (const Case& c : cases) {
    const modAVIWriter::FrameRate rate =
        modAVIWriter::RateFromEstimate(c.x).value_or(modAVIWriter::kDefaultFrameRate);
    EXPECT_EQ((Rate{rate.rate, rate.scale}), c.expected) << c.x;
  }
}

TEST(FrameRate, GreatestCommonDivisor) {
  struct Case {
    Rate pair;
    std::int32_t divisor;
  };
  // A zero on one side gives the other number as the divisor, as the pair {0, 1000} → 1000 shows.
  const Case cases[] = {{{25, 1}, 1},       {{5994, 1000}, 2},   {{11998, 1000}, 2},
                        {{23976, 1000}, 8}, {{0, 1000}, 1000},   {{12, 18}, 6},
                        {{17, 5}, 1},       {{1000, 1000}, 1000}};
  for (const Case& c : cases) {
    EXPECT_EQ(modAVIWriter::GreatestCommonDivisor(c.pair.rate, c.pair.scale), c.divisor) << c.pair;
  }
}

}  // namespace
}  // namespace tunelift::testing
