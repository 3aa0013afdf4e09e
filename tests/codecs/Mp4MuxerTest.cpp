// The MP4 muxer on the H.264 frames of an FLV file that ffmpeg makes (libx264 with B-frames, the
// video starting at 0 or later): ffmpeg decodes the MP4 to the same frames, at the same times;
// a sink that refuses bytes, and timestamps that MP4 cannot hold as they stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "codecs/AvcConfig.h"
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

struct Packet {
  std::int64_t dts = 0;  // milliseconds
  std::int64_t pts = 0;
  bool key = false;
};

std::int64_t Milliseconds(const std::string& seconds) {
  return std::llround(std::stod(seconds) * 1000);
}

// ffprobe's view of the video packets of `file`, in file order.
std::vector<Packet> ProbePackets(const std::string& file) {
  const ProcessResult result =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                  "packet=dts_time,pts_time,flags", "-of", "csv=p=0", file});
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<Packet> packets;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string pts;
    std::string dts;
    std::string flags;
    std::getline(fields, pts, ',');
    std::getline(fields, dts, ',');
    std::getline(fields, flags, ',');
    packets.push_back({Milliseconds(dts), Milliseconds(pts), flags.find('K') == 0});
  }
  return packets;
}

// The checksums of every picture the decoder puts out, also of those that share a presentation
// time.
std::vector<std::string> EveryDecodedFrame(const std::string& file) {
  return FrameMd5(file, "0:v", true);
}

std::vector<std::int64_t> SortedPresentationTimes(const std::vector<Packet>& packets) {
  std::vector<std::int64_t> times;
  for (const Packet& packet : packets) {
    times.push_back(packet.pts);
  }
  std::sort(times.begin(), times.end());
  return times;
}

// The engine's output file as a sink.
class OutputFileSink : public mp4::ByteSink {
 public:
  explicit OutputFileSink(platform::OutputFile& file) : file_(file) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    return file_.Write(data, size);
  }
  bool Seek(std::int64_t offset) override { return file_.Seek(offset); }

 private:
  platform::OutputFile& file_;
};

class Mp4MuxerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    atZero_ = new Source(MakeSource(*dir_, "0"));
    later_ = new Source(MakeSource(*dir_, "1.5"));
  }
  static void TearDownTestSuite() {
    delete later_;
    delete atZero_;
    delete dir_;
  }

  // Muxes `stream` into memory and then into a file, which it checks to hold the same bytes.
  static std::string MuxToFile(const AvcStream& stream, const std::string& name) {
    MemorySink memory;
    mp4::Mp4Muxer inMemory(memory);
    EXPECT_TRUE(Mux(stream, inMemory)) << inMemory.Error();
    EXPECT_EQ(inMemory.FramesWritten(), stream.frames.size());

    const std::string path = *dir_ / name;
    platform::OutputFile file;
    EXPECT_TRUE(file.Create(platform::SystemFiles(), path, platform::CreateMode::kAlways));
    OutputFileSink sink(file);
    mp4::Mp4Muxer toFile(sink);
    EXPECT_TRUE(Mux(stream, toFile)) << toFile.Error();
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFileBytes(path), memory.bytes());
    return path;
  }

  static TempDir* dir_;
  static Source* atZero_;
  static Source* later_;
};

TempDir* Mp4MuxerTest::dir_ = nullptr;
Source* Mp4MuxerTest::atZero_ = nullptr;
Source* Mp4MuxerTest::later_ = nullptr;

