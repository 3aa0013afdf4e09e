// The tag walk of an FLV file, tag by tag, with what it finds on the way: whether the file keeps
// back pointers, the stretches it skipped as damaged, and whether the file ends inside a tag.
// It needs no run: the extraction walks its input with it, and so can anything else that must
// see the same tags.
//
// Most FLV files follow every tag body with a size field that holds the body size + 11. A file
// keeps back pointers unless its first tags show that it keeps none. Those are walked plainly,
// each right after the previous one's size field: at most three, fewer when fewer than 11 bytes
// are left (or what follows cannot be read). A tag is well formed when its type is 8, 9 or 18,
// its stream id 0, and its body and size field lie within the file. The file keeps none when
// all of those tags are well formed and none has a size field of its body size + 11, or when at
// least one is well formed, every well-formed one has a size field of 0 or of its body size (the
// two conventions of writers that keep none), and at most one is not well formed (a tag cut short
// or odd; zeros over a first tag's size field and the headers after it are damage, not a
// convention). Such a file is walked as it always was: tag
// after tag, a body cut short by the end of the file handed on with the bytes there, size
// fields and stream ids not looked at, fewer than 11 bytes at the end no tag. Every other file
// keeps back pointers, also one whose first tag is damaged or cut short: damage at its start is
// found like damage anywhere else.
//
// In a file that keeps back pointers each tag is checked before it is handed on. It is good when
// its stream id is 0 and the size field after its body holds its body size + 11 (a size field
// cut short by the end of the file is let pass; a body that runs past the end is not). A tag that
// is not good ends the walk when every byte from its first to the end of the file is 0 (padding).
// Otherwise it is damaged: it is not handed on, and the walk goes on at the resync point, the
// first position after the damaged tag's first byte where a tag of type 8, 9 or 18 with stream
// id 0 starts whose body and size field lie within the file, whose size field holds its body
// size + 11, and after which fewer than 11 bytes remain or another such tag header starts. The
// bytes from the damaged tag to the resync point (to the end of the file when there is none)
// are one skipped stretch. Fewer than 11 bytes where a tag would start are a tag header cut
// short by the end of the file, one skipped stretch, unless they are all 0.
//
// The walk reads strictly forwards and looks ahead through the input's block (a tag and the
// header after it: at most 16 MiB + 26 bytes), so pipes are walked like files. To judge the file,
// the headers and size fields of the second and third tag of a file are read where they lie; a
// stream has to keep the three tags in the block (at most 48 MiB + 45 bytes). Every byte is
// looked at a bounded number of times whatever the input: long runs of zeros, random bytes, and
// stretches where every position looks like a tag header with a huge size alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/BlockFile.h"

namespace tunelift {

// A stretch of the input that the walk skipped: its offset in the input and its length.
struct SkippedStretch {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
  bool operator==(const SkippedStretch&) const = default;
};

// What a walk found besides the tags it handed on.
struct WalkReport {
  // How many stretches are listed; the counts go on past it.
  static constexpr std::size_t kListedStretches = 100;

  // The file keeps back pointers, so its tags were checked (judged on its first tags).
  bool KeepsBackPointers = false;
  // The stretches skipped as damaged, their total length, and the first kListedStretches of
  // them in file order.
  std::int64_t SkippedPlaces = 0;
  std::int64_t SkippedBytes = 0;
  std::vector<SkippedStretch> SkippedStretches;
  // The file ends inside a tag: the last tag's body or the size field after it runs past the end
  // of the file (a download that stopped, say), or, in a file that keeps back pointers, its
  // header. In a file that does not keep back pointers the cut tag is still handed on with the
  // bytes that are there (fewer bytes than a header are no tag); in one that does, a cut header
  // or body is damaged and a cut size field is not.
  bool EndsInsideTag = false;

  bool Damaged() const { return SkippedPlaces > 0; }
  void Clear() { *this = WalkReport(); }
};

// One tag as the walk hands it on. The pointers lie in the input's block: they stay valid until
// the next call of Next (or for as long as someone keeps the block, InputFile::ShareBlock).
struct WalkedTag {
  const std::uint8_t* Header = nullptr;  // the 11 header bytes
  std::int32_t Type = 0;
  std::int32_t Size = 0;  // the body's bytes: fewer than declared when the end of the file cut it
  std::int32_t Timestamp = 0;  // milliseconds, the extension byte as the top 8 bits
  const std::uint8_t* Body = nullptr;
};

class TagWalker {
 public:
  enum class Step {
    kTag,          // a tag was handed on
    kEnd,          // the end of the file: no tag is left
    kReadFailure,  // a read failed, or the file ended before the size it had when it was opened
    kStopped,      // the scan hook asked the walk to stop
  };
  // Called every so often during a long scan (padding, or damage being skipped) with the
  // position reached; returning false stops the walk there.
  using ScanHook = std::function<bool(std::int64_t position)>;

