// Opening the output files (create new, ask before overwriting, else Dummy mode) and what a
// refused write does to a run.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/BlockFile.h"
#include "tests/engine/Printers.h"
#include "tests/support/EngineFixture.h"
#include "writers/SectionOutput.h"

namespace tunelift::testing {
namespace {

// Expected overwrite question: the text must match byte for byte, including the double space and
// the escaped bytes.
Message Question(const std::string& words) {
  return {"Existe un problema al crear  el archivo " + words +
              ".\r\n\r\n\xC2\xBF Quiere sobreescribir este archivo ?",
          "Warning", MessageIcon::kExclamation, MessageButtons::kYesNo};
}

// Expected error when an output cannot be opened for writing. The run then puts that section in
// Dummy mode.
Message CannotCreate(const std::string& format, const std::string& path) {
  return {"The " + format + " file " + path +
              " can not be created or opened in Write mode.\r\nThe application will switch to "
              "Dummy mode for the " +
              format + " section.",
          "Error", MessageIcon::kExclamation, MessageButtons::kOk};
}

// Expected error when a write is refused partway through a run. It uses the critical icon, unlike
// CannotCreate.
Message WriteFailed(const std::string& format, const std::string& path) {
  return {"The " + format + " file " + path +
              " could not be written completely.\r\nThe application will switch to Dummy mode "
              "for the " +
              format + " section.",
          "Error", MessageIcon::kCritical, MessageButtons::kOk};
}

Bytes Vp6Frame() {
  return {0x14, 0x00, 0, 0, 0, 10, 8, 0xAB};
}

// No answer is queued here, and each existing file is left as it was. The questions come in the
// order audio, timestamp, video, and the timestamps section calls itself "timestamp".
TEST_F(EngineTest, ExistingFilesAreAskedAboutEachInItsOwnWords) {
  view.Tick(CheckBox::kVideo);
  view.Tick(CheckBox::kTimeStamps);
  for (const char* name : {"audio.mp3", "video.avi", "timestamps.txt"}) {
    files.PutFile(std::string("/out/") + name, {0x55, 0x66});
  }
  EXPECT_EQ(Run(FlvBuilder().Audio(0, {0x2F, 1}).Video(0, Vp6Frame())), StartOutcome::kCompleted);
  EXPECT_EQ(view.messages, (std::vector<Message>{Question("audio /out/audio.mp3"),
                                                 Question("timestamp /out/timestamps.txt"),
                                                 Question("video /out/video.avi")}));
  for (const char* name : {"audio.mp3", "video.avi", "timestamps.txt"}) {
    EXPECT_EQ(Output(name), (Bytes{0x55, 0x66})) << name;
  }
  EXPECT_TRUE(run.policy.Audio.Dummy() && run.policy.Video.Dummy() &&
              run.policy.TimeStamps.Dummy());
  // Every section in Dummy mode: the run still reads to the end.
  EXPECT_EQ(view.Caption(Label::kTagTotal), "2");
  EXPECT_EQ(view.Caption(Label::kProgressText), "Extraccion Finalizada");
}

// Yes truncates the file: 5000 old bytes become just the 2-byte payload, with the tag's first byte
// not written.
TEST_F(EngineTest, YesEmptiesAndRewritesTheFile) {
  files.PutFile("/out/audio.mp3", Bytes(5000, 0xAA));
  view.Answer({MessageAnswer::kYes});
  EXPECT_EQ(Run(FlvBuilder().Audio(0, {0x2F, 1, 2})), StartOutcome::kCompleted);
  EXPECT_EQ(view.messages, std::vector<Message>{Question("audio /out/audio.mp3")});
  EXPECT_EQ(Output("audio.mp3"), (Bytes{1, 2}));
}

// A folder that does not exist still triggers the question. Only Yes goes on to the create error,
// yet both answers end in kOutputFailed. The view is reset each round so the messages do not pile
// up.
TEST_F(EngineTest, MissingFolderIsAskedAboutThenFails) {
  for (MessageAnswer answer : {MessageAnswer::kYes, MessageAnswer::kNo}) {
    SCOPED_TRACE(answer == MessageAnswer::kYes ? "yes" : "no");
    view = RecordingView();
    view.inputFile = kInput;
    view.folder = "/missing/";
    view.Answer({answer});
    EXPECT_EQ(Run(FlvBuilder().Audio(0, {0x2F, 1})), StartOutcome::kOutputFailed);
    std::vector<Message> expected = {Question("audio /missing/audio.mp3")};
    if (answer == MessageAnswer::kYes) {
      expected.push_back(CannotCreate("audio", "/missing/audio.mp3"));
    }
    EXPECT_EQ(view.messages, expected);
    EXPECT_TRUE(run.policy.Audio.Dummy());
    EXPECT_EQ(view.Caption(Label::kProgressText), "Extraccion Finalizada");
  }
  // Neither answer creates the folder or the file, so the input stays the only path.
  EXPECT_EQ(files.Paths(), std::vector<std::string>{kInput});
}

// With Yes, a read-only file fails to open, and its byte survives, so nothing truncated it before
// the open failed.
TEST_F(EngineTest, FileThatCannotBeReplacedKeepsItsBytes) {
  files.PutFile("/out/audio.mp3", {0x55});
  files.MakeReadOnly("/out/audio.mp3");
  view.Answer({MessageAnswer::kYes});
  EXPECT_EQ(Run(FlvBuilder().Audio(0, {0x2F, 1})), StartOutcome::kOutputFailed);
  EXPECT_EQ(view.messages, (std::vector<Message>{Question("audio /out/audio.mp3"),
                                                 CannotCreate("audio", "/out/audio.mp3")}));
  EXPECT_EQ(Output("audio.mp3"), Bytes{0x55});
}

// Placeholder-like folder names appear verbatim in both messages, so no substitution is applied to
// the path.
TEST_F(EngineTest, PlaceholdersInTheFolderAreShownUnchanged) {
  for (const std::string folder : {"/out/%FORMAT%/", "/out/%FILE%/", "/o/%FILE%%FORMAT%/"}) {
    SCOPED_TRACE(folder);
    view = RecordingView();
    view.inputFile = kInput;
    view.folder = folder;
    files.AddFolder(folder);
    files.PutFile(folder + "audio.mp3", {0x55});
    view.Answer({MessageAnswer::kYes});
    files.MakeReadOnly(folder + "audio.mp3");
    EXPECT_EQ(Run(FlvBuilder().Audio(0, {0x2F, 1})), StartOutcome::kOutputFailed);
    EXPECT_EQ(view.messages, (std::vector<Message>{Question("audio " + folder + "audio.mp3"),
                                                   CannotCreate("audio", folder + "audio.mp3")}));
  }
}

// The input path is also the audio output. With Yes the open fails and the run reports
// kOutputFailed; with No the run completes. Either way the input keeps every byte and both tags
// are read.
TEST_F(EngineTest, TheInputFileIsNeverTruncated) {
  // The input is the audio.mp3 of the destination folder.
  const Bytes flv =
      FlvBuilder().Audio(0, Concat({0x2F}, Counting(3000))).Audio(1, {0x2F, 1}).bytes();
  for (MessageAnswer answer : {MessageAnswer::kYes, MessageAnswer::kNo}) {
    SCOPED_TRACE(answer == MessageAnswer::kYes ? "yes" : "no");
    view = RecordingView();
    view.inputFile = "/out/audio.mp3";
    view.folder = kFolder;
    view.Answer({answer});
    files.PutFile("/out/audio.mp3", flv);
    const StartOutcome outcome = RunStartCommand(run);
    EXPECT_EQ(Output("audio.mp3"), flv);
    std::vector<Message> expected = {Question("audio /out/audio.mp3")};
    if (answer == MessageAnswer::kYes) {
      expected.push_back(CannotCreate("audio", "/out/audio.mp3"));
    }
    EXPECT_EQ(view.messages, expected);
    EXPECT_EQ(outcome, answer == MessageAnswer::kYes ? StartOutcome::kOutputFailed
                                                     : StartOutcome::kCompleted);
    EXPECT_EQ(view.Caption(Label::kTagAudio), "2");
    // No handle stays open on the shared path once the run ends.
    EXPECT_EQ(files.OpenHandleCount(), 0);
  }
}

// Audio payloads of 300000 bytes each: the file passes one block of the file layer.
FlvBuilder FourBigAudioTags() {
  // Each round adds a one-byte video tag and a 300000-byte audio tag at the same timestamp, i*40.
  // That makes 8 tags with timestamps 0, 40, 80 and 120.
  FlvBuilder flv;
  for (int i = 0; i < 4; ++i) {
    flv.Video(i * 40, {0x22})
        .Audio(i * 40, Concat({0x2F}, Counting(300000, static_cast<std::uint8_t>(i))));
  }
  return flv;
}

// This is the complete mp3 that FourBigAudioTags should yield: the four payloads in order,
// 1,200,000 bytes.
Bytes FourBigPayloads() {
  Bytes all;
  for (int i = 0; i < 4; ++i) {
    const Bytes payload = Counting(300000, static_cast<std::uint8_t>(i));
    all.insert(all.end(), payload.begin(), payload.end());
  }
  return all;
}

TEST_F(EngineTest, RefusedWriteIsReportedOnceAndKeepsTheBytesBeforeIt) {
  const Bytes all = FourBigPayloads();
  // The limits cover a refusal on the first write, partway through the first block, exactly at its
  // end (so the next block fails), and one byte short of the whole file.
  const std::uint64_t limits[] = {0,
                                  1000,
                                  platform::kBlockSize - 1,
                                  platform::kBlockSize,  // the first block fits exactly
                                  platform::kBlockSize + 1,
                                  all.size() - 1};  // found when the file is closed
  for (std::uint64_t limit : limits) {
    SCOPED_TRACE(limit);
    // Each limit gets its own folder, so a file limited in an earlier round does not affect this
    // one.
    const std::string folder = "/full" + std::to_string(limit) + "/";
    files.AddFolder(folder);
    view = RecordingView();
    view.inputFile = kInput;
    view.folder = folder;
    view.Tick(CheckBox::kTimeStamps);
    files.LimitFileSize(folder + "audio.mp3", limit);
    EXPECT_EQ(Run(FourBigAudioTags()), StartOutcome::kOutputFailed);
    // A single message, however many later writes would also fail.
    EXPECT_EQ(view.messages, std::vector<Message>{WriteFailed("audio", folder + "audio.mp3")});
    // The file keeps exactly the first limit bytes of the payloads.
    EXPECT_EQ(files.Contents(folder + "audio.mp3"),
              Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(limit)));
    EXPECT_TRUE(run.policy.Audio.Dummy());
    // The other section and the run go on.
    const Bytes& timeStamps = files.Contents(folder + "timestamps.txt");
    // The timestamps output is complete, so only the audio section stopped.
    EXPECT_EQ(std::string(timeStamps.begin(), timeStamps.end()),
              "# timecode format v2\r\n0\r\n40\r\n80\r\n120\r\n");
    EXPECT_EQ(view.Caption(Label::kTagTotal), "8");
    EXPECT_EQ(view.Caption(Label::kProgressText), "Extraccion Finalizada");
    EXPECT_EQ(files.OpenHandleCount(), 0);
  }
}

// A limit equal to the full output size triggers no message and no failure.
TEST_F(EngineTest, FileThatJustFitsIsNoFailure) {
  const Bytes all = FourBigPayloads();
  files.LimitFileSize("/out/audio.mp3", all.size());
  EXPECT_EQ(Run(FourBigAudioTags()), StartOutcome::kCompleted);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(Output("audio.mp3"), all);
}

TEST_F(EngineTest, RefusedTimeStampWriteLeavesAudioWhole) {
  view.Tick(CheckBox::kTimeStamps);
  // 26 bytes hold the 22-byte header line, "0\r\n", and then the "4" of the next line.
  files.LimitFileSize("/out/timestamps.txt", 26);
  EXPECT_EQ(Run(FourBigAudioTags()), StartOutcome::kOutputFailed);
  EXPECT_EQ(view.messages, std::vector<Message>{WriteFailed("timestamp", "/out/timestamps.txt")});
  EXPECT_EQ(OutputText("timestamps.txt"), "# timecode format v2\r\n0\r\n4");
  // The failed timestamps file does not stop the audio output.
  EXPECT_EQ(Output("audio.mp3"), FourBigPayloads());
}

// The first run leaves a 10-byte audio.mp3, so the second run asks before overwriting. Answering
// Yes writes the full file with no leftover failure message or outcome.
TEST_F(EngineTest, NextRunIsNotMarkedByAnEarlierFailure) {
  files.LimitFileSize("/out/audio.mp3", 10);
  EXPECT_EQ(Run(FourBigAudioTags()), StartOutcome::kOutputFailed);
  files.LimitFileSize("/out/audio.mp3", std::numeric_limits<std::uint64_t>::max());
  view.messages.clear();
  view.Answer({MessageAnswer::kYes});
  EXPECT_EQ(Run(FourBigAudioTags()), StartOutcome::kCompleted);
  EXPECT_EQ(view.messages, std::vector<Message>{Question("audio /out/audio.mp3")});
  EXPECT_EQ(Output("audio.mp3"), FourBigPayloads());
}

}  // namespace
}  // namespace tunelift::testing
