// The batch front end's JSON output, parsed for the tests.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace tunelift::testing {

using Json = nlohmann::ordered_json;

// The program's JSON output, parsed; a parse error fails the test and gives null.
inline Json ParseJson(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << text;
  return parsed.is_discarded() ? Json() : parsed;
}

// The value of one key of the program's JSON object as JSON text ("\"MP3\"", "100", "true");
// "<missing>" when there is no such key.
inline std::string JsonValue(const std::string& text, const std::string& key) {
  const Json parsed = ParseJson(text);
  if (!parsed.is_object() || !parsed.contains(key)) {
    return "<missing>";
  }
  return parsed[key].dump();
}

}  // namespace tunelift::testing