  // Walks `input` from its next byte, which lies at `position` in the file: the first tag header,
  // after the size field that leads the tags. The file ends at `end` (its size when it was
  // opened; bytes past it are not read as the file's), or at the end of the stream when `end` is
  // negative. `report` is cleared and then filled in as the walk goes.
  TagWalker(platform::InputFile& input, std::int64_t position, std::int64_t end, WalkReport& report,
            ScanHook hook = {});

  // The next tag to hand on. Most tags of a file that keeps back pointers lie whole in the
  // input's block and are good: those are checked and handed on here, without a call.
  Step Next(WalkedTag& tag) {
    if (mode_ == Mode::kChecked) {
      const std::size_t available = Available();
      const std::uint8_t* header = input_.Peek();
      if (available >= kHeaderSize) {
        const std::size_t size =
            std::size_t{header[1]} << 16 | std::size_t{header[2]} << 8 | header[3];
        const std::size_t whole = kHeaderSize + size + kSizeFieldSize;
        const std::uint8_t* sizeField = header + kHeaderSize + size;
        if (available >= whole && (header[8] | header[9] | header[10]) == 0 &&
            (std::uint32_t{sizeField[0]} << 24 | std::uint32_t{sizeField[1]} << 16 |
             std::uint32_t{sizeField[2]} << 8 | sizeField[3]) == size + kHeaderSize) {
          Hand(tag, whole);
          Consume(whole);
          return Step::kTag;
        }
      }
    }
    return NextOutsideBlock(tag);
  }
  // The offset of the next byte of the walk: every byte before it was read or skipped.
  std::int64_t Position() const { return position_; }

 private:
  enum class Mode { kUndecided, kChecked, kAsBefore };
  static constexpr std::size_t kHeaderSize = 11;
  static constexpr std::size_t kSizeFieldSize = 4;

  Step NextOutsideBlock(WalkedTag& tag);
  // The bytes from the walk's position on that the block holds, up to the end of the file.
  std::size_t Available() const {
    const std::size_t buffered = input_.Buffered();
    return end_ < 0 || static_cast<std::int64_t>(buffered) <= end_ - position_
               ? buffered
               : static_cast<std::size_t>(std::max<std::int64_t>(end_ - position_, 0));
  }
  void Consume(std::size_t count) {
    input_.Skip(count);
    position_ += static_cast<std::int64_t>(count);
  }
  // Hands on the tag at the position, of which `available` bytes are there.
  void Hand(WalkedTag& tag, std::size_t available) {
    const std::uint8_t* header = input_.Peek();
    const std::size_t size = std::size_t{header[1]} << 16 | std::size_t{header[2]} << 8 | header[3];
    tag.Header = header;
    tag.Type = header[0];
    tag.Size = static_cast<std::int32_t>(std::min(size, available - kHeaderSize));
    tag.Timestamp =
        static_cast<std::int32_t>(std::uint32_t{header[7]} << 24 | std::uint32_t{header[4]} << 16 |
                                  std::uint32_t{header[5]} << 8 | header[6]);
    tag.Body = header + kHeaderSize;
  }

  // Looks ahead `count` bytes from the walk's position and returns how many lie in the block up
  // to the end of the file (the first is at input_.Peek()); fewer than `count` only at the end of
  // the file, or when reading broke (broken_ tells which). A block that must grow grows at once
  // to `reserve` bytes.
  std::size_t Look(std::size_t count, std::size_t reserve = 0);

  // Copies `count` bytes at `at` from the walk's position: kThere when they were there,
  // kPastEnd when they lie past the end of the file, kUnread when reading them failed.
  enum class Seen { kThere, kPastEnd, kUnread };
  Seen LookAt(std::size_t at, std::uint8_t* data, std::size_t count, std::size_t reserve);
  Step Decide();
  Step NextAsBefore(WalkedTag& tag);
  Step NextChecked(WalkedTag& tag);
  // The tag at the position is not good: ends the walk at padding, or skips the damage up to the
  // resync point. kTag means the walk goes on at the resync point.
  Step SkipDamage(bool runsPastEnd);
  // Moves on to the first byte that is not 0; false at the end of the file (or when the walk
  // must stop: stopReason_).
  bool SkipZeros();
  // Moves on to the resync point; false when there is none before the end of the file (or when
  // the walk must stop: stopReason_).
  bool FindResyncPoint();
  // Whether a header that passed the quick test starts the resync point at `offset` from the
  // walk's position; `broken` when the look-ahead that this needs broke.
  bool IsResyncPoint(std::size_t offset, bool& broken);
  // Calls the hook once enough bytes were scanned since the last call; false when the walk must
  // stop.
  bool Scanned();
  void Record(std::int64_t offset, std::int64_t length);

  platform::InputFile& input_;
  std::int64_t position_;
  std::int64_t end_;  // negative: the end of the stream
  WalkReport& report_;
  ScanHook hook_;
  Mode mode_ = Mode::kUndecided;
  bool broken_ = false;  // the last Look came up short of the end of the file
  Step stopReason_ = Step::kEnd;
  std::int64_t hookedAt_;  // the position at the last call of the hook
};

}  // namespace tunelift
