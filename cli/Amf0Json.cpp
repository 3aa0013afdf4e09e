/*
 * Turns decoded AMF0 values into ordered JSON for reports. The value overload visits the variant:
 * numbers go through NumberJson, objects through ObjectJson, and strict arrays either recurse item
 * by item or shrink to a summary, each nested value converted with the same `longArray`. The
 * Decoded overload splits a body's values into a name, the value after it and the rest, and adds
 * where and why decoding stopped. No state is shared between calls; the recursion depth follows
 * the depth of the value.
 */
#include "cli/Amf0Json.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/Utf8.h"

namespace tunelift::cli {
namespace {

using Json = nlohmann::ordered_json;

// Whole numbers up to this size are exact in a double, and print without a fraction.
inline constexpr double kLargestExactInteger = 9'007'199'254'740'992.0;  // 2^53

Json NumberJson(double number) {
  if (!std::isfinite(number)) {
    return nullptr;
  }
  // A whole number within ±2^53 becomes an int64, so 3.0 prints as 3. 2^53 + 2 is past the bound
  // and stays a double, which also keeps the cast in range.
  if (std::trunc(number) == number && std::fabs(number) <= kLargestExactInteger) {
    return static_cast<std::int64_t>(number);
  }
  return number;
}

// The properties in file order, a repeated name at its first place with its last value. The
// positions are looked up in a hash map: the ordered object's own lookup goes through every
// name, which would make a body of many names take quadratic time.
Json ObjectJson(const amf0::Object& object, std::size_t longArray) {
  Json json = Json::object();
  auto& members = json.get_ref<Json::object_t&>();
  std::unordered_map<std::string, std::size_t> positions;
  for (const amf0::Property& property : object.properties) {
    std::string name = ValidUtf8(property.name);
    Json value = Amf0Json(property.value, longArray);
    // try_emplace keeps the first index given to a name. So the properties a=1, b=2, a=3 give
    // {"a":3,"b":2}.
    const auto [position, added] = positions.try_emplace(name, members.size());
    if (added) {
      members.emplace_back(std::move(name), std::move(value));
    } else {
      // The ordered object stores its members in sequence, so the position found in the map
      // reaches the member directly. Its value is overwritten in place, which keeps the member at
      // its first position.
      std::next(members.begin(), static_cast<std::ptrdiff_t>(position->second))->second =
          std::move(value);
    }
  }
  return json;
}

const char* StopName(amf0::Stop stop) {
  switch (stop) {
    case amf0::Stop::kEnd:
      return "end";
    case amf0::Stop::kCut:
      return "cut";
    case amf0::Stop::kTooDeep:
      return "too deep";
    case amf0::Stop::kUnknownMarker:
      return "unknown marker";
  }
  // Reached only by a Stop value outside the listed enumerators; it keeps every path returning a
  // name.
  return "end";
}

}  // namespace

Json Amf0Json(const amf0::Value& value, std::size_t longArray) {
  struct Visitor {
    std::size_t longArray;

    Json operator()(const amf0::Null&) const { return nullptr; }
    Json operator()(const amf0::Undefined&) const { return nullptr; }
    Json operator()(const amf0::Unsupported&) const { return nullptr; }
    Json operator()(bool flag) const { return flag; }
    Json operator()(double number) const { return NumberJson(number); }
    Json operator()(const std::string& text) const { return ValidUtf8(text); }
    Json operator()(const amf0::Date& date) const {
      const auto iso = amf0::FormatDate(date);
      return iso ? Json(*iso) : Json(nullptr);
    }
    Json operator()(const amf0::Reference& reference) const {
      return {{"$reference", reference.index}};
    }
    Json operator()(const amf0::Object& object) const { return ObjectJson(object, longArray); }
    Json operator()(const amf0::StrictArray& array) const {
      // When Summarise yields a summary, the array becomes its count and its two ends, each
      // converted with the same limit.
      if (const auto summary = amf0::Summarise(array, longArray)) {
        return {{"count", summary->count},
                {"first", Amf0Json(*summary->first, longArray)},
                {"last", Amf0Json(*summary->last, longArray)}};
      }
      Json items = Json::array();
      for (const amf0::Value& item : array.items) {
        items.push_back(Amf0Json(item, longArray));
      }
      return items;
    }
  };
  return std::visit(Visitor{longArray}, value.data);
}

Json Amf0Json(const amf0::Decoded& decoded, std::size_t longArray) {
  const std::string* name = decoded.Name();
  // When the first value is the name, the payload starts at index 1. For the values ["onMetaData",
  // {…}, 5] this gives name "onMetaData", value {…} and more [5]. Without a name, [{…}] gives
  // null, {…} and [].
  const std::size_t first = name != nullptr ? 1 : 0;
  Json json;
  json["name"] = name != nullptr ? Json(ValidUtf8(*name)) : Json(nullptr);
  json["value"] =
      first < decoded.values.size() ? Amf0Json(decoded.values[first], longArray) : Json(nullptr);
  json["more"] = Json::array();
  for (std::size_t i = first + 1; i < decoded.values.size(); ++i) {
    json["more"].push_back(Amf0Json(decoded.values[i], longArray));
  }
  json["stop"] = StopName(decoded.stop);
  json["stopOffset"] = decoded.stopOffset;
  json["skippedValues"] = decoded.skippedValues;
  return json;
}

}  // namespace tunelift::cli
