#include "engine/TagWalker.h"

#include <algorithm>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/FlvFormat.h"

namespace tunelift {
namespace {

constexpr std::size_t kHeader = flv::kTagHeaderSize;
constexpr std::size_t kSizeField = flv::kSizeFieldSize;
// A tag's bytes besides its body: the header and the size field after the body.
constexpr std::size_t kAroundBody = kHeader + kSizeField;
// How many tags, walked plainly from the first, tell whether a file keeps back pointers.
constexpr std::size_t kTagsThatJudge = 3;
// The most bytes a tag takes: a body of 2^24 - 1 bytes, its header and size field.
constexpr std::size_t kLargestTag = kAroundBody + 0xFFFFFF;
// Positions tested for a resync point, and bytes looked at for padding, between two looks at
// the hook.
constexpr std::size_t kScanChunk = std::size_t{1} << 20;
constexpr std::int64_t kHookInterval = std::int64_t{1} << 20;

std::uint32_t Body24(const std::uint8_t* header) {
  return static_cast<std::uint32_t>(LoadBigEndian(header + 1, 3));
}

bool StreamIdZero(const std::uint8_t* header) {
  return (header[8] | header[9] | header[10]) == 0;
}

bool HandledType(std::uint8_t type) {
  return type == flv::kTagAudio || type == flv::kTagVideo || type == flv::kTagScript;
}

// A header of type 8, 9 or 18 with stream id 0: where a resync point may start.
bool Plausible(const std::uint8_t* header) {
  return HandledType(header[0]) && StreamIdZero(header);
}

// The size field after a body of `size` bytes holds the body size + 11.
bool SizeFieldMatches(const std::uint8_t* header, std::size_t size) {
  return LoadBigEndian(header + kHeader + size, kSizeField) == size + kHeader;
}

// The first of `count` bytes that is not 0; `count` when all are.
std::size_t FirstNonZero(const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  for (std::uint64_t word; i + sizeof word <= count; i += sizeof word) {
    std::memcpy(&word, bytes + i, sizeof word);
    if (word != 0) {
      break;
    }
  }
  while (i < count && bytes[i] == 0) {
    ++i;
  }
  return i;
}

// The first position in [from, to) where a plausible header starts (bytes up to to + 10 must be
// there); `to` when there is none. Sixteen positions are tested at once: random bytes pass one
// position in some hundreds of millions, so the search runs at the speed of memory.
std::size_t NextPlausible(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
  using Lanes = std::uint8_t __attribute__((vector_size(16)));
  constexpr std::size_t kLanes = sizeof(Lanes);
  std::size_t i = from;
  while (i < to) {
    if (i + kLanes <= to) {
      Lanes type, id0, id1, id2;
      std::memcpy(&type, bytes + i, kLanes);
      std::memcpy(&id0, bytes + i + 8, kLanes);
      std::memcpy(&id1, bytes + i + 9, kLanes);
      std::memcpy(&id2, bytes + i + 10, kLanes);
      const auto hits =
          ((type == flv::kTagAudio) | (type == flv::kTagVideo) | (type == flv::kTagScript)) &
          ((id0 | id1 | id2) == 0);
      std::uint64_t halves[2];
      std::memcpy(halves, &hits, sizeof halves);
      if ((halves[0] | halves[1]) == 0) {
        i += kLanes;
        continue;
      }
    }
    for (const std::size_t stop = std::min(i + kLanes, to); i < stop; ++i) {
      if (Plausible(bytes + i)) {
        return i;
      }
    }
  }
  return to;
}

}  // namespace

TagWalker::TagWalker(platform::InputFile& input, std::int64_t position, std::int64_t end,
                     WalkReport& report, ScanHook hook)
    : input_(input),
      position_(position),
      end_(end),
      report_(report),
      hook_(std::move(hook)),
      hookedAt_(position) {
  report_.Clear();
}

std::size_t TagWalker::Look(std::size_t count, std::size_t reserve) {
  std::size_t wanted = count;
  if (end_ >= 0) {
    const auto left = static_cast<std::size_t>(std::max<std::int64_t>(end_ - position_, 0));
    wanted = std::min(count, left);
    reserve = std::min(reserve, left);
  }
  const std::size_t got = std::min(input_.Fill(wanted, reserve), wanted);
  // A file must give every byte up to its size; a stream ends where it ends, unless a read
  // failed.
  broken_ = got < wanted && (end_ >= 0 || input_.Failed());
  return got;
}

TagWalker::Step TagWalker::NextOutsideBlock(WalkedTag& tag) {
  if (mode_ == Mode::kUndecided) {
    const Step decided = Decide();
    if (decided != Step::kTag) {
      return decided;
    }
  }
  return mode_ == Mode::kChecked ? NextChecked(tag) : NextAsBefore(tag);
}

TagWalker::Seen TagWalker::LookAt(std::size_t at, std::uint8_t* data, std::size_t count,
                                  std::size_t reserve) {
  if (end_ >= 0 && static_cast<std::int64_t>(at + count) > end_ - position_) {
    return Seen::kPastEnd;
  }
  if (input_.Size() >= 0 && at + count > Available()) {
    // A file: the few bytes are read where they lie, the block stays as it is.
    return input_.ReadAt(position_ + static_cast<std::int64_t>(at), data, count) ? Seen::kThere
                                                                                 : Seen::kUnread;
  }
  if (Look(at + count, reserve) < at + count) {
    return broken_ ? Seen::kUnread : Seen::kPastEnd;
  }
  std::memcpy(data, input_.Peek() + at, count);
  return Seen::kThere;
}

TagWalker::Step TagWalker::Decide() {
  // What the first tags show, walked plainly: whether each is well formed, and what the size
  // field after each well-formed one holds.
  bool allWellFormed = true;
  bool anyWellFormed = false;
  int notWellFormed = 0;
  bool anyBackPointer = false;  // a size field of its body size + 11
  bool noneOfItsOwn = true;     // every well-formed one's size field holds 0 or its body size
  std::size_t at = 0;           // the tag's first byte, from the walk's position
  // The first tag is read whole (it is handed on next); of the others, a stream's block takes
  // what the three tags may take at once, a file's gives their headers and size fields alone.
  // Fewer than 11 bytes left end the judging, and so do bytes that could not be read: what was
  // seen decides.
  for (std::size_t tag = 0; tag < kTagsThatJudge; ++tag) {
    const std::size_t reserve = tag == 0 ? 0 : kTagsThatJudge * kLargestTag + kHeader;
    std::uint8_t header[kHeader];
    if (LookAt(at, header, kHeader, reserve) != Seen::kThere) {
      break;
    }
    const std::size_t size = Body24(header);
    if (tag == 0) {
      Look(kAroundBody + size);
    }
    std::uint8_t sizeField[kSizeField];
    const Seen seen = LookAt(at + kHeader + size, sizeField, kSizeField, reserve);
    if (seen == Seen::kUnread) {
      break;
    }
    if (seen == Seen::kPastEnd) {
      allWellFormed = false;  // cut short by the end of the file: no tag follows
      ++notWellFormed;
      break;
    }
    at += kAroundBody + size;
    if (!Plausible(header)) {
      allWellFormed = false;
      if (++notWellFormed > 1) {
        break;  // the file keeps them, whatever follows
      }
      continue;
    }
    anyWellFormed = true;
    const std::uint32_t value = LoadBigEndian(sizeField, kSizeField);
    anyBackPointer = anyBackPointer || value == size + kHeader;
    noneOfItsOwn = noneOfItsOwn && (value == 0 || value == size);
    if (anyBackPointer) {
      break;  // the file keeps them, whatever follows (most files: at the first tag)
    }
  }
  // A writer that keeps none may leave one tag cut short or odd among the first; two that are
  // not well formed are damage, whatever the size fields say (zeros over the first tag's size
  // field and the headers after it read as a size field of 0).
  const bool keepsNone =
      (allWellFormed && !anyBackPointer) || (anyWellFormed && noneOfItsOwn && notWellFormed <= 1);
  report_.KeepsBackPointers = !keepsNone;
  mode_ = keepsNone ? Mode::kAsBefore : Mode::kChecked;
  return Step::kTag;
}

TagWalker::Step TagWalker::NextAsBefore(WalkedTag& tag) {
  const std::size_t head = Available() >= kHeader ? kHeader : Look(kHeader);
  if (head < kHeader) {
    if (broken_) {
      return Step::kReadFailure;
    }
    Consume(head);  // trailing bytes shorter than a header are not a tag
    return Step::kEnd;
  }
  const std::size_t size = Body24(input_.Peek());
  const std::size_t whole = kAroundBody + size;
  const std::size_t got = Available() >= whole ? whole : Look(whole);
  if (got < whole) {
    if (broken_ && got < kHeader + size) {
      return Step::kReadFailure;  // cut short by a failed read: not a tag of the file
    }
    // Cut short by the end of the file: handed on with the bytes there.
    report_.EndsInsideTag = report_.EndsInsideTag || !broken_;
  }
  Hand(tag, got);
  Consume(got);
  return Step::kTag;
}

TagWalker::Step TagWalker::NextChecked(WalkedTag& tag) {
  for (;;) {
    const std::size_t head = Available() >= kHeader ? kHeader : Look(kHeader);
    if (head < kHeader) {
      if (broken_) {
        return Step::kReadFailure;
      }
      // Fewer than 11 bytes left: a tag header cut short by the end of the file, one skipped
      // stretch, unless all are 0.
      if (FirstNonZero(input_.Peek(), head) < head) {
        Record(position_, static_cast<std::int64_t>(head));
        report_.EndsInsideTag = true;
      }
      Consume(head);
      return Step::kEnd;
    }
    const std::size_t size = Body24(input_.Peek());
    const std::size_t whole = kAroundBody + size;
    const std::size_t got = Available() >= whole ? whole : Look(whole);
    const std::uint8_t* header = input_.Peek();
    const bool bodyWhole = got >= kHeader + size;
    // A size field cut short by the end of the file is let pass, and so is one that a failed
    // read kept from view (the tag was read whole; the walk ends at the next step); a body is
    // not.
    const bool good =
        StreamIdZero(header) && (got == whole ? SizeFieldMatches(header, size) : bodyWhole);
    if (good) {
      report_.EndsInsideTag = report_.EndsInsideTag || (got < whole && !broken_);
      Hand(tag, got);
      Consume(got);
      return Step::kTag;
    }
    if (got < whole && broken_) {
      return Step::kReadFailure;  // the tag cannot be judged
    }
    const Step skipped = SkipDamage(!bodyWhole);
    if (skipped != Step::kTag) {
      return skipped;
    }
  }
}

TagWalker::Step TagWalker::SkipDamage(bool runsPastEnd) {
  const std::int64_t start = position_;
  if (!SkipZeros()) {
    return stopReason_;  // padding up to the end (kEnd), or the walk must stop
  }
  // No resync point starts at a 0 byte, nor at the damaged tag's own first byte.
  if (position_ == start) {
    Consume(1);
  }
  const bool found = FindResyncPoint();
  Record(start, position_ - start);
  if (!found) {
    report_.EndsInsideTag = report_.EndsInsideTag || (runsPastEnd && stopReason_ == Step::kEnd);
    return stopReason_;
  }
  return Step::kTag;
}

bool TagWalker::SkipZeros() {
  for (;;) {
    std::size_t available = Available();
    if (available == 0) {
      available = Look(kScanChunk);
      if (available == 0) {
        stopReason_ = broken_ ? Step::kReadFailure : Step::kEnd;
        return false;
      }
    }
    const std::size_t zeros = FirstNonZero(input_.Peek(), available);
    Consume(zeros);
    if (zeros < available) {
      return true;
    }
    if (!Scanned()) {
      stopReason_ = Step::kStopped;
      return false;
    }
  }
}

bool TagWalker::FindResyncPoint() {
  for (;;) {
    std::size_t available = Available();
    if (available < kHeader) {
      available = Look(kScanChunk + kHeader);
      if (available < kHeader) {
        // No header fits before the end: the rest is skipped.
        stopReason_ = broken_ ? Step::kReadFailure : Step::kEnd;
        if (!broken_) {
          Consume(available);
        }
        return false;
      }
    }
    // The positions whose whole header lies in the block.
    const std::size_t positions = std::min(available - kHeader + 1, kScanChunk);
    for (std::size_t at = 0; (at = NextPlausible(input_.Peek(), at, positions)) < positions; ++at) {
      bool broken = false;
      if (IsResyncPoint(at, broken)) {
        Consume(at);
        return true;
      }
      if (broken) {
        Consume(at);
        stopReason_ = Step::kReadFailure;
        return false;
      }
    }
    Consume(positions);
    if (!Scanned()) {
      stopReason_ = Step::kStopped;
      return false;
    }
  }
}

bool TagWalker::IsResyncPoint(std::size_t offset, bool& broken) {
  const std::size_t size = Body24(input_.Peek() + offset);
  const std::size_t tagEnd = offset + kAroundBody + size;
  const std::size_t wanted = tagEnd + kHeader;  // the tag and the header after it
  const std::size_t got = Available() >= wanted ? wanted : Look(wanted);
  if (got < tagEnd) {
    broken = broken_;
    return false;  // its body or size field runs past the end of the file
  }
  const std::uint8_t* header = input_.Peek() + offset;
  if (!SizeFieldMatches(header, size)) {
    return false;
  }
  if (got < wanted) {
    broken = broken_;
    return !broken_;  // fewer than 11 bytes remain after it
  }
  return Plausible(input_.Peek() + tagEnd);
}

bool TagWalker::Scanned() {
  if (position_ - hookedAt_ < kHookInterval) {
    return true;
  }
  hookedAt_ = position_;
  return !hook_ || hook_(position_);
}

void TagWalker::Record(std::int64_t offset, std::int64_t length) {
  ++report_.SkippedPlaces;
  report_.SkippedBytes += length;
  if (report_.SkippedStretches.size() < WalkReport::kListedStretches) {
    report_.SkippedStretches.push_back({offset, length});
  }
}

}  // namespace tunelift
