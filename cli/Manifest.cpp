/*
 * Reads and writes the manifest file that a job leaves in its folder. It records the program and
 * version, the input's size and modification time, the output options, and each output's name,
 * size and allCodecs choice. It also holds a completeness flag, an exit status and the run's JSON.
 * ManifestText writes it by hand in a fixed key order, and WriteManifest puts it on disk.
 * ReadManifest reads it back, capped at 1 MiB, and ParseManifest accepts only text that has every
 * required field with the right type, so any other file yields nothing rather than an error.
 * SectionAskedFor and ProvenFor test a recorded output against a run's options.
 */
#include "cli/Manifest.h"

#include <algorithm>
#include <cerrno>

#include "cli/Json.h"
#include "core/Paths.h"
#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "writers/OutputTable.h"

namespace tunelift::cli {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kProgram = "tunelift-extract";
// A manifest is a few KiB; anything much larger is not one of ours.
constexpr std::size_t kMostBytes = std::size_t{1} << 20;

std::string PathIn(const std::string& folder) {
  return WithTrailingSeparator(folder) + kManifestName;
}

// `json[key]` when it is there and of the type `T` takes; nothing otherwise.
template <typename T>
std::optional<T> Field(const Json& json, const char* key) {
  const auto at = json.find(key);
  if (at == json.end()) {
    return std::nullopt;
  }
  // Checking the type first keeps get<T> from throwing on a value of another type; a missing field
  // and a mistyped one both read as absent.
  if constexpr (std::is_same_v<T, bool>) {
    if (!at->is_boolean()) {
      return std::nullopt;
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!at->is_string()) {
      return std::nullopt;
    }
  } else if constexpr (std::is_unsigned_v<T>) {
    // The library stores non-negative integers as unsigned, so requiring is_number_unsigned
    // rejects a negative size.
    if (!at->is_number_unsigned()) {
      return std::nullopt;
    }
  } else {
    // is_number_integer is true for signed and unsigned values alike, so a positive value parsed
    // as unsigned is accepted here too.
    if (!at->is_number_integer()) {
      return std::nullopt;
    }
  }
  return at->get<T>();
}

}  // namespace

OutputOptions OutputOptionsOf(const Options& options) {
  return {options.audio, options.video, options.timeStamps, options.allCodecs};
}

bool SectionAskedFor(const ManifestOutput& output, const OutputOptions& options) {
  const std::optional<Section> section = SectionOfOutputName(output.name);
  // A name that belongs to no section proves nothing for any options.
  if (!section) {
    return false;
  }
  switch (*section) {
    case Section::kAudio:
      return options.audio;
    case Section::kVideo:
      return options.video;
    case Section::kTimeStamps:
      break;
  }
  // Reached only for kTimeStamps, since the other cases return.
  return options.timeStamps;
}

bool ProvenFor(const ManifestOutput& output, const OutputOptions& options) {
  return SectionAskedFor(output, options) && output.allCodecs == options.allCodecs;
}

std::string ManifestText(const Manifest& m) {
  // Written by hand rather than through a JSON value: an archive of small files writes one for
  // every file, and a copy of the run's JSON in a value for each cost more than the file.
  std::string text = "{\"program\":";
  text.reserve(1024);
  AppendJsonString(text, kProgram);
  text += ",\"version\":";
  AppendJsonString(text, m.version);
  text += ",\"input\":{\"size\":" + std::to_string(m.input.size) +
          ",\"modifiedNs\":" + std::to_string(m.input.modifiedNs) + "}";
  // Appends "key":true or "key":false, then `after`, which is the comma or the closing brace.
  const auto flag = [&text](const char* key, bool value, const char* after) {
    text += '"';
    text += key;
    text += value ? "\":true" : "\":false";
    text += after;
  };
  text += ",\"options\":{";
  flag("audio", m.options.audio, ",");
  flag("video", m.options.video, ",");
  flag("timestamps", m.options.timeStamps, ",");
  flag("allCodecs", m.options.allCodecs, "}");
  text += ",\"outputs\":[";
  for (std::size_t i = 0; i < m.outputs.size(); ++i) {
    // Each output after the first is preceded by a comma; names go through AppendJsonString, so
    // any byte in them comes out escaped.
    text += i == 0 ? "{\"name\":" : ",{\"name\":";
    AppendJsonString(text, m.outputs[i].name);
    text += ",\"size\":" + std::to_string(m.outputs[i].size);
    text += m.outputs[i].allCodecs ? ",\"allCodecs\":true}" : ",\"allCodecs\":false}";
  }
  text += m.complete ? "],\"complete\":true" : "],\"complete\":false";
  text += ",\"status\":" + std::to_string(m.status) + ",\"json\":";
  AppendJson(text, m.json);
  text += "}\n";
  return text;
}

