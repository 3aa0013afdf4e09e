// Notes: facts about a run that are not message boxes. Each goes to standard error as one line,
// "note: TEXT" (in archive mode after the file's path and ": "), and into the JSON key "notes".
// Notes never change the messages or the exit status. Every note has its id here, and the README
// lists them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tunelift::cli {

struct Note {
  std::string id;
  std::string text;
};

// Of a whole archive run (standard error only: they belong to no file's JSON line).
Note NoFlvFileNote();                                 // no-flv-file
Note StaleTemporariesNote(unsigned long long count);  // stale-temporaries

// Of one file of an archive run.
Note NothingKeptNote();                                            // nothing-kept
Note KeptUnverifiedNote(const std::vector<std::string>& outputs);  // kept-unverified
Note ManifestNotWrittenNote(const std::string& reason);            // manifest-not-written

// Of one file's extraction, when video.avi will not play in time with the audio: the video
// starts more than a frame later or earlier than the audio (`offsetMs`: the first video frame's
// timestamp minus the first audio frame's), or its rate varies (`differing` of `intervals`
// between frames are off the interval `frameMs` of the rate `fps` of video.avi). `recipe` is
// what follows "a muxer can use them: " (a command that puts the real times back).
Note VideoStartOffsetNote(std::int64_t offsetMs, const std::string& recipe);  // video-start-offset
Note VideoRateVariesNote(const std::string& fps, std::int64_t differing, std::int64_t intervals,
                         const std::string& frameMs,
                         const std::string& recipe);  // video-rate-varies

// Of one run, single or in an archive.
// A section refused for its codec that --all-codecs would write: `section` "audio" or "video".
Note AllCodecsWouldWriteNote(const std::string& section, const std::string& file);  // all-codecs
Note ScreenVideo2Note();                              // screen-video-2
Note FramesBeforeKeyFrameNote(long long count);       // frames-before-key-frame
Note FramesBeforeConfigurationNote(long long count);  // frames-before-configuration

// The line that a note takes on standard error, without the file's path: "note: TEXT\n", the
// text made safe for a terminal.
std::string NoteLine(const Note& note);

}  // namespace tunelift::cli
