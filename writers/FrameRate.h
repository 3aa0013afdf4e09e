// Estimates the frame rate of the video stream from the timestamps of its tags and snaps it to
// the common rates (23.976, 24, 25, 29.97, 30 and others). The result goes to AVIRate/AVIScale.
#pragma once

#include <cstdint>

namespace tunelift::modAVIWriter {

// Replaces AVIRate and AVIScale from FrameTimes unless FrameTimes is empty or no estimate can
// be made; the caller has put the default 25/1 in place before.
void ComputeFrameRate();
// Sets AVIRate/AVIScale from an estimate in frames per second: its thousandths over 1000, or
// the fixed pair of the snapping window it falls in, reduced. An estimate whose thousandths do
// not fit in 32 bits leaves both as they are.
void SetRateFromEstimate(double framesPerSecond);
// Euclid's algorithm on AVIRate and AVIScale.
std::int32_t GreatestCommonDivisor();

}  // namespace tunelift::modAVIWriter
