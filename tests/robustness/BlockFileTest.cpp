// The block-buffered files under pieces of every size: the bytes that reach a file are exactly
// those written, in order, whatever goes through the block and whatever passes it by; reads
// deliver the file's bytes whatever their sizes; a refused write leaves the file failed; pieces
// written together land in order; a block kept by another reader is left as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/BlockFile.h"
#include "platform/MemoryFileSystem.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

using platform::kBlockSize;
using platform::kFirstOutputBlockSize;
using platform::kPassThroughSize;

// Piece sizes around every edge of the buffering, and small ones as a tag walk makes them.
std::vector<std::size_t> PieceSizes() {
  std::vector<std::size_t> sizes = {0, 1, 3, 4, 11, 262, 4096};
  for (std::size_t edge : {kFirstOutputBlockSize, kPassThroughSize, kBlockSize}) {
    sizes.insert(sizes.end(), {edge - 1, edge, edge + 1});
  }
  return sizes;
}

Bytes Noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) {
    b = static_cast<std::uint8_t>(random());
  }
  return bytes;
}

TEST(BlockFileTest, WrittenBytesAreExactlyThoseGivenWithPatchesInPlace) {
  const std::vector<std::size_t> sizes = PieceSizes();
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    platform::MemoryFileSystem files;
    platform::OutputFile out;
    ASSERT_TRUE(out.Create(files, "/f", platform::CreateMode::kNew));
    std::mt19937 random(seed);
    const Bytes source = Noise(3 * kBlockSize, seed);
    Bytes expected;
    for (int piece = 0; piece < 40; ++piece) {
      const std::size_t size = sizes[random() % sizes.size()];
      const std::size_t from = random() % (source.size() - size);
      ASSERT_TRUE(out.Write(source.data() + from, size));
      expected.insert(expected.end(), source.begin() + static_cast<std::ptrdiff_t>(from),
                      source.begin() + static_cast<std::ptrdiff_t>(from + size));
      if (random() % 10 == 0 && expected.size() >= 8) {
        // A header patch as the AVI writer makes it, then on at the end again.
        const std::uint8_t patch[4] = {0xDE, 0xAD, 0xBE, static_cast<std::uint8_t>(piece)};
        ASSERT_TRUE(out.Seek(4));
        ASSERT_TRUE(out.Write(patch, 4));
        std::copy(patch, patch + 4, expected.begin() + 4);
        ASSERT_TRUE(out.Seek(static_cast<std::int64_t>(expected.size())));
      }
    }
    EXPECT_TRUE(out.Close());
    EXPECT_TRUE(files.Contents("/f") == expected) << files.Contents("/f").size() << " bytes";
    EXPECT_EQ(files.OpenHandleCount(), 0);
  }
}

TEST(BlockFileTest, ReadsDeliverTheFileWhateverTheirSizes) {
  const std::vector<std::size_t> sizes = PieceSizes();
  const Bytes contents = Noise(3 * kBlockSize + 12345, 7);
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    platform::MemoryFileSystem files;
    files.PutFile("/f", contents);
    platform::InputFile in;
    ASSERT_TRUE(in.Open(files, "/f"));
    EXPECT_EQ(in.Size(), static_cast<std::int64_t>(contents.size()));
    std::mt19937 random(seed);
    std::size_t position = 0;
    for (int piece = 0; piece < 400 && position < contents.size(); ++piece) {
      if (random() % 25 == 0) {
        position = random() % contents.size();  // a seek, as to the data offset
        ASSERT_TRUE(in.Seek(static_cast<std::int64_t>(position)));
      }
      const std::size_t size = sizes[random() % sizes.size()];
      Bytes got(size + 1, 0xEE);
      const std::size_t count = in.Read(got.data(), size);
      const std::size_t expected = std::min(size, contents.size() - position);
      ASSERT_EQ(count, expected) << "at " << position;
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(count),
                             contents.begin() + static_cast<std::ptrdiff_t>(position)));
      ASSERT_EQ(got[size], 0xEE);  // nothing past the request
      position += count;
    }
    // At the end: short, then nothing.
    ASSERT_TRUE(in.Seek(static_cast<std::int64_t>(contents.size() - 5)));
    std::uint8_t tail[11];
    EXPECT_EQ(in.Read(tail, sizeof tail), 5u);
    EXPECT_EQ(in.Read(tail, sizeof tail), 0u);
    in.Close();
    EXPECT_EQ(files.OpenHandleCount(), 0);
  }
}

