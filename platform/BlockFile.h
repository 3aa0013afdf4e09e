// Buffered files: the engine reads its input and writes its outputs through large blocks, so a
// run costs a few system calls per mebibyte instead of one per tag. The bytes that reach a file
// are exactly those written, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "platform/FileSystem.h"

namespace tunelift::platform {

inline constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// An output's first block; a file that outgrows it continues with kBlockSize. Small files (and
// the many small runs of tests and fuzzing) so never pay for a mebibyte they do not use.
inline constexpr std::size_t kFirstOutputBlockSize = std::size_t{64} << 10;
// A piece of at least this size goes between the file and the caller's memory directly, without
// a copy through the block.
inline constexpr std::size_t kPassThroughSize = std::size_t{256} << 10;

// A file opened for reading, read strictly forwards through one block buffer.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens a file, a pipe or a device; on failure puts the errno value into *error.
  bool Open(FileSystem& files, const std::string& path, int* error = nullptr);
  bool IsOpen() const { return handle_ != kInvalidHandle; }
  FileHandle Handle() const { return handle_; }
  // Size of the file when it was opened, in bytes; -1 for a pipe or a device, which are read to
  // their end.
  std::int64_t Size() const { return size_; }
  // Whether a read or a seek failed (an error such as EIO, not the end of the file).
  bool Failed() const { return failed_; }
  // Delivers up to `size` bytes; fewer only at the end of the file or on a read error.
  std::size_t Read(std::uint8_t* data, std::size_t size) {
    // Most reads of a tag walk are served from the block: a header, a body, a size field.
    if (size - 1 < end_ - begin_) {  // 0 < size <= end_ - begin_
      std::memcpy(data, block_.get() + begin_, size);
      begin_ += size;
      return size;
    }
    return ReadOutsideBlock(data, size);
  }
  // How many bytes the block holds from the next one on: those a Read of that many takes without
  // touching the file.
  std::size_t Buffered() const { return end_ - begin_; }
  // The next byte: Buffered() bytes from here on lie in the block in one piece.
  const std::uint8_t* Peek() const { return block_.get() + begin_; }
  // Looks ahead: makes the block hold at least `count` bytes from the next one on, in one piece,
  // reading the file as needed; the block grows when it is too small, at once to `reserve`
  // bytes when more look-ahead is to come (room that is not read into costs no memory, and a
  // block that grows in steps would hold its bytes twice while they move). Returns Buffered():
  // fewer than `count` only at the end of the file or after a failed read. The bytes stay
  // unread. Pointers into the block taken before stay valid only while someone keeps it
  // (ShareBlock).
  std::size_t Fill(std::size_t count, std::size_t reserve = 0) {
    return Buffered() >= count ? Buffered() : FillOutsideBlock(count, reserve);
  }
  // Copies `count` bytes at `offset` of the file without moving on: from the block when they lie
  // there, else from the file, which must be able to seek (a pipe cannot). True when all were
  // there; a read that fails here is not noted (the walk notes it when it gets there).
  bool ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count);
  // Passes over `count` bytes that the block holds (count <= Buffered()).
  void Skip(std::size_t count) { begin_ += count; }
  // The offset in the file of the next byte.
  std::int64_t Position() const { return blockOffset_ + static_cast<std::int64_t>(begin_); }
  // Takes the next `size` bytes, which the caller made sure are buffered, where they lie: the
  // pointer stays valid until the next read that goes past the block, or for as long as
  // someone keeps the block (ShareBlock).
  const std::uint8_t* TakeBuffered(std::size_t size) {
    const std::uint8_t* at = block_.get() + begin_;
    begin_ += size;
    return at;
  }
  // The block that TakeBuffered's bytes lie in, for a reader on another thread: while anyone
  // else keeps it, the file reads on into a new block and leaves this one as it is. Its size
  // is BlockSize().
  std::shared_ptr<const std::uint8_t[]> ShareBlock() const { return block_; }
  std::size_t BlockSize() const { return capacity_; }
  // A block grown past this for one long look-ahead goes back to its first size once what it
  // holds and what is asked of it fit there again; a smaller one stays as large as it grew.
  static constexpr std::size_t kLargestKeptBlock = std::size_t{32} << 20;
  // Moves to an absolute offset; the next Read starts there. Within the bytes of the block, and
  // forwards in a pipe, this works without seeking the file.
  bool Seek(std::int64_t offset);
  void Close();

 private:
  std::size_t ReadOutsideBlock(std::uint8_t* data, std::size_t size);
  std::size_t FillOutsideBlock(std::size_t count, std::size_t reserve);
  // Moves the unread bytes to the front of a block that can take `count` of them (`reserve`
  // when it grows).
  void MakeRoom(std::size_t count, std::size_t reserve);
  // The size of the first block: the file's own size when it is smaller than kBlockSize.
  std::size_t FirstBlockSize() const;
  bool Refill();
  // Reads from the file itself; notes a failure and the end.
  std::int64_t ReadFile(std::uint8_t* data, std::size_t size);

  FileSystem* files_ = nullptr;
  FileHandle handle_ = kInvalidHandle;
  std::int64_t size_ = 0;
  std::shared_ptr<std::uint8_t[]> block_;
  std::size_t capacity_ = 0;      // bytes of the block: kBlockSize, less for a smaller file
  std::size_t begin_ = 0;         // next unread byte of the block
  std::size_t end_ = 0;           // end of the valid bytes of the block
  std::int64_t blockOffset_ = 0;  // offset in the file of the block's first byte
  std::int64_t fileOffset_ = 0;   // offset in the file of the next byte the file gives
  bool exhausted_ = false;
  bool failed_ = false;
};

// A file opened for writing. Writes collect in one block that goes out when it is full, before
// a seek and at Close. Once the file refuses bytes, the object stays failed: nothing more is
// written and every later Write, Seek, Flush and Close reports false.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file; on failure returns false and puts the errno value into *error.
  bool Create(FileSystem& files, const std::string& path, CreateMode mode, int* error = nullptr);
  // Creates a new file named `pattern` with its last six characters made unique; *path takes
  // the name.
  bool CreateUnique(FileSystem& files, const std::string& pattern, std::string* path, int* error);
  bool IsOpen() const { return handle_ != kInvalidHandle; }
  FileHandle Handle() const { return handle_; }
  bool Failed() const { return failed_; }

  bool Write(const std::uint8_t* data, std::size_t size);
  // Writes the pieces one after the other: together as large as a block or more, in one write
  // to the file without a copy (after what the block holds); else through the block.
  bool WritePieces(std::span<const WritePiece> pieces);
  bool Seek(std::int64_t offset);
  bool Flush();
  // Writes out what is pending and closes; true when every byte reached the file.
  bool Close();

 private:
  bool WriteSlowly(const std::uint8_t* data, std::size_t size);
  bool WriteOut(const std::uint8_t* data, std::size_t size);

  FileSystem* files_ = nullptr;
  FileHandle handle_ = kInvalidHandle;
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t capacity_ = 0;  // bytes of the block: small at first, kBlockSize once it filled
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace tunelift::platform
