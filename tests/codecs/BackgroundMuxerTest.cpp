// The MP4 muxer on a thread of its own beside the run: the same file as the muxer alone,
// whatever the batch and queue sizes, and every failure on its thread seen at the run's next
// call. A program of its own, so that the thread sanitizer's build makes only it.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>

#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/BlockFile.h"
#include "tests/codecs/CodecFiles.h"
#include "tests/codecs/Mp4Sources.h"
#include "tests/support/RecordingView.h"
#include "tests/support/Workspace.h"
#include "writers/BackgroundMuxer.h"
#include "writers/Mp4Muxer.h"

namespace tunelift::testing {
namespace {

class BackgroundMuxerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    atZero_ = new Source(MakeSource(*dir_, "0"));
  }
  static void TearDownTestSuite() {
    delete atZero_;
    delete dir_;
  }

  static mp4::BackgroundMuxer::Factory RealMuxers() {
    return [](mp4::ByteSink& sink) { return std::make_unique<mp4::Mp4Muxer>(sink); };
  }
  // The bytes of the muxer alone, and how many writes they came in.
  static std::pair<Bytes, std::size_t> Reference() {
    MemorySink sink;
    mp4::Mp4Muxer muxer(sink);
    EXPECT_TRUE(Mux(atZero_->stream, muxer));
    return {sink.bytes(), sink.writes()};
  }

  static TempDir* dir_;
  static Source* atZero_;
};

TempDir* BackgroundMuxerTest::dir_ = nullptr;
Source* BackgroundMuxerTest::atZero_ = nullptr;

TEST_F(BackgroundMuxerTest, TheSameBytesAsTheMuxerAlone) {
  const auto [reference, referenceWrites] = Reference();
  const std::size_t frames = atZero_->stream.frames.size();
  struct Sizes {
    std::size_t batch;
    std::size_t queue;
  };
  // The program's sizes; batches smaller than most frames (so these go alone) and a queue of
  // two of them; every frame a batch of its own, the run waiting for each.
  for (const Sizes sizes :
       {Sizes{mp4::BackgroundMuxer::kBatchBytes, mp4::BackgroundMuxer::kQueuedBytes},
        Sizes{4096, 8192}, Sizes{1, 1}}) {
    SCOPED_TRACE(sizes.batch);
    MemorySink sink;
    mp4::BackgroundMuxer muxer(RealMuxers(), sink, sizes.batch, sizes.queue);
    ASSERT_TRUE(Mux(atZero_->stream, muxer)) << muxer.Error();
    EXPECT_EQ(muxer.FramesWritten(), frames);
    EXPECT_TRUE(sink.bytes() == reference);
    if (sizes.batch == mp4::BackgroundMuxer::kBatchBytes) {
      // The frames of a batch (here all of them) reach the sink in one write, not one each.
      EXPECT_EQ(sink.writes(), referenceWrites - (frames - 1));
    }
  }
}

// A frame larger than the queue may hold is not copied: it is written from where it lies before
// the call returns, so the caller may reuse that memory at once.
TEST_F(BackgroundMuxerTest, LargeFramesAreWrittenBeforeTheCallReturns) {
  const auto [reference, referenceWrites] = Reference();
  MemorySink sink;
  mp4::BackgroundMuxer muxer(RealMuxers(), sink, 1024, 1024);
  const AvcStream& stream = atZero_->stream;
  const auto config = avc::ParseDecoderConfiguration(stream.record);
  ASSERT_TRUE(config);
  ASSERT_TRUE(muxer.Open(stream.record, config->first.width, config->first.height));
  Bytes scratch;
  std::size_t large = 0;
  for (const AvcFrame& frame : stream.frames) {
    scratch.assign(frame.data.begin(), frame.data.end());
    ASSERT_TRUE(muxer.WriteFrame(scratch, frame.dts, frame.pts, frame.key)) << muxer.Error();
    large += scratch.size() > 1024;
    std::fill(scratch.begin(), scratch.end(), 0xEE);  // reused at once
  }
  ASSERT_TRUE(muxer.Finish()) << muxer.Error();
  EXPECT_GT(large, 0u);
  EXPECT_TRUE(sink.bytes() == reference);
}

