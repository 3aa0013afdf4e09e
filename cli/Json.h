#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/Utf8.h"
#include "engine/TagWalker.h"

namespace tunelift::cli {

// Captions made of a file name's bytes stand in JSON strings as valid UTF-8.
using tunelift::Utf8SequenceLength;
using tunelift::ValidUtf8;

// The stretches that a tag walk skipped as damaged: {"places": K, "bytes": N, "stretches":
// [{"offset": O, "length": L}, ...]} with the listed ones (the first 100).
nlohmann::ordered_json DamageJson(const WalkReport& walk);

// A file name as a JSON string without loss: each byte that is not part of a well-formed UTF-8
// sequence becomes the four characters \xHH (HH its value in upper-case hex), and each
// backslash becomes two. A name that is valid UTF-8 and has no backslash stays as it is.
// To get the name back, read the text from the left: "\\" is one backslash, "\xHH" the byte HH.
std::string LosslessName(std::string_view name);

// In JSON text, each character that reorders or breaks a line (StartsWithLayoutControl) written
// as its escape (\u202e): the same string, which no terminal shows out of order.
void EscapeLayoutControls(std::string& json);

// Appends `value` as one line of JSON: the same text as value.dump(-1, ' ', false,
// error_handler_t::replace) after EscapeLayoutControls, made without copying the value and with
// the plain strings and the integers that a run's JSON is made of written directly.
void AppendJson(std::string& out, const nlohmann::ordered_json& value);
// Appends `text` as a JSON string, as AppendJson does a string value.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace tunelift::cli