TEST_F(Mp4MuxerTest, SameFramesAtTheSameTimes) {
  for (const Source* source : {atZero_, later_}) {
    SCOPED_TRACE(source->flv);
    ASSERT_EQ(source->stream.frames.size(), 50u);
    const std::string mp4 = MuxToFile(source->stream, "same.mp4");

    const std::vector<std::string> frames = FrameMd5(mp4, "0:v");
    EXPECT_EQ(frames.size(), 50u);
    EXPECT_EQ(frames, FrameMd5(source->flv, "0:v"));

    // Every frame at its presentation time, the key frames where they were, and decoding times
    // that only rise.
    const std::vector<Packet> flvPackets = ProbePackets(source->flv);
    const std::vector<Packet> mp4Packets = ProbePackets(mp4);
    ASSERT_EQ(mp4Packets.size(), flvPackets.size());
    EXPECT_EQ(SortedPresentationTimes(mp4Packets), SortedPresentationTimes(flvPackets));
    for (std::size_t i = 0; i < mp4Packets.size(); ++i) {
      EXPECT_EQ(mp4Packets[i].key, flvPackets[i].key) << i;
      EXPECT_EQ(mp4Packets[i].pts, flvPackets[i].pts) << i;
      if (i > 0) {
        EXPECT_GT(mp4Packets[i].dts, mp4Packets[i - 1].dts) << i;
      }
    }
  }
}

TEST_F(Mp4MuxerTest, AVideoStartingLaterKeepsItsStart) {
  EXPECT_EQ(later_->stream.frames.front().pts, 1500);
  const std::vector<Packet> packets = ProbePackets(MuxToFile(later_->stream, "later.mp4"));
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(SortedPresentationTimes(packets).front(), 1500);
  EXPECT_EQ(SortedPresentationTimes(packets).back(), 1500 + 49 * 40);
}

TEST_F(Mp4MuxerTest, ASingleFrameIsKept) {
  AvcStream one = atZero_->stream;
  one.frames.resize(1);
  const std::vector<std::string> frames = FrameMd5(MuxToFile(one, "one.mp4"), "0:v");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames.front(), FrameMd5(atZero_->flv, "0:v").front());
}

// A sink that throws: the muxer stands between it and C code.
class ThrowingSink : public mp4::ByteSink {
 public:
  bool Write(const std::uint8_t*, std::size_t) override { throw std::runtime_error("full"); }
  bool Seek(std::int64_t) override { throw std::runtime_error("gone"); }
};

TEST_F(Mp4MuxerTest, ASinkThatRefusesBytesFailsTheMuxer) {
  MemorySink whole;
  mp4::Mp4Muxer reference(whole);
  ASSERT_TRUE(Mux(atZero_->stream, reference));
  const std::uint64_t size = whole.bytes().size();

  // In the first box, in the media data, in the index written at the end, at its last byte.
  for (const std::uint64_t refuseFrom : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{40},
                                         size / 4, size / 2, size - 600, size - 1}) {
    SCOPED_TRACE(refuseFrom);
    MemorySink sink(refuseFrom);
    mp4::Mp4Muxer muxer(sink);
    EXPECT_FALSE(Mux(atZero_->stream, muxer));
    EXPECT_TRUE(sink.refused());
    EXPECT_TRUE(muxer.Failed());
    EXPECT_NE(muxer.Error().find("refused"), std::string::npos) << muxer.Error();
    // Failed for good, and the sink is left alone.
    EXPECT_FALSE(muxer.WriteFrame(atZero_->stream.frames[0].data, 100000, 100000, true));
    EXPECT_FALSE(muxer.Finish());
    EXPECT_EQ(sink.callsAfterRefusal(), 0u);
  }

  ThrowingSink throwing;
  mp4::Mp4Muxer muxer(throwing);
  EXPECT_FALSE(Mux(atZero_->stream, muxer));
  EXPECT_TRUE(muxer.Failed());
}

TEST_F(Mp4MuxerTest, CallsOutOfOrderAndBadArguments) {
  MemorySink sink;
  const AvcFrame& frame = atZero_->stream.frames.front();
  {
    mp4::Mp4Muxer muxer(sink);
    ExpectCallsTakenInOrderOnly(muxer, atZero_->stream.record, frame.data);
    EXPECT_FALSE(muxer.Failed());
  }
  for (const auto& [width, height] : {std::pair{0, 240}, std::pair{320, -1}}) {
    mp4::Mp4Muxer muxer(sink);
    EXPECT_FALSE(muxer.Open(atZero_->stream.record, width, height));
    EXPECT_TRUE(muxer.Failed());
  }
  mp4::Mp4Muxer noRecord(sink);
  EXPECT_FALSE(noRecord.Open({}, 320, 240));
  // Opened and never finished: nothing leaks (the sanitizer build checks).
  mp4::Mp4Muxer unfinished(sink);
  EXPECT_TRUE(unfinished.Open(atZero_->stream.record, 320, 240));
  EXPECT_TRUE(unfinished.WriteFrame(frame.data, 0, 80, true));
}

