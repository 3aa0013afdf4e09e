// Frames that come before their stream's configuration (an AAC stream's first sequence header):
// kept back as copies, the latest kBound bytes of them, so that they can be written when the
// configuration comes, as ffmpeg's copy writes them, and the file has no gap before it. Frames
// beyond the bound are left out (the oldest first), and so are those still kept when no
// configuration comes; LeftOut counts them.
//
// The bound counts each frame's bytes and kPlaceCost bytes of its place, so that a stream of
// tiny frames takes no more than a stream of large ones: the bytes lie in one ring of kBound
// bytes, made at the first frame, and the places take at most kBound / kPlaceCost entries. A
// tally that keeps no bytes (for a report of what a run would do) counts exactly as a run does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tunelift {

class FramesBeforeConfiguration {
 public:
  static constexpr std::size_t kBound = std::size_t{1} << 20;
  static constexpr std::size_t kPlaceCost = 16;

  // `keepBytes` false: a tally of sizes alone.
  explicit FramesBeforeConfiguration(bool keepBytes = true) : keepBytes_(keepBytes) {}

  // Keeps a frame back; the oldest kept ones go (left out) while the bound is exceeded. A frame
  // larger than the bound alone is left out at once.
  void Add(std::span<const std::uint8_t> frame, std::int32_t timestamp);
  // Hands every kept frame to `write`, oldest first (the bytes valid during the call), and
  // keeps none after.
  void Release(const std::function<void(std::span<const std::uint8_t>, std::int32_t)>& write);
  // Lets the kept frames go: they are left out.
  void Drop();
  void Clear() { *this = FramesBeforeConfiguration(keepBytes_); }

  // Frames left out so far, with those kept now (left out unless a configuration comes).
  std::int64_t LeftOut() const { return leftOut_ + static_cast<std::int64_t>(places_.size()); }
  std::int64_t Kept() const { return static_cast<std::int64_t>(places_.size()); }
  // Bytes that count in the bound now.
  std::size_t Charged() const { return charged_; }

 private:
  struct Place {
    std::uint32_t size;
    std::int32_t timestamp;
  };
  void DropOldest();

  bool keepBytes_;
  std::unique_ptr<std::uint8_t[]> ring_;  // kBound bytes once a frame is kept
  std::size_t oldest_ = 0;                // where the oldest kept frame starts in the ring
  std::size_t used_ = 0;                  // bytes of the ring the kept frames take
  std::deque<Place> places_;
  std::size_t charged_ = 0;
  std::int64_t leftOut_ = 0;
  std::vector<std::uint8_t> scratch_;  // a frame that wraps around the ring, in one piece
};

}  // namespace tunelift