TEST(BlockFileTest, ARefusedWriteLeavesTheFileFailedWithWhatFitted) {
  for (const std::size_t piece : PieceSizes()) {
    if (piece == 0) {
      continue;
    }
    SCOPED_TRACE(piece);
    platform::MemoryFileSystem files;
    const std::uint64_t limit = 2 * kBlockSize + 7;
    files.LimitFileSize("/f", limit);
    platform::OutputFile out;
    ASSERT_TRUE(out.Create(files, "/f", platform::CreateMode::kNew));
    const Bytes source = Noise(piece, static_cast<std::uint32_t>(piece));
    Bytes written;
    bool refused = false;
    while (!refused && written.size() < 3 * kBlockSize) {
      refused = !out.Write(source.data(), source.size());
      written.insert(written.end(), source.begin(), source.end());
    }
    if (!refused) {
      refused = !out.Flush();  // the rest still sat in the block
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(out.Failed());
    EXPECT_FALSE(out.Write(source.data(), 1));
    EXPECT_FALSE(out.Flush());
    EXPECT_FALSE(out.Seek(0));
    EXPECT_FALSE(out.Close());
    ASSERT_EQ(files.Contents("/f").size(), limit);
    EXPECT_TRUE(
        std::equal(files.Contents("/f").begin(), files.Contents("/f").end(), written.begin()));
    EXPECT_EQ(files.OpenHandleCount(), 0);
  }
}

// Pieces written together reach the file one after the other, as written one by one: in memory
// (the file system's own loop) and in a real file (one system call for up to IOV_MAX pieces),
// through the block when they are small together and past it when they are not.
TEST(BlockFileTest, PiecesWrittenTogetherLandInOrder) {
  const std::vector<std::size_t> sizes = PieceSizes();
  const Bytes source = Noise(3 * kBlockSize, 11);
  TempDir dir;
  platform::MemoryFileSystem memory;
  for (platform::FileSystem* files :
       {static_cast<platform::FileSystem*>(&memory), &platform::SystemFiles()}) {
    const std::string path = files == &memory ? "/f" : dir / "f";
    platform::OutputFile out;
    ASSERT_TRUE(out.Create(*files, path, platform::CreateMode::kNew));
    std::mt19937 random(5);
    Bytes expected;
    const auto piece = [&](std::size_t size) {
      const std::size_t from = random() % (source.size() - size);
      expected.insert(expected.end(), source.begin() + static_cast<std::ptrdiff_t>(from),
                      source.begin() + static_cast<std::ptrdiff_t>(from + size));
      return platform::WritePiece{source.data() + from, size};
    };
    for (int round = 0; round < 30; ++round) {
      std::vector<platform::WritePiece> pieces;
      const std::size_t count = 1 + random() % 6;
      for (std::size_t i = 0; i < count; ++i) {
        pieces.push_back(piece(sizes[random() % sizes.size()]));
      }
      ASSERT_TRUE(out.WritePieces(pieces));
      ASSERT_TRUE(out.Write(source.data(), 3));  // a small write between, held in the block
      expected.insert(expected.end(), source.begin(), source.begin() + 3);
    }
    // More pieces than one system call takes, empty ones among them.
    std::vector<platform::WritePiece> many;
    for (int i = 0; i < 3000; ++i) {
      many.push_back(piece(i % 7 == 0 ? 0 : 100 + static_cast<std::size_t>(i % 5)));
    }
    ASSERT_TRUE(out.WritePieces(many));
    ASSERT_TRUE(out.Close());
    EXPECT_TRUE((files == &memory ? memory.Contents(path) : ReadFileBytes(path)) == expected);
  }

  // A file that takes only part of them: refused, with what fitted, and failed from then on.
  memory.LimitFileSize("/full", kPassThroughSize + 5);
  platform::OutputFile full;
  ASSERT_TRUE(full.Create(memory, "/full", platform::CreateMode::kNew));
  const std::vector<platform::WritePiece> pieces(3, {source.data(), kPassThroughSize});
  EXPECT_FALSE(full.WritePieces(pieces));
  EXPECT_TRUE(full.Failed());
  EXPECT_FALSE(full.Close());
  EXPECT_EQ(memory.Contents("/full").size(), kPassThroughSize + 5);
}

// A block that a reader on another thread keeps (a frame handed on where it lies) is never
// overwritten: the file reads on into a new block, and back into its own once it is let go.
TEST(BlockFileTest, ASharedBlockIsLeftAsItIs) {
  const Bytes contents = Noise(4 * kBlockSize + 99, 3);
  platform::MemoryFileSystem files;
  files.PutFile("/f", contents);
  platform::InputFile in;
  ASSERT_TRUE(in.Open(files, "/f"));
  std::uint8_t first[10];
  ASSERT_EQ(in.Read(first, sizeof first), sizeof first);
  ASSERT_EQ(in.Buffered(), kBlockSize - sizeof first);
  const std::uint8_t* taken = in.TakeBuffered(1000);
  std::shared_ptr<const std::uint8_t[]> kept = in.ShareBlock();
  EXPECT_EQ(in.BlockSize(), kBlockSize);
  ASSERT_EQ(taken, kept.get() + sizeof first);

  // Reads in pieces as a tag walk makes them, `count` bytes from where the last one ended.
  std::size_t position = sizeof first + 1000;
  const auto readOn = [&](std::size_t count) {
    for (std::size_t end = position + count; position < end;) {
      std::uint8_t piece[4096];
      const std::size_t size = std::min(sizeof piece, end - position);
      ASSERT_EQ(in.Read(piece, size), size);
      ASSERT_TRUE(std::equal(piece, piece + size, contents.begin() + position));
      position += size;
    }
  };
  readOn(kBlockSize + 500);  // on through the next block
  EXPECT_TRUE(std::equal(kept.get(), kept.get() + kBlockSize, contents.begin()));
  EXPECT_NE(in.ShareBlock().get(), kept.get());

  // Let go, the block in use is read into again: no new block for every refill.
  kept.reset();
  const std::uint8_t* current = in.ShareBlock().get();
  readOn(2 * kBlockSize);
  EXPECT_EQ(in.ShareBlock().get(), current);
}

// Looking ahead: any count of bytes from the next one on lies in the block in one piece, from a
// file and from a pipe, while the walk moves on in steps of every size; a block shared with a
// reader on another thread keeps its bytes; one grown past the largest kept size goes back to
// its first size once it can.
TEST(BlockFileTest, LookAheadHoldsWhatIsAskedInOnePiece) {
  const Bytes contents = Noise(3 * kBlockSize + platform::InputFile::kLargestKeptBlock, 13);
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    platform::MemoryFileSystem files;
    files.PutFile("/f", contents);
    if (pipe) {
      files.MakeStream("/f");
    }
    platform::InputFile in;
    ASSERT_TRUE(in.Open(files, "/f"));
    std::mt19937 random(pipe ? 2 : 1);
    const std::vector<std::size_t> looks = {
        1, 11, 4096, kBlockSize - 1, kBlockSize, 3 * kBlockSize + 17, 16 << 20};
    std::size_t position = 0;
    std::shared_ptr<const std::uint8_t[]> kept;
    Bytes keptBytes;
    for (int step = 0; step < 60 && position < contents.size(); ++step) {
      const std::size_t look = looks[random() % looks.size()];
      const std::size_t held = in.Fill(look);
      ASSERT_EQ(held >= look, contents.size() - position >= look) << "at " << position;
      ASSERT_LE(held, contents.size() - position);
      ASSERT_EQ(in.Position(), static_cast<std::int64_t>(position));
      ASSERT_TRUE(std::equal(in.Peek(), in.Peek() + std::min(held, look),
                             contents.begin() + static_cast<std::ptrdiff_t>(position)));
      if (step % 7 == 3) {
        kept = in.ShareBlock();  // a frame handed on where it lies
        keptBytes.assign(kept.get(), kept.get() + in.BlockSize());
      }
      const std::size_t skip = std::min(held, random() % (2 * kBlockSize));
      in.Skip(skip);
      position += skip;
    }
    ASSERT_TRUE(kept);
    EXPECT_TRUE(std::equal(keptBytes.begin(), keptBytes.end(), kept.get()));

    // At the end: what is left, then nothing.
    in.Skip(in.Fill(contents.size()));
    EXPECT_EQ(in.Fill(1), 0u);
    EXPECT_FALSE(in.Failed());

    // A look-ahead past the largest kept block, then small steps: back to the first size.
    platform::InputFile big;
    ASSERT_TRUE(big.Open(files, "/f"));
    const std::size_t largest = platform::InputFile::kLargestKeptBlock;
    ASSERT_GE(big.Fill(largest + 1), largest + 1);
    EXPECT_GT(big.BlockSize(), largest);
    // Read on in small steps: once the room it has left is used, the block is a small one again.
    std::size_t at = 0;
    while (big.BlockSize() > kBlockSize && at < largest + 2 * kBlockSize) {
      ASSERT_GE(big.Fill(4096), 4096u);
      ASSERT_TRUE(std::equal(big.Peek(), big.Peek() + 4096,
                             contents.begin() + static_cast<std::ptrdiff_t>(at)));
      big.Skip(4096);
      at += 4096;
    }
    EXPECT_LE(big.BlockSize(), kBlockSize);
    EXPECT_LT(at, largest + 2 * kBlockSize);
  }
}

}  // namespace
}  // namespace tunelift::testing