// Times that MP4 cannot hold as they stand: every frame is kept, decoding times rise strictly,
// no presentation time comes before its decoding time, and the decoded pictures are those of
// the FLV.
TEST_F(Mp4MuxerTest, OddTimestampsAreAdjustedAndNoFrameIsLost) {
  AvcStream odd = atZero_->stream;
  std::vector<AvcFrame>& frames = odd.frames;
  // Frames 3 to 6 share frame 3's times; frame 20 goes back to 0; frames 30 to 39 present
  // before they decode; empty frames before frames 10 and 45.
  for (std::size_t i = 4; i <= 6; ++i) {
    frames[i].dts = frames[3].dts;
    frames[i].pts = frames[3].pts;
  }
  frames[20].dts = 0;
  frames[20].pts = 0;
  for (std::size_t i = 30; i <= 39; ++i) {
    frames[i].pts = frames[i].dts - 100;
  }
  const std::vector<AvcFrame> original = frames;
  frames.insert(frames.begin() + 45, AvcFrame{{}, frames[45].dts, frames[45].pts, false});
  frames.insert(frames.begin() + 10, AvcFrame{{}, frames[10].dts, frames[10].pts, false});

  MemorySink sink;
  mp4::Mp4Muxer muxer(sink);
  ASSERT_TRUE(Mux(odd, muxer)) << muxer.Error();
  EXPECT_EQ(muxer.FramesWritten(), 50u);
  EXPECT_EQ(muxer.EmptyFramesDropped(), 2u);
  EXPECT_EQ(muxer.DecodingTimesAdjusted(), 4u);  // frames 4, 5, 6 and 20
  EXPECT_GE(muxer.PresentationTimesAdjusted(), 10u);

  const std::string mp4 = *dir_ / "odd.mp4";
  WriteFileBytes(mp4, sink.bytes());
  EXPECT_EQ(EveryDecodedFrame(mp4), FrameMd5(atZero_->flv, "0:v"));
  const std::vector<Packet> packets = ProbePackets(mp4);
  ASSERT_EQ(packets.size(), 50u);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(packets[i].pts, packets[i].dts);
    if (i > 0) {
      EXPECT_GT(packets[i].dts, packets[i - 1].dts);
    }
  }
  // The corrections stay local: a frame whose time is above the corrected ones keeps it.
  const std::int64_t shift = packets[0].dts - original[0].dts;
  EXPECT_EQ(packets[4].dts - shift, original[3].dts + 1);
  EXPECT_EQ(packets[7].dts - shift, original[7].dts);
  EXPECT_EQ(packets[20].dts - shift, original[19].dts + 1);
  EXPECT_EQ(packets[21].dts - shift, original[21].dts);
  EXPECT_EQ(packets[49].dts - shift, original[49].dts);
}

TEST_F(Mp4MuxerTest, AStreamStartingBeforeZeroIsMovedToZero) {
  AvcStream early = later_->stream;  // decoding from 1420 ms, presenting from 1500 ms
  for (AvcFrame& frame : early.frames) {
    frame.dts -= 3000;
    frame.pts -= 3000;
  }
  MemorySink sink;
  mp4::Mp4Muxer muxer(sink);
  ASSERT_TRUE(Mux(early, muxer)) << muxer.Error();
  EXPECT_EQ(muxer.TimeShiftMs(), 1580);
  const std::string mp4 = *dir_ / "early.mp4";
  WriteFileBytes(mp4, sink.bytes());
  EXPECT_EQ(FrameMd5(mp4, "0:v"), FrameMd5(later_->flv, "0:v"));
  const std::vector<std::int64_t> times = SortedPresentationTimes(ProbePackets(mp4));
  ASSERT_EQ(times.size(), 50u);
  EXPECT_EQ(times.front(), 80);
}

}  // namespace
}  // namespace tunelift::testing
