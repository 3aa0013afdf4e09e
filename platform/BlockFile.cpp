#include "platform/BlockFile.h"

#include <algorithm>
#include <cstring>

namespace tunelift::platform {

InputFile::~InputFile() {
  Close();
}

bool InputFile::Open(FileSystem& files, const std::string& path, int* error) {
  Close();
  files_ = &files;
  handle_ = files.OpenForReading(path, error);
  if (handle_ == kInvalidHandle) {
    return false;
  }
  size_ = files.Size(handle_);
  return true;
}

std::int64_t InputFile::ReadFile(std::uint8_t* data, std::size_t size) {
  const std::int64_t got = files_->Read(handle_, data, size);
  if (got < 0) {
    failed_ = true;
    exhausted_ = true;
    return 0;
  }
  fileOffset_ += got;
  // A short count comes at the end, or just before an error: the next read tells which.
  exhausted_ = got == 0;
  return got;
}

std::size_t InputFile::FirstBlockSize() const {
  // A file smaller than a block gets a block of its own size (the size may be out of date, so
  // the block size only decides how much one read asks for); a pipe gets a whole block.
  constexpr std::size_t kSmallestBlock = std::size_t{4} << 10;
  return size_ < 0 ? kBlockSize
                   : static_cast<std::size_t>(std::clamp<std::int64_t>(
                         size_, kSmallestBlock, static_cast<std::int64_t>(kBlockSize)));
}

bool InputFile::Refill() {
  if (!block_) {
    capacity_ = FirstBlockSize();
    block_ = std::make_shared_for_overwrite<std::uint8_t[]>(capacity_);
  }
  // A block that someone else keeps stays as it is: the bytes go into a new one. (Only this
  // object hands out shares, so a count of 1 cannot rise behind its back.)
  std::shared_ptr<std::uint8_t[]> fresh;
  if (block_.use_count() > 1) {
    fresh = std::make_shared_for_overwrite<std::uint8_t[]>(capacity_);
  }
  const std::int64_t offset = fileOffset_;
  const auto got =
      static_cast<std::size_t>(ReadFile(fresh ? fresh.get() : block_.get(), capacity_));
  if (got == 0) {
    return false;  // the block keeps its bytes, so a seek back into them still works
  }
  if (fresh) {
    block_ = std::move(fresh);
  }
  blockOffset_ = offset;
  begin_ = 0;
  end_ = got;
  return true;
}

std::size_t InputFile::ReadOutsideBlock(std::uint8_t* data, std::size_t size) {
  if (!IsOpen()) {
    return 0;
  }
  std::size_t done = 0;
  while (done < size) {
    if (begin_ < end_) {
      const std::size_t take = std::min(size - done, end_ - begin_);
      std::memcpy(data + done, block_.get() + begin_, take);
      begin_ += take;
      done += take;
      continue;
    }
    if (exhausted_) {
      break;
    }
    if (block_ && size - done >= std::min(capacity_, kPassThroughSize)) {
      // A large body goes straight into the caller's buffer; the block is empty then.
      blockOffset_ = fileOffset_;
      begin_ = end_ = 0;
      done += static_cast<std::size_t>(ReadFile(data + done, size - done));
      blockOffset_ = fileOffset_;
      continue;
    }
    if (!Refill()) {
      break;
    }
  }
  return done;
}

void InputFile::MakeRoom(std::size_t count, std::size_t reserve) {
  const std::size_t held = Buffered();
  const std::size_t first = FirstBlockSize();
  std::size_t capacity = block_ ? capacity_ : first;
  if (count > capacity) {
    // What is asked (or reserved) and a block more, so that a look-ahead that moves on through
    // the file moves its bytes to the front once a block, not at every step; of a file, no more
    // than is left of it.
    capacity = std::max(count, reserve) + kBlockSize;
    if (size_ >= 0) {
      capacity = std::max(count, static_cast<std::size_t>(std::clamp<std::int64_t>(
                                     size_ - Position(), 0, static_cast<std::int64_t>(capacity))));
    }
  } else if (capacity > kLargestKeptBlock && std::max(held, count) <= first) {
    capacity = first;
  }
  // A block that someone else keeps, or one of another size, is left as it is: the bytes go
  // into a new one.
  if (!block_ || capacity != capacity_ || block_.use_count() > 1) {
    auto fresh = std::make_shared_for_overwrite<std::uint8_t[]>(capacity);
    if (held > 0) {
      std::memcpy(fresh.get(), block_.get() + begin_, held);
    }
    block_ = std::move(fresh);
    capacity_ = capacity;
  } else if (begin_ > 0 && held > 0) {
    std::memmove(block_.get(), block_.get() + begin_, held);
  }
  blockOffset_ += static_cast<std::int64_t>(begin_);
  begin_ = 0;
  end_ = held;
}

std::size_t InputFile::FillOutsideBlock(std::size_t count, std::size_t reserve) {
  if (!IsOpen()) {
    return 0;
  }
  while (Buffered() < count && !exhausted_) {
    // The bytes in use move to the front once a block's worth was passed over, also in a block
    // that grew: the part of it that reads go into stays small, and in the processor's cache.
    if (!block_ || capacity_ - begin_ < count || begin_ >= kBlockSize) {
      MakeRoom(count, reserve);
    }
    // A block larger than a block's size is read into only as far as asked (and a block more).
    const std::size_t room = std::min(capacity_ - end_, std::max(count - Buffered(), kBlockSize));
    end_ += static_cast<std::size_t>(ReadFile(block_.get() + end_, room));
  }
  return Buffered();
}

bool InputFile::ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count) {
  if (!IsOpen() || offset < 0) {
    return false;
  }
  const auto size = static_cast<std::int64_t>(count);
  if (offset >= blockOffset_ && offset + size <= blockOffset_ + static_cast<std::int64_t>(end_)) {
    std::memcpy(data, block_.get() + (offset - blockOffset_), count);
    return true;
  }
  if (size_ < 0 || !files_->Seek(handle_, offset)) {
    return false;
  }
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t got = files_->Read(handle_, data + done, count - done);
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  // Back to where the block ends, for the reads to come.
  if (!files_->Seek(handle_, fileOffset_)) {
    failed_ = true;
    return false;
  }
  return done == count;
}

