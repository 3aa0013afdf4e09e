/*
 * Builds each Note from its fixed id and an English text. Counts, names and reasons are spliced
 * into the text, and singular or plural words are chosen by the count. NoteLine turns a note into
 * its line for standard error by passing the text through TerminalSafe and adding the prefix and
 * line feed; any file path is put in front by the caller, not here.
 */
#include "cli/Notes.h"

#include "cli/Manifest.h"
#include "cli/TerminalText.h"

namespace tunelift::cli {

Note NoFlvFileNote() {
  return {"no-flv-file", "no FLV file was found in the inputs"};
}

// The plural ending follows the count: 1 gives "removed 1 temporary file left behind…", and 3
// gives "removed 3 temporary files left behind…".
Note StaleTemporariesNote(unsigned long long count) {
  return {"stale-temporaries", "removed " + std::to_string(count) + " temporary file" +
                                   (count == 1 ? "" : "s") +
                                   " left behind by an earlier run that was stopped"};
}

Note NothingKeptNote() {
  return {"nothing-kept",
          "nothing of this file was kept (its outputs are kept only when its run reads it to the "
          "end); running the same command again tries it again"};
}

// The names are joined with ", ", so {"audio.mp3", "video.avi"} gives "audio.mp3, video.avi"; an
// empty vector leaves nothing between ": " and " (-y".
Note KeptUnverifiedNote(const std::vector<std::string>& outputs) {
  std::string names;
  for (const std::string& name : outputs) {
    names += names.empty() ? "" : ", ";
    names += name;
  }
  return {"kept-unverified",
          "existing outputs kept as they are, with no manifest that proves them whole: " + names +
              " (-y makes them again)"};
}

// kManifestName puts the manifest's file name into the text, so this note names the same file that
// the manifest functions use.
Note ManifestNotWrittenNote(const std::string& reason) {
  return {"manifest-not-written", std::string("the manifest ") + kManifestName +
                                      " could not be written (" + reason +
                                      "); a rerun will not trust the outputs"};
}

Note VideoStartOffsetNote(std::int64_t offsetMs, const std::string& recipe) {
  // The sign chooses the word and the gap is the magnitude: -40 gives "40 ms earlier", and 25
  // gives "25 ms later".
  const std::int64_t gap = offsetMs < 0 ? -offsetMs : offsetMs;
  return {"video-start-offset",
          "video.avi plays from 0 s, but the video starts " + std::to_string(gap) + " ms " +
              (offsetMs < 0 ? "earlier" : "later") +
              " than the audio; the video's real times are in timestamps.txt (written with "
              "--timestamps), and a muxer can use them: " +
              recipe};
}

// The counts are printed as they are given; the "1 ms + 10 %" tolerance appears only in the text,
// and this function tests nothing.
Note VideoRateVariesNote(const std::string& fps, std::int64_t differing, std::int64_t intervals,
                         const std::string& frameMs, const std::string& recipe) {
  return {"video-rate-varies",
          "video.avi plays at a constant " + fps + " fps, but the video's rate varies (" +
              std::to_string(differing) + " of " + std::to_string(intervals) +
              " intervals between frames differ from " + frameMs +
              " ms by more than 1 ms + 10 %); the video's real times are in timestamps.txt "
              "(written with --timestamps), and a muxer can use them: " +
              recipe};
}

Note AllCodecsWouldWriteNote(const std::string& section, const std::string& file) {
  return {"all-codecs", "the " + section + " was refused; --all-codecs would write it to " + file};
}

Note ScreenVideo2Note() {
  return {"screen-video-2",
          "Screen Video version 2 is not extracted, not even with --all-codecs: no common "
          "container holds it as it is (ffmpeg writes it to neither AVI nor Matroska), and this "
          "program does not decode video"};
}

// Both the noun and the verb follow the count: 1 gives "1 H.264 frame was left out", and 2 gives
// "2 H.264 frames were left out".
Note FramesBeforeKeyFrameNote(long long count) {
  return {"frames-before-key-frame",
          std::to_string(count) + " H.264 frame" + (count == 1 ? " was" : "s were") +
              " left out of video.mp4: before the stream's configuration or its first key "
              "frame, they cannot be decoded (ffmpeg's copy leaves them out too)"};
}

// With a count of 1 the text reads "1 AAC frame that came … was left out"; with any other count it
// reads "frames that came … were".
Note FramesBeforeConfigurationNote(long long count) {
  return {"frames-before-configuration",
          std::to_string(count) + " AAC frame" + (count == 1 ? " that came" : "s that came") +
              " before the stream's configuration " + (count == 1 ? "was" : "were") +
              " left out of audio.aac: only the latest 1 MiB of such frames is kept back to be "
              "written with the configuration, and none is written when no usable configuration "
              "comes"};
}

// The text goes through TerminalSafe, but the id does not; the id is not printed on this line.
std::string NoteLine(const Note& note) {
  return "note: " + TerminalSafe(note.text) + "\n";
}

}  // namespace tunelift::cli
