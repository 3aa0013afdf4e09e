// A device that fills up under each output of FLV as it is written today (audio.opus,
// audio.flac, audio.ac3, audio.eac3, video.mp4 of HEVC, video.webm of VP8): the failure is
// reported once, the file holds what was written up to where the device refused (the raw and Ogg
// outputs byte for byte, as their writers never go back), no file stays open, and a file that
// just fits is no failure.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/BlockFile.h"
#include "platform/MemoryFileSystem.h"
#include "tests/support/EnhancedFlvTags.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/TrackWriters.h"

namespace tunelift::testing {
namespace {

constexpr const char* kFolder = "/out/";

struct Outcome {
  std::optional<Bytes> file;
  std::vector<Message> messages;
  int openHandles = -1;
};

struct DeviceCase {
  const char* name;
  std::string file;  // the output's name
  Section section;
  bool patchesAtTheEnd;  // the muxer goes back to patch sizes: only the size is compared
  std::vector<FlvTag> tags;
};

Outcome WriteWithLimit(const DeviceCase& c, std::optional<std::uint64_t> limit) {
  platform::MemoryFileSystem files;
  files.AddFolder(kFolder);
  const std::string path = kFolder + c.file;
  if (limit) {
    files.LimitFileSize(path, *limit);
  }
  Outcome outcome;
  outcome.messages = WriteTracks(FlvFile(c.tags), files, kFolder).messages;
  if (files.Exists(path)) {
    outcome.file = files.Contents(path);
  }
  outcome.openHandles = files.OpenHandleCount();
  return outcome;
}

Message WriteFailure(const DeviceCase& c) {
  return MakeMessage(MessageId::kWriteFailed, {{Placeholder::kFormat, FormatWord(c.section)},
                                               {Placeholder::kFile, kFolder + c.file}});
}

class EnhancedWritersFullDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const auto audio = [](AudioSource which) { return MakeAudioSource(*dir_, which); };
    const auto video = [](VideoSource which) { return MakeVideoSource(*dir_, which); };
    cases_ = new std::vector<DeviceCase>{
        {"opus", "audio.opus", Section::kAudio, false,
         AudioTags(audio(AudioSource::kOpus), FourCcOf("Opus"))},
        {"flac", "audio.flac", Section::kAudio, false,
         AudioTags(audio(AudioSource::kFlac), FourCcOf("fLaC"))},
        {"ac3", "audio.ac3", Section::kAudio, false,
         AudioTags(audio(AudioSource::kAc3), FourCcOf("ac-3"))},
        {"eac3", "audio.eac3", Section::kAudio, false,
         AudioTags(audio(AudioSource::kEac3), FourCcOf("ec-3"))},
        {"hevc", "video.mp4", Section::kVideo, true,
         VideoTags(video(VideoSource::kHevc), FourCcOf("hvc1"), VideoWrap::kCodedFrames)},
        {"vp8", "video.webm", Section::kVideo, true,
         VideoTags(video(VideoSource::kVp8), FourCcOf("vp08"), VideoWrap::kCodedFrames)},
    };
  }
  static void TearDownTestSuite() {
    delete cases_;
    delete dir_;
  }

  static TempDir* dir_;
  static std::vector<DeviceCase>* cases_;
};

TempDir* EnhancedWritersFullDevice::dir_ = nullptr;
std::vector<DeviceCase>* EnhancedWritersFullDevice::cases_ = nullptr;

TEST_F(EnhancedWritersFullDevice, EachOutputStopsWhereTheDeviceRefused) {
  for (const DeviceCase& c : *cases_) {
    SCOPED_TRACE(c.name);
    const Outcome whole = WriteWithLimit(c, std::nullopt);
    ASSERT_TRUE(whole.file);
    ASSERT_EQ(whole.messages, std::vector<Message>{});
    const std::uint64_t size = whole.file->size();
    ASSERT_GT(size, 2000u);
    // Every offset of the headers and the first frames, then offsets spread over the file and
    // at the edges of the output blocks.
    std::vector<std::uint64_t> limits;
    const std::uint64_t dense = c.patchesAtTheEnd ? 80 : 700;
    for (std::uint64_t limit = 0; limit < dense; ++limit) {
      limits.push_back(limit);
    }
    for (std::uint64_t limit = dense; limit < size; limit += c.patchesAtTheEnd ? 997 : 211) {
      limits.push_back(limit);
    }
    for (const std::uint64_t edge :
         {std::uint64_t{platform::kFirstOutputBlockSize}, std::uint64_t{platform::kBlockSize}}) {
      limits.insert(limits.end(), {edge - 1, edge, edge + 1});
    }
    limits.push_back(size - 1);
    for (const std::uint64_t limit : limits) {
      if (limit >= size) {
        continue;
      }
      SCOPED_TRACE(limit);
      const Outcome cut = WriteWithLimit(c, limit);
      EXPECT_EQ(cut.messages, std::vector<Message>{WriteFailure(c)});
      ASSERT_TRUE(cut.file);
      EXPECT_EQ(cut.file->size(), limit);
      if (!c.patchesAtTheEnd) {
        EXPECT_TRUE(std::equal(cut.file->begin(), cut.file->end(), whole.file->begin()));
      }
      EXPECT_EQ(cut.openHandles, 0);
      if (HasFailure()) {
        break;  // one offset tells the story
      }
    }
    // A file that just fits is no failure.
    const Outcome fits = WriteWithLimit(c, size);
    EXPECT_EQ(fits.messages, std::vector<Message>{});
    EXPECT_EQ(fits.file, whole.file);
  }
}

}  // namespace
}  // namespace tunelift::testing