bool InputFile::Seek(std::int64_t offset) {
  if (!IsOpen() || offset < 0) {
    failed_ = failed_ || IsOpen();
    return false;
  }
  if (offset >= blockOffset_ && offset <= blockOffset_ + static_cast<std::int64_t>(end_)) {
    begin_ = static_cast<std::size_t>(offset - blockOffset_);
    return true;
  }
  if (files_->Seek(handle_, offset)) {
    blockOffset_ = fileOffset_ = offset;
    begin_ = end_ = 0;
    exhausted_ = false;
    return true;
  }
  // A pipe cannot seek; forwards, the bytes between are read and dropped.
  const std::int64_t position = blockOffset_ + static_cast<std::int64_t>(begin_);
  if (offset < position) {
    failed_ = true;
    return false;
  }
  std::int64_t skip = offset - position;
  std::uint8_t scrap[4096];
  while (skip > 0) {
    const std::size_t got = Read(scrap, static_cast<std::size_t>(std::min<std::int64_t>(
                                            skip, static_cast<std::int64_t>(sizeof scrap))));
    if (got == 0) {
      return false;  // the end came first: reads deliver nothing more
    }
    skip -= static_cast<std::int64_t>(got);
  }
  return true;
}

void InputFile::Close() {
  if (handle_ != kInvalidHandle) {
    files_->Close(handle_);
  }
  handle_ = kInvalidHandle;
  size_ = 0;
  block_.reset();
  capacity_ = 0;
  begin_ = 0;
  end_ = 0;
  blockOffset_ = 0;
  fileOffset_ = 0;
  exhausted_ = false;
  failed_ = false;
}

OutputFile::~OutputFile() {
  Close();
}

bool OutputFile::Create(FileSystem& files, const std::string& path, CreateMode mode, int* error) {
  Close();
  files_ = &files;
  handle_ = files.Create(path, mode, error);
  failed_ = false;
  used_ = 0;
  return handle_ != kInvalidHandle;
}

bool OutputFile::CreateUnique(FileSystem& files, const std::string& pattern, std::string* path,
                              int* error) {
  Close();
  files_ = &files;
  handle_ = files.CreateUnique(pattern, path, error);
  failed_ = false;
  used_ = 0;
  return handle_ != kInvalidHandle;
}

bool OutputFile::WriteOut(const std::uint8_t* data, std::size_t size) {
  if (files_->Write(handle_, data, size) != size) {
    failed_ = true;
  }
  return !failed_;
}

bool OutputFile::Write(const std::uint8_t* data, std::size_t size) {
  // Most writes of a run are small pieces that fit into the block as it is.
  if (size != 0 && size < capacity_ - used_ && !failed_) {
    std::memcpy(block_.get() + used_, data, size);
    used_ += size;
    return true;
  }
  return WriteSlowly(data, size);
}

bool OutputFile::WritePieces(std::span<const WritePiece> pieces) {
  std::size_t total = 0;
  for (const WritePiece& piece : pieces) {
    total += piece.size;
  }
  if (total < kPassThroughSize) {
    return std::all_of(pieces.begin(), pieces.end(),
                       [&](const WritePiece& piece) { return Write(piece.data, piece.size); });
  }
  if (!Flush()) {
    return false;
  }
  if (files_->WritePieces(handle_, pieces) != total) {
    failed_ = true;
  }
  return !failed_;
}

bool OutputFile::WriteSlowly(const std::uint8_t* data, std::size_t size) {
  if (!IsOpen() || failed_) {
    return false;
  }
  while (size > 0) {
    if (size >= kPassThroughSize) {
      // A large piece goes straight to the file, after what the block holds.
      return Flush() && WriteOut(data, size);
    }
    if (used_ == capacity_) {
      // No block yet, or the first, small one is full: continue in a block of full size.
      auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(
          capacity_ == 0 ? kFirstOutputBlockSize : kBlockSize);
      if (used_ > 0) {
        std::memcpy(bigger.get(), block_.get(), used_);
      }
      block_ = std::move(bigger);
      capacity_ = capacity_ == 0 ? kFirstOutputBlockSize : kBlockSize;
    }
    const std::size_t take = std::min(size, capacity_ - used_);
    std::memcpy(block_.get() + used_, data, take);
    used_ += take;
    data += take;
    size -= take;
    if (used_ == kBlockSize && !Flush()) {
      return false;
    }
  }
  return true;
}

bool OutputFile::Flush() {
  if (!IsOpen() || failed_) {
    return false;
  }
  const std::size_t pending = used_;
  used_ = 0;
  return pending == 0 || WriteOut(block_.get(), pending);
}

bool OutputFile::Seek(std::int64_t offset) {
  if (!Flush()) {
    return false;
  }
  if (!files_->Seek(handle_, offset)) {
    failed_ = true;
  }
  return !failed_;
}

bool OutputFile::Close() {
  if (!IsOpen()) {
    return true;
  }
  const bool flushed = !failed_ && Flush();
  const bool closed = files_->Close(handle_);
  handle_ = kInvalidHandle;
  block_.reset();
  capacity_ = 0;
  used_ = 0;
  const bool ok = flushed && closed;
  failed_ = false;
  return ok;
}

}  // namespace tunelift::platform
