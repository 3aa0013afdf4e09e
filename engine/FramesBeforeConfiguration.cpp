/*
 * Keeps frames back in a byte ring, with their sizes and timestamps in a deque, and charges each
 * frame its bytes plus kPlaceCost against kBound. Add evicts the oldest frames until a new one
 * fits. Release and Drop reset through Clear yet keep the left-out count.
 */
#include "engine/FramesBeforeConfiguration.h"

#include <algorithm>
#include <cstring>

namespace tunelift {

void FramesBeforeConfiguration::Add(std::span<const std::uint8_t> frame, std::int32_t timestamp) {
  const std::size_t cost = frame.size() + kPlaceCost;
  // A frame whose cost alone exceeds kBound (kBound - 15 bytes plus 16 is kBound + 1) can never
  // fit, so it is counted as left out without evicting anything.
  if (cost > kBound) {
    ++leftOut_;
    return;
  }
  while (charged_ + cost > kBound) {
    DropOldest();
  }
  if (keepBytes_) {
    if (!ring_) {
      ring_ = std::make_unique<std::uint8_t[]>(kBound);
    }
    // The bound keeps the bytes within the ring: used_ + frame.size() <= charged_ + cost.
    const std::size_t at = (oldest_ + used_) % kBound;
    // A frame that runs past the ring's end wraps: the second copy writes the rest from offset 0,
    // or nothing when the frame fits.
    const std::size_t first = std::min(frame.size(), kBound - at);
    std::memcpy(ring_.get() + at, frame.data(), first);
    std::memcpy(ring_.get(), frame.data() + first, frame.size() - first);
    used_ += frame.size();
  }
  places_.push_back({static_cast<std::uint32_t>(frame.size()), timestamp});
  charged_ += cost;
}

void FramesBeforeConfiguration::DropOldest() {
  const Place& place = places_.front();
  oldest_ = (oldest_ + place.size) % kBound;
  used_ -= keepBytes_ ? place.size : 0;
  charged_ -= place.size + kPlaceCost;
  places_.pop_front();
  ++leftOut_;
}

void FramesBeforeConfiguration::Release(
    const std::function<void(std::span<const std::uint8_t>, std::int32_t)>& write) {
  for (const Place& place : places_) {
    if (!keepBytes_) {
      continue;
    }
    if (oldest_ + place.size <= kBound) {
      write({ring_.get() + oldest_, place.size}, place.timestamp);
    } else {
      const std::size_t first = kBound - oldest_;
      scratch_.assign(ring_.get() + oldest_, ring_.get() + kBound);
      scratch_.insert(scratch_.end(), ring_.get(), ring_.get() + (place.size - first));
      write(scratch_, place.timestamp);
    }
    oldest_ = (oldest_ + place.size) % kBound;
  }
  // Clear resets leftOut_ too, so the count is saved and put back.
  const std::int64_t leftOut = leftOut_;
  Clear();
  leftOut_ = leftOut;
}

void FramesBeforeConfiguration::Drop() {
  const std::int64_t leftOut = LeftOut();
  Clear();
  leftOut_ = leftOut;
}

}  // namespace tunelift
