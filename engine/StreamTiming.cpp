#include "engine/StreamTiming.h"

#include <cmath>

#include "core/FlvFormat.h"

namespace tunelift {
namespace {

// An interval may stray from the frame rate's by this much and 10 % of it.
constexpr double kToleranceMs = 1.0;
constexpr double kToleranceShare = 0.10;

}  // namespace

void StreamTiming::AddAudio(std::int32_t timestamp, TagClass tag) {
  if (tag != TagClass::kFrame) {
    return;
  }
  audio_.Add(timestamp);
  if (!firstAudioFrame_) {
    firstAudioFrame_ = timestamp;
  }
}

void StreamTiming::AddVideo(std::int32_t timestamp, TagClass tag) {
  if (IsVideoControl(tag)) {
    return;  // no frame, and no time of one
  }
  if (tag == TagClass::kFrame) {
    video_.Add(timestamp);
    if (!firstVideoFrame_) {
      firstVideoFrame_ = timestamp;
    }
  }
  samples_.Add(timestamp);
  if (lastVideoTag_) {
    const std::int64_t interval = std::int64_t{timestamp} - *lastVideoTag_;
    if (settled_) {
      Judge(interval, 1, expected_, judged_);
    } else if (waiting_.size() < kWaitingLengths || waiting_.contains(interval)) {
      ++waiting_[interval];
    } else {
      ++waitingOverflow_;
    }
  }
  lastVideoTag_ = timestamp;
  if (!settled_ && Settled()) {
    Settle();
  }
}

void StreamTiming::Settle() {
  settled_ = true;
  expected_ = FrameInterval();
  for (const auto& [interval, count] : waiting_) {
    Judge(interval, count, expected_, judged_);
  }
  judged_.intervals += waitingOverflow_;
  judged_.differing += waitingOverflow_;
  waiting_.clear();
  waitingOverflow_ = 0;
}

void StreamTiming::Judge(std::int64_t interval, std::int64_t count, double expected,
                         RateVariation& into) const {
  into.intervals += count;
  if (std::abs(static_cast<double>(interval) - expected) >
      kToleranceMs + kToleranceShare * expected) {
    into.differing += count;
  }
}

std::optional<std::int64_t> StreamTiming::StartOffset() const {
  if (!firstAudioFrame_ || !firstVideoFrame_) {
    return std::nullopt;
  }
  return std::int64_t{*firstVideoFrame_} - *firstAudioFrame_;
}

double StreamTiming::FrameInterval() const {
  const modAVIWriter::FrameRate rate = FrameRate();
  return rate.rate > 0 ? 1000.0 * rate.scale / rate.rate : 0.0;
}

RateVariation StreamTiming::Variation() const {
  if (settled_) {
    return judged_;
  }
  // No tag came a second after the first. The estimate then counts every tag over the time
  // from the first to the last, one interval fewer than tags (8 frames 40 ms apart give 28.6
  // fps): a constant rate would seem to vary. The intervals are judged against their mean.
  RateVariation variation;
  const std::int64_t span = samples_.Reach();
  const double expected =
      samples_.Count() >= 2 && span > 0
          ? static_cast<double>(span) / static_cast<double>(samples_.Count() - 1)
          : FrameInterval();
  for (const auto& [interval, count] : waiting_) {
    Judge(interval, count, expected, variation);
  }
  variation.intervals += waitingOverflow_;
  variation.differing += waitingOverflow_;
  return variation;
}

}  // namespace tunelift
