// libFuzzer target for the AMF0 reader: the input is the body of a script data tag. It is
// decoded with the usual limits and with small ones (so that values past the limit and depths
// past it come up often), and every result is written as text and as JSON; the target checks
// what the reader and the reports promise (see README.md).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "cli/Amf0Json.h"
#include "codecs/Amf0.h"
#include "codecs/Amf0Report.h"
#include "core/Utf8.h"

namespace {

using namespace tunelift;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "amf0_fuzzer: %s\n", what);
    std::abort();
  }
}

// Values kept, and the deepest nesting of containers, below `value` (itself included).
struct Shape {
  std::size_t values = 0;
  int depth = 0;
};

Shape ShapeOf(const amf0::Value& value) {
  Shape shape{1, 0};
  const auto add = [&shape](const amf0::Value& inner) {
    const Shape below = ShapeOf(inner);
    shape.values += below.values;
    shape.depth = std::max(shape.depth, below.depth);
  };
  if (const auto* object = value.As<amf0::Object>()) {
    for (const amf0::Property& property : object->properties) {
      add(property.value);
    }
    ++shape.depth;
  } else if (const auto* array = value.As<amf0::StrictArray>()) {
    for (const amf0::Value& item : array->items) {
      add(item);
    }
    ++shape.depth;
  }
  return shape;
}

void DecodeAndReport(std::span<const std::uint8_t> bytes, const amf0::Limits& limits,
                     std::size_t longArray) {
  const amf0::Decoded decoded = amf0::Decode(bytes, limits);

  Check(decoded.stopOffset <= bytes.size(), "stops past the end");
  Check(decoded.stop != amf0::Stop::kEnd || decoded.stopOffset == bytes.size(),
        "an end before the last byte");
  Shape shape;
  for (const amf0::Value& value : decoded.values) {
    const Shape one = ShapeOf(value);
    shape.values += one.values;
    shape.depth = std::max(shape.depth, one.depth);
  }
  Check(shape.values <= limits.maxValues, "more values kept than the limit");
  Check(shape.depth <= limits.maxDepth, "nested deeper than the limit");
  // Every value, kept or not, takes at least one byte.
  Check(shape.values + decoded.skippedValues <= bytes.size(), "more values than bytes");

  const std::string text = amf0::FormatText(decoded, 2, longArray);
  Check(ValidUtf8(text) == text, "text that is no UTF-8");
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    Check(c == '\n' || (byte >= 0x20 && byte != 0x7F), "a control character in the text");
  }
  // A stop or values not kept end the text with a line in parentheses.
  const std::size_t lastLine = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  const std::string_view last =
      std::string_view(text).substr(lastLine == std::string::npos ? 0 : lastLine + 1);
  Check(decoded.Complete() || (last.starts_with("  (") && last.ends_with(")\n")),
        "a stop or skipped values the text does not mention");

  const nlohmann::ordered_json json = cli::Amf0Json(decoded, longArray);
  // dump() throws on strings that are no UTF-8; the JSON reads back as itself.
  const std::string dumped = json.dump();
  Check(nlohmann::ordered_json::parse(dumped) == json, "JSON that does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  DecodeAndReport(bytes, amf0::Limits{}, amf0::kLongArray);
  DecodeAndReport(bytes, amf0::Limits{.maxDepth = 3, .maxValues = 20}, 2);
  return 0;
}
