// What --info finds, found without a run: it walks the file and changes nothing on the file system
// (no file made, none opened for writing, none left open), with or without --all-codecs, and
// names the codecs and outputs from the same table as a run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/FileInfo.h"
#include "platform/MemoryFileSystem.h"
#include "tests/support/FlvBuilder.h"

namespace tunelift::testing {
namespace {

std::map<std::string, Bytes> Snapshot(const platform::MemoryFileSystem& files) {
  std::map<std::string, Bytes> all;
  for (const std::string& path : files.Paths()) {
    all[path] = files.Contents(path);
  }
  return all;
}

TEST(FileInfoTest, ChangesNothingOnTheFileSystem) {
  platform::MemoryFileSystem files;
  files.AddFolder("/in/");
  files.AddFolder("/in/out/");
  // H.263 + MP3, then an AAC tag and an empty H.264 tag that the outputs cannot hold.
  files.PutFile("/in/clip.flv", FlvBuilder(5)
                                    .Video(0, {0x12, 0x00, 0x00, 0x84, 0x00, 0x40})
                                    .Audio(0, {0x2F, 0xFF, 0xFB, 0x90})
                                    .Video(40, {0x22, 0x01, 0x02})
                                    .Audio(26, {0xAF, 0x01, 0x21})
                                    .Video(80, {0x17})
                                    .bytes());
  files.PutFile("/in/out/audio.mp3", {1, 2, 3});
  const std::map<std::string, Bytes> before = Snapshot(files);
  for (const bool allCodecs : {false, true}) {
    const FileInfo info = ReadFileInfo(files, "/in/clip.flv", {allCodecs});
    ASSERT_EQ(info.open, InfoOpen::kOpened);
    EXPECT_EQ(info.audio.codec, "MP3");
    EXPECT_EQ(info.video.codec, "Sorenson H.263");
    EXPECT_EQ(info.audio.output.fileName, "audio.mp3");
    EXPECT_EQ(info.video.output.fileName, "video.avi");
    EXPECT_EQ(info.audio.otherCodecTags, 1);
    EXPECT_EQ(info.video.otherCodecTags, 1);
    // The H.264 tag of its first byte only holds nothing: no frame.
    EXPECT_EQ(info.video.frameTags, 2);
  }
  EXPECT_EQ(Snapshot(files), before);
  EXPECT_EQ(files.OpenHandleCount(), 0);
  EXPECT_EQ(files.TemporaryCount(), 0);
}

}  // namespace
}  // namespace tunelift::testing
