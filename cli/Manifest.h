// The manifest of a file of an archive run: a small JSON file beside its outputs in FOLDER/R/,
// written once the outputs' bytes and names are durable (into a new folder's staging folder
// before, where it proves nothing until the folder takes its name with the outputs, after the
// sync of their bytes), and durable before the file's JSON line goes out. It says what the run was (the program's version, the input's size and
// modification time, the options that decide the outputs), what it proves (each output's name and
// size, with the options of its own that decide it), and how the run went (its JSON and exit
// status, and whether every output it was to make is proven). A later run trusts an output only
// as far as a manifest proves it, each output by itself.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Options.h"

namespace tunelift::cli {

inline constexpr const char* kManifestName = ".tunelift.json";

// The input as a run saw it.
struct InputStamp {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, in nanoseconds since 1970
  bool operator==(const InputStamp&) const = default;
};

// The options that decide what the outputs hold.
struct OutputOptions {
  bool audio = false;
  bool video = false;
  bool timeStamps = false;
  bool allCodecs = false;
  bool operator==(const OutputOptions&) const = default;
};
OutputOptions OutputOptionsOf(const Options& options);

// An output that a manifest proves: made whole (or proven) by a run of the manifest's input and
// version with, besides its own section, `allCodecs` as given.
struct ManifestOutput {
  std::string name;  // "audio.mp3", ...
  std::uint64_t size = 0;
  bool allCodecs = false;
  bool operator==(const ManifestOutput&) const = default;
};

// Whether `output`, proven by a manifest of the same input and version, is what a run with
// `options` would make of it: its section is asked for and its own options are the same.
bool ProvenFor(const ManifestOutput& output, const OutputOptions& options);
// Whether the output's section is asked for by `options` (false for a name of no output).
bool SectionAskedFor(const ManifestOutput& output, const OutputOptions& options);

struct Manifest {
  std::string version;  // of tunelift-extract
  InputStamp input;
  OutputOptions options;  // of the run that wrote it
  std::vector<ManifestOutput> outputs;
  // The run made or proved every output it was to make: a run with the same options need not
  // run the file again (a run whose output could not be made, or that kept one unproven, is not
  // complete: its manifest proves the others).
  bool complete = false;
  int status = 0;
  nlohmann::ordered_json json;  // the file's JSON object, without "input", "status" and "kept"
};

// The manifest as its file holds it: one JSON object and a line feed.
std::string ManifestText(const Manifest& manifest);
// A whole manifest of this form, or nothing (a file cut short by a power cut, another format).
// One written before outputs were proven each by itself reads as complete, each output with the
// options of the whole.
std::optional<Manifest> ParseManifest(std::string_view text);

// Reads FOLDER/R/.tunelift.json; nothing when it is missing, unreadable or not a whole manifest.
std::optional<Manifest> ReadManifest(const std::string& folder);
// Writes FOLDER/R/.tunelift.json (replacing one that is there); false with the errno value in
// *error when it could not be written whole. Not made durable here.
bool WriteManifest(const std::string& folder, const Manifest& manifest, int* error);

}  // namespace tunelift::cli
