// The manifest of a file of an archive run: a small JSON file beside its outputs in FOLDER/R/,
// written after the outputs took their names and made durable with them. It says what the run
// was (the program's version, the input's size and modification time, the options that decide
// the outputs), what it left (each output's name and size) and how it went (its JSON and exit
// status). A later run trusts outputs only as far as their manifest proves them.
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

struct ManifestOutput {
  std::string name;  // "audio.mp3", ...
  std::uint64_t size = 0;
  bool operator==(const ManifestOutput&) const = default;
};

struct Manifest {
  std::string version;  // of tunelift-extract
  InputStamp input;
  OutputOptions options;
  std::vector<ManifestOutput> outputs;
  int status = 0;
  nlohmann::ordered_json json;  // the file's JSON object, without "input", "status" and "kept"
};

// The manifest as its file holds it: one JSON object and a line feed.
std::string ManifestText(const Manifest& manifest);
// A whole manifest of this form, or nothing (a file cut short by a power cut, another format).
std::optional<Manifest> ParseManifest(std::string_view text);

// Reads FOLDER/R/.tunelift.json; nothing when it is missing, unreadable or not a whole manifest.
std::optional<Manifest> ReadManifest(const std::string& folder);
// Writes FOLDER/R/.tunelift.json (replacing one that is there); false with the errno value in
// *error when it could not be written whole. Not made durable here.
bool WriteManifest(const std::string& folder, const Manifest& manifest, int* error);

}  // namespace tunelift::cli
