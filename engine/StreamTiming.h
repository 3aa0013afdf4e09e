// The times of a file's audio and video streams as the tag walk meets them: where each stream
// starts and ends, the gap between the first video frame and the first audio frame, the frame
// rate that video.avi gets, and whether the video's rate varies around it.
//
// A frame tag is an audio or video tag that TagClass.h calls a frame: the tags that carry
// something to play.
//
// The frame rate is the AVI writer's estimate from the timestamps of the video tags that are
// frames of video.avi: every video tag but H.264's sequence headers and ends of sequence and
// command frames (an empty tag is an empty frame of the AVI). For the codecs that video.avi holds,
// that is exactly the rate video.avi gets; for H.264 it is the rate of its frames by the same
// measure. The video's rate varies when more than 1 % of the intervals between those tags differ
// from the interval of the frame rate by more than one millisecond plus 10 % of that interval (in a
// stream with no tag a second after its first, from their mean interval: the estimate of such a
// short stream counts one interval too many). The
// frame rate is settled once a tag at least a second after the first has come, so the intervals
// before that wait (as a count of each length; lengths of more than a second cannot occur
// there but from timestamps that go backwards, and past a few thousand lengths the rest count
// as differing) and the later ones are judged as they come. Whatever the number of tags, this
// takes a bounded few KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "engine/TagClass.h"
#include "writers/FrameRate.h"

namespace tunelift {

// The timestamps of one stream's frame tags.
struct StreamSpan {
  std::int64_t tags = 0;      // frame tags
  std::int32_t earliest = 0;  // the smallest timestamp, in milliseconds
  std::int32_t latest = 0;    // the largest

  void Add(std::int32_t timestamp) {
    if (tags++ == 0 || timestamp < earliest) {
      earliest = timestamp;
    }
    if (tags == 1 || timestamp > latest) {
      latest = timestamp;
    }
  }
  // From the earliest to the latest timestamp, in milliseconds (the last frame's own length is
  // not added).
  std::int64_t Duration() const { return std::int64_t{latest} - earliest; }
};

// How the intervals between the video's frames stand to the frame rate of video.avi.
struct RateVariation {
  std::int64_t intervals = 0;  // between consecutive timed video tags
  std::int64_t differing = 0;  // of them, those off by more than 1 ms + 10 %
  bool Varies() const { return differing * 100 > intervals; }
};

class StreamTiming {
 public:
  // Every audio and video tag of the walk, in file order, with what it holds (TagClass.h).
  void AddAudio(std::int32_t timestamp, TagClass tag);
  void AddVideo(std::int32_t timestamp, TagClass tag);
  // The same, classifying the body that the walk handed on.
  void AddAudio(std::int32_t timestamp, std::span<const std::uint8_t> body) {
    AddAudio(timestamp, ClassifyAudioTag(body));
  }
  void AddVideo(std::int32_t timestamp, std::span<const std::uint8_t> body) {
    AddVideo(timestamp, ClassifyVideoTag(body));
  }

  const StreamSpan& Audio() const { return audio_; }
  const StreamSpan& Video() const { return video_; }
  // The timestamps of the first audio and the first video frame tag.
  const std::optional<std::int32_t>& FirstAudioFrame() const { return firstAudioFrame_; }
  const std::optional<std::int32_t>& FirstVideoFrame() const { return firstVideoFrame_; }
  // The first video frame's timestamp minus the first audio frame's, in milliseconds: positive
  // when the video starts later. Nothing unless both streams have a frame.
  std::optional<std::int64_t> StartOffset() const;

  // The frame rate that video.avi gets from these timestamps (see above).
  modAVIWriter::FrameRate FrameRate() const { return modAVIWriter::ComputeFrameRate(samples_); }
  // One frame of that rate, in milliseconds.
  double FrameInterval() const;
  RateVariation Variation() const;

 private:
  // The intervals waiting for the rate, by length; how many could not be kept.
  static constexpr std::size_t kWaitingLengths = 4096;
  bool Settled() const { return samples_.Reach() >= 1000; }
  void Judge(std::int64_t interval, std::int64_t count, double expected, RateVariation& into) const;
  void Settle();

  StreamSpan audio_;
  StreamSpan video_;
  std::optional<std::int32_t> firstAudioFrame_;
  std::optional<std::int32_t> firstVideoFrame_;
  std::optional<std::int32_t> lastVideoTag_;  // of the timed ones
  modAVIWriter::FrameTimeSamples samples_;
  std::map<std::int64_t, std::int64_t> waiting_;
  std::int64_t waitingOverflow_ = 0;
  bool settled_ = false;
  double expected_ = 0;  // the interval of the rate, once settled
  RateVariation judged_;
};

}  // namespace tunelift