TEST_F(BackgroundMuxerTest, AFailureOnItsThreadShowsAtTheNextCall) {
  const std::uint64_t size = Reference().first.size();
  const AvcFrame& frame = atZero_->stream.frames.front();
  // The sink refuses bytes in the first box, in the media data (collected from a batch, or
  // written alone), in the index written at the end.
  for (const std::size_t batch : {mp4::BackgroundMuxer::kBatchBytes, std::size_t{1}}) {
    for (const std::uint64_t refuseFrom :
         {std::uint64_t{0}, std::uint64_t{40}, size / 2, size - 600, size - 1}) {
      SCOPED_TRACE(::testing::Message() << "batch " << batch << ", refused from " << refuseFrom);
      MemorySink sink(refuseFrom);
      mp4::BackgroundMuxer muxer(RealMuxers(), sink, batch, batch);
      EXPECT_FALSE(Mux(atZero_->stream, muxer));
      EXPECT_TRUE(sink.refused());
      EXPECT_NE(muxer.Error().find("refused"), std::string::npos) << muxer.Error();
      EXPECT_FALSE(muxer.WriteFrame(frame.data, 100000, 100000, true));
      EXPECT_FALSE(muxer.Finish());
      EXPECT_EQ(sink.callsAfterRefusal(), 0u);
    }
  }

  // No muxer to be had (the plugin could not be loaded): opening fails, so that no frame is
  // taken for a file that was never started, and every later call fails too.
  const std::vector<mp4::BackgroundMuxer::Factory> noMuxer = {
      [](mp4::ByteSink&) { return std::unique_ptr<mp4::Muxer>(); },
      [](mp4::ByteSink&) -> std::unique_ptr<mp4::Muxer> { throw std::runtime_error("no"); },
      nullptr};
  for (const mp4::BackgroundMuxer::Factory& make : noMuxer) {
    MemorySink sink;
    mp4::BackgroundMuxer muxer(make, sink);
    EXPECT_FALSE(muxer.Open(atZero_->stream.record, 320, 240));
    EXPECT_NE(muxer.Error().find("no MP4 muxer"), std::string::npos) << muxer.Error();
    EXPECT_FALSE(muxer.WriteFrame(atZero_->stream.frames.front().data, 0, 0, true));
    EXPECT_FALSE(muxer.Finish());
    EXPECT_NE(muxer.Error().find("no MP4 muxer"), std::string::npos) << muxer.Error();
    EXPECT_TRUE(sink.bytes().empty());
  }
}

TEST_F(BackgroundMuxerTest, CallsOutOfOrderAndAMuxerThatIsNeverFinished) {
  MemorySink sink;
  const AvcFrame& frame = atZero_->stream.frames.front();
  {
    mp4::BackgroundMuxer muxer(RealMuxers(), sink);
    EXPECT_FALSE(muxer.Open(atZero_->stream.record, 0, 240));
    EXPECT_FALSE(muxer.Open(atZero_->stream.record, 320, 240));  // failed for good
  }
  {
    mp4::BackgroundMuxer muxer(RealMuxers(), sink);
    ExpectCallsTakenInOrderOnly(muxer, atZero_->stream.record, frame.data);
    EXPECT_TRUE(muxer.Error().empty());
  }
  // Destroyed with frames still queued (the run was stopped): it returns, drops them and
  // leaks nothing (the sanitizer builds check).
  MemorySink unfinishedSink;
  mp4::BackgroundMuxer unfinished(RealMuxers(), unfinishedSink, 1, 1);
  EXPECT_TRUE(unfinished.Open(atZero_->stream.record, 320, 240));
  for (const AvcFrame& each : atZero_->stream.frames) {
    EXPECT_TRUE(unfinished.WriteFrame(each.data, each.dts, each.pts, each.key));
  }
}

