/*
 * Builds the JSON text that runs write. File names are made lossless and line-layout characters
 * escaped. Values are serialized by walking them directly, falling back to the library's dump only
 * for strings that are not plain printable ASCII and for the types AppendJson does not handle
 * itself.
 */
#include "cli/Json.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace tunelift::cli {

nlohmann::ordered_json DamageJson(const WalkReport& walk) {
  nlohmann::ordered_json stretches = nlohmann::ordered_json::array();
  for (const SkippedStretch& stretch : walk.SkippedStretches) {
    stretches.push_back({{"offset", stretch.Offset}, {"length", stretch.Length}});
  }
  return {{"places", walk.SkippedPlaces},
          {"bytes", walk.SkippedBytes},
          {"stretches", std::move(stretches)}};
}

std::string LosslessName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    // A length of 0 marks a byte that starts no well-formed sequence; that byte alone is escaped
    // and the walk resumes at the next one. Example: the bytes a, FF, b and a backslash become the
    // text a\xFFb\\.
    const std::size_t length = Utf8SequenceLength(name);
    if (length == 0) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(name[0]));
      out += escape;
      name.remove_prefix(1);
      continue;
    }
    // Doubling a literal backslash keeps it from being read back as the start of a \xHH escape.
    if (name[0] == '\\') {
      out += '\\';
    }
    out.append(name.substr(0, length));
    name.remove_prefix(length);
  }
  return out;
}

void EscapeLayoutControls(std::string& json) {
  // Every such character starts with E2, so only those bytes are examined; the escape put in its
  // place is ASCII, so resuming at at + 1 never meets it again.
  for (std::size_t at = json.find('\xE2'); at != std::string::npos;
       at = json.find('\xE2', at + 1)) {
    if (StartsWithLayoutControl(std::string_view(json).substr(at))) {
      // E2 80 A8 is U+2028: the low bits of the second and third bytes make the code point.
      const unsigned code = 0x2000 | (static_cast<unsigned char>(json[at + 1]) & 0x3F) << 6 |
                            (static_cast<unsigned char>(json[at + 2]) & 0x3F);
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", code);
      json.replace(at, 3, escape);
    }
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  // Printable ASCII without a quote or backslash needs no escaping and holds no layout control, so
  // it can be quoted as it stands.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) {
    // Escapes and the replacement of bytes that are not UTF-8 as the library writes them.
    std::string json = nlohmann::ordered_json(std::string(text))
                           .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    EscapeLayoutControls(json);
    out += json;
    return;
  }
  out += '"';
  out.append(text);
  out += '"';
}

void AppendJson(std::string& out, const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  const auto appendNumber = [&out](auto number) {
    // 24 bytes hold any 64-bit integer in decimal, sign included, so to_chars cannot run short.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
  };
  switch (value.type()) {
    case Type::object: {
      out += '{';
      bool first = true;
      // ordered_json keeps members in insertion order, so keys come out in the order the value was
      // built.
      for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) {
          out += ',';
        }
        first = false;
        AppendJsonString(out, member.key());
        out += ':';
        AppendJson(out, member.value());
      }
      out += '}';
      return;
    }
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) {
          out += ',';
        }
        first = false;
        AppendJson(out, element);
      }
      out += ']';
      return;
    }
    case Type::string:
      AppendJsonString(out, value.get_ref<const std::string&>());
      return;
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      appendNumber(value.get<std::int64_t>());
      return;
    case Type::number_unsigned:
      appendNumber(value.get<std::uint64_t>());
      return;
    default:  // null, floating-point numbers, binary values: as the library writes them
      out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      return;
  }
}

}  // namespace tunelift::cli
