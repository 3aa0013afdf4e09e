// --info: what is in each FLV file, and what an extraction with the options given would write.
// The files are found as archive mode finds them ("-" is standard input), walked as an extraction
// walks them, and described one after the other: a block of text each, or with --json one JSON
// object per line. Nothing is written and nothing is asked.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/Options.h"
#include "engine/FileInfo.h"

namespace tunelift::cli {

// The exit status a file's report gives: 1 when it could not be opened or is no FLV file of
// version 1, 4 when it could not be read to its end, 5 when it is damaged, else 0.
int InfoStatus(const FileInfo& info);

// One file's report as JSON, its keys in a fixed order (README, "What is in a file"); `input` is
// the file's path as found.
nlohmann::ordered_json InfoJson(const FileInfo& info, const std::string& input,
                                const Options& options);

// One file's report as a block of text for people, ending with an empty line; every byte of the
// file and of its name made safe for a terminal.
std::string InfoText(const FileInfo& info, const std::string& input, const Options& options);

// Runs --info over the options' inputs; returns the exit status.
int RunInfo(const Options& options);

}  // namespace tunelift::cli