// Frames that lie in blocks kept by their holders (tag bodies in the input's block) are written
// from where they lie, in one write of many pieces, and their blocks are let go once written;
// small frames are copied and their blocks not kept.
TEST_F(BackgroundMuxerTest, HeldFramesAreWrittenWhereTheyLieAndTheirBlocksLetGo) {
  const std::vector<AvcFrame>& frames = atZero_->stream.frames;
  struct Block {
    std::shared_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    bool holdsALargeFrame = false;
    std::vector<std::span<const std::uint8_t>> frames;
  };
  // Eight frames to a block, a tag header's worth of other bytes before each.
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < frames.size(); i += 8) {
    Block block;
    for (std::size_t k = i; k < std::min(i + 8, frames.size()); ++k) {
      block.size += 11 + frames[k].data.size();
    }
    block.bytes = std::make_shared<std::uint8_t[]>(block.size);
    std::size_t at = 0;
    for (std::size_t k = i; k < std::min(i + 8, frames.size()); ++k) {
      at += 11;
      std::copy(frames[k].data.begin(), frames[k].data.end(), block.bytes.get() + at);
      block.frames.emplace_back(block.bytes.get() + at, frames[k].data.size());
      block.holdsALargeFrame |= frames[k].data.size() >= mp4::BackgroundMuxer::kSmallestHeldFrame;
      at += frames[k].data.size();
    }
    blocks.push_back(std::move(block));
  }
  // Both kinds: the B-frames of the test picture are small.
  ASSERT_TRUE(
      std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.holdsALargeFrame; }));
  ASSERT_TRUE(std::any_of(frames.begin(), frames.end(), [](const AvcFrame& f) {
    return f.data.size() < mp4::BackgroundMuxer::kSmallestHeldFrame;
  }));
  const auto handOver = [&](mp4::BackgroundMuxer& muxer) {
    EXPECT_TRUE(muxer.Open(atZero_->stream.record, 320, 240));
    std::size_t k = 0;
    for (const Block& block : blocks) {
      for (const std::span<const std::uint8_t> frame : block.frames) {
        EXPECT_TRUE(muxer.WriteHeldFrame(frame, frames[k].dts, frames[k].pts, frames[k].key,
                                         block.bytes, block.size));
        ++k;
      }
    }
  };

  const auto [reference, referenceWrites] = Reference();
  MemorySink sink;
  {
    mp4::BackgroundMuxer muxer(RealMuxers(), sink);
    handOver(muxer);
    // All in the batch being filled: the blocks with a large frame are kept, once.
    for (const Block& block : blocks) {
      EXPECT_EQ(block.bytes.use_count(), block.holdsALargeFrame ? 2 : 1);
    }
    ASSERT_TRUE(muxer.Finish()) << muxer.Error();
    EXPECT_EQ(muxer.FramesWritten(), frames.size());
  }
  EXPECT_TRUE(sink.bytes() == reference);
  EXPECT_EQ(sink.pieceWrites(), 1u);
  for (const Block& block : blocks) {
    EXPECT_EQ(block.bytes.use_count(), 1);
  }

  // Never finished: the blocks are let go all the same.
  MemorySink unfinishedSink;
  {
    mp4::BackgroundMuxer unfinished(RealMuxers(), unfinishedSink, 4096, 4096);
    handOver(unfinished);
  }
  for (const Block& block : blocks) {
    EXPECT_EQ(block.bytes.use_count(), 1);
  }
}

// A whole run with the muxer beside it writes what a run with the muxer inline writes, and
// shows the same.
TEST_F(BackgroundMuxerTest, ARunWritesWhatItWritesWithTheMuxerInline) {
  // The ffmpeg file's tags 80 times over (times going on): several of the input's blocks, so
  // that the reading goes on into new blocks while the muxer's thread keeps the ones before.
  const std::vector<FlvTag> tags = ReadFlvTags(ReadFileBytes(atZero_->flv));
  FlvBuilder flv;
  for (int round = 0; round < 80; ++round) {
    for (const FlvTag& tag : tags) {
      flv.Tag(tag.type, tag.timestamp + round * 2000, tag.body);
    }
  }
  const std::string input = *dir_ / "repeated.flv";
  WriteFileBytes(input, flv.bytes());
  ASSERT_GT(flv.bytes().size(), 3 * platform::kBlockSize);

  std::array<std::array<Bytes, 3>, 2> files;
  std::array<std::array<std::string, kLabelCount>, 2> captions;
  for (const bool background : {false, true}) {
    const std::string folder = *dir_ / (background ? "run-background" : "run-inline");
    std::filesystem::create_directories(folder);
    RecordingView view;
    view.inputFile = input;
    view.folder = folder + "/";
    view.Tick(CheckBox::kVideo);
    view.Tick(CheckBox::kTimeStamps);
    RunContext run(view, platform::SystemFiles());
    run.allCodecs = true;
    run.writerSettings.MakeMuxer = RealMuxers();
    run.writerSettings.MuxInBackground = background;
    ASSERT_EQ(RunStartCommand(run), StartOutcome::kCompleted);
    captions[background] = view.captions;
    std::size_t i = 0;
    for (const char* name : {"audio.aac", "video.mp4", "timestamps.txt"}) {
      files[background][i++] = ReadFileBytes(folder + "/" + name);
    }
  }
  EXPECT_EQ(captions[0], captions[1]);
  EXPECT_EQ(captions[1][static_cast<std::size_t>(Label::kVideoCodec)], "H.264");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(files[0][i].empty()) << i;
    EXPECT_TRUE(files[0][i] == files[1][i]) << i;
  }
}

}  // namespace
}  // namespace tunelift::testing
