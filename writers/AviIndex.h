// The idx1 entries of video.avi as its frames are written: flags, offset and size of each frame
// chunk. An AVI within 4 GiB can hold a hundred million frames, so past a few MiB the entries go
// to an unnamed file in the destination folder, which is gone once the index is written.
#pragma once

#include <cstdint>
#include <string>

#include "core/clsDynamicArray.h"
#include "platform/FileSystem.h"
#include "writers/SectionOutput.h"

namespace tunelift {

class AviIndex {
 public:
  // Frames whose entries stay in memory before they move to the file (3 MiB of values).
  static constexpr std::int64_t kFramesInMemory = std::int64_t{1} << 18;
  static constexpr std::size_t kEntrySize = 16;

  AviIndex() = default;
  ~AviIndex();
  AviIndex(const AviIndex&) = delete;
  AviIndex& operator=(const AviIndex&) = delete;

  // Drops every entry (and the file, if there is one). Entries of later frames move to a file in
  // `folder` of `files` once `framesInMemory` are held.
  void Reset(platform::FileSystem& files, std::string folder,
             std::int64_t framesInMemory = kFramesInMemory);
  // False when the entries could not be moved to the file.
  bool Add(std::int32_t flags, std::int32_t offset, std::int32_t size);
  std::int64_t Count() const { return spilled_ + inMemory_; }
  // Writes every entry as its 16 idx1 bytes ("00dc", flags, offset, size), in order; false when
  // the file could not be read back.
  bool WriteTo(SectionOutput& out);
  // Closes and so removes the file.
  void Close();

 private:
  bool Spill();
  // Formats the entries held in memory as idx1 bytes into `out`; returns the byte count.
  std::size_t Format(std::uint8_t* out, std::int64_t first, std::int64_t count) const;

  platform::FileSystem* files_ = nullptr;
  std::string folder_;
  std::int64_t framesInMemory_ = kFramesInMemory;
  clsDynamicArray values_;  // three values a frame, for the frames since the last spill
  std::int64_t inMemory_ = 0;
  std::int64_t spilled_ = 0;
  platform::FileHandle file_ = platform::kInvalidHandle;
};

}  // namespace tunelift