std::optional<Manifest> ParseManifest(std::string_view text) {
  // With exceptions off, text that is not JSON becomes a discarded value instead of throwing.
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object() ||
      Field<std::string>(json, "program") != std::optional<std::string>(kProgram)) {
    return std::nullopt;
  }
  Manifest m;
  const auto version = Field<std::string>(json, "version");
  const auto status = Field<int>(json, "status");
  const auto input = json.find("input");
  const auto options = json.find("options");
  const auto outputs = json.find("outputs");
  const auto run = json.find("json");
  if (!version || !status || input == json.end() || !input->is_object() || options == json.end() ||
      !options->is_object() || outputs == json.end() || !outputs->is_array() || run == json.end() ||
      !run->is_object()) {
    return std::nullopt;
  }
  const auto size = Field<std::uint64_t>(*input, "size");
  const auto modified = Field<std::int64_t>(*input, "modifiedNs");
  const auto audio = Field<bool>(*options, "audio");
  const auto video = Field<bool>(*options, "video");
  const auto timeStamps = Field<bool>(*options, "timestamps");
  const auto allCodecs = Field<bool>(*options, "allCodecs");
  if (!size || !modified || !audio || !video || !timeStamps || !allCodecs) {
    return std::nullopt;
  }
  for (const Json& output : *outputs) {
    if (!output.is_object()) {
      return std::nullopt;
    }
    const auto name = Field<std::string>(output, "name");
    const auto bytes = Field<std::uint64_t>(output, "size");
    // An output without its own allCodecs takes the one from options; one that is present but not
    // a boolean rejects the whole manifest.
    const auto own = output.contains("allCodecs") ? Field<bool>(output, "allCodecs") : allCodecs;
    if (!name || !bytes || !own) {
      return std::nullopt;
    }
    m.outputs.push_back({*name, *bytes, *own});
  }
  // A manifest without "complete" counts as complete; one whose value is not a boolean is
  // rejected.
  const auto complete = json.contains("complete") ? Field<bool>(json, "complete") : true;
  if (!complete) {
    return std::nullopt;
  }
  m.complete = *complete;
  m.version = *version;
  m.status = *status;
  m.input = {*size, *modified};
  m.options = {*audio, *video, *timeStamps, *allCodecs};
  m.json = *run;
  return m;
}

std::optional<Manifest> ReadManifest(const std::string& folder) {
  const std::string path = PathIn(folder);
  // Checked before opening, so a link, FIFO or folder at the name is never opened.
  if (platform::KindAt(path) != platform::EntryKind::kRegular) {
    return std::nullopt;  // none, or a link, a FIFO, a folder: not one of ours
  }
  platform::FileSystem& files = platform::SystemFiles();
  const platform::FileHandle handle = files.OpenForReading(path);
  if (handle == platform::kInvalidHandle) {
    return std::nullopt;
  }
  std::string text;
  std::uint8_t block[16384];
  for (;;) {
    const std::int64_t got = files.Read(handle, block, sizeof block);
    // The cap is checked before each block is kept, so at most 1 MiB is held; a read error or a
    // larger file gives nothing, just as a missing one does.
    if (got < 0 ||
        text.size() + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)) > kMostBytes) {
      files.Close(handle);
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    text.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(got));
  }
  files.Close(handle);
  return ParseManifest(text);
}

bool WriteManifest(const std::string& folder, const Manifest& manifest, int* error) {
  const std::string text = ManifestText(manifest);
  const std::string path = PathIn(folder);
  // A link at the name is refused with ELOOP rather than followed to a file elsewhere.
  if (platform::KindAt(path) == platform::EntryKind::kLink) {
    *error = ELOOP;  // never written through a link
    return false;
  }
  platform::FileSystem& files = platform::SystemFiles();
  const platform::FileHandle handle = files.Create(path, platform::CreateMode::kAlways, error);
  if (handle == platform::kInvalidHandle) {
    return false;
  }
  // errno is cleared so that a value left over from an earlier call is not reported as this
  // write's cause; a short write with no errno reads as ENOSPC.
  errno = 0;
  const bool whole = files.Write(handle, reinterpret_cast<const std::uint8_t*>(text.data()),
                                 text.size()) == text.size();
  if (!whole) {
    *error = errno != 0 ? errno : ENOSPC;
  }
  errno = 0;
  // A close failure is reported only when the write was whole; after a short write, the write's
  // error is kept.
  if (!files.Close(handle) && whole) {
    *error = errno != 0 ? errno : EIO;
    files.Remove(path);
    return false;
  }
  if (!whole) {
    files.Remove(path);  // a manifest cut short proves nothing anyway
    return false;
  }
  return true;
}

}  // namespace tunelift::cli
