/*
 * Keeps the idx1 entries of an AVI's frames in order and writes them out at the end. Add stores
 * three values for each frame. Once the count in memory reaches its limit, Spill formats those
 * entries as 16-byte records, appends them to a temporary file made on the first spill, and
 * empties memory. WriteTo first reads the file back from its start, then formats what is still
 * held, so the output keeps the order of the Add calls. Reset must come before Add, since it sets
 * the file system that Spill uses.
 */
#include "writers/AviIndex.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/ByteOrder.h"

namespace tunelift {
namespace {

constexpr char kFrameChunkId[] = "00dc";
// Bounds the scratch buffer of Spill and WriteTo, so formatting and reading back never need the
// whole index at once.
constexpr std::int64_t kEntriesPerPiece = 65536;  // 1 MiB of idx1 bytes

}  // namespace

AviIndex::~AviIndex() {
  Close();
}

void AviIndex::Reset(platform::FileSystem& files, std::string folder, std::int64_t framesInMemory) {
  Close();
  files_ = &files;
  folder_ = std::move(folder);
  // Clamped to 1; with 0, inMemory_ would never equal the limit after the first Add.
  framesInMemory_ = std::max<std::int64_t>(framesInMemory, 1);
  values_ = clsDynamicArray();
  inMemory_ = 0;
  spilled_ = 0;
}

bool AviIndex::Add(std::int32_t flags, std::int32_t offset, std::int32_t size) {
  // The spill comes before the entry that would pass the limit is stored; when it fails, the entry
  // is not added.
  if (inMemory_ == framesInMemory_ && !Spill()) {
    return false;
  }
  values_.Add(flags);
  values_.Add(offset);
  values_.Add(size);
  ++inMemory_;
  return true;
}

std::size_t AviIndex::Format(std::uint8_t* out, std::int64_t first, std::int64_t count) const {
  std::uint8_t* at = out;
  for (std::int64_t i = first; i < first + count; ++i) {
    const auto value = [&](int k) {
      // Entry i's values sit at 3i, 3i+1 and 3i+2: entry 2 reads values 6, 7 and 8.
      return static_cast<std::uint32_t>(values_.GetValue(static_cast<std::int32_t>(3 * i + k)));
    };
    std::memcpy(at, kFrameChunkId, 4);
    StoreLittleEndian(at + 4, value(0), 4);   // flags
    StoreLittleEndian(at + 8, value(1), 4);   // offset
    StoreLittleEndian(at + 12, value(2), 4);  // size
    at += kEntrySize;
  }
  return static_cast<std::size_t>(at - out);
}

bool AviIndex::Spill() {
  if (file_ == platform::kInvalidHandle) {
    int error = 0;
    file_ = files_->CreateTemporary(folder_, &error);
    if (file_ == platform::kInvalidHandle) {
      return false;
    }
  }
  const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(kEntriesPerPiece * kEntrySize);
  // With 262144 entries held, four pieces of 65536 go out.
  for (std::int64_t first = 0; first < inMemory_; first += kEntriesPerPiece) {
    const std::size_t bytes =
        Format(piece.get(), first, std::min(kEntriesPerPiece, inMemory_ - first));
    if (files_->Write(file_, piece.get(), bytes) != bytes) {
      return false;
    }
  }
  // The counts change only after every piece was written.
  spilled_ += inMemory_;
  inMemory_ = 0;
  values_ = clsDynamicArray();
  return true;
}

bool AviIndex::WriteTo(SectionOutput& out) {
  // A piece of the index's bytes at a time; no larger than the whole index of a short file.
  const std::int64_t pieceEntries = std::min(kEntriesPerPiece, std::max(spilled_, inMemory_));
  const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(
      static_cast<std::size_t>(std::max<std::int64_t>(pieceEntries, 1)) * kEntrySize);
  if (spilled_ > 0) {
    // Spills leave the position at the file's end.
    if (!files_->Seek(file_, 0)) {
      return false;
    }
    for (std::int64_t left = spilled_ * static_cast<std::int64_t>(kEntrySize); left > 0;) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(left, pieceEntries * static_cast<std::int64_t>(kEntrySize)));
      if (files_->Read(file_, piece.get(), want) != static_cast<std::int64_t>(want)) {
        return false;
      }
      out.Write(piece.get(), want);
      left -= static_cast<std::int64_t>(want);
    }
  }
  // Held entries come after the spilled ones, which were added earlier.
  for (std::int64_t first = 0; first < inMemory_; first += pieceEntries) {
    out.Write(piece.get(), Format(piece.get(), first, std::min(pieceEntries, inMemory_ - first)));
  }
  return true;
}

void AviIndex::Close() {
  if (file_ != platform::kInvalidHandle) {
    files_->Close(file_);
    file_ = platform::kInvalidHandle;
  }
}

}  // namespace tunelift
