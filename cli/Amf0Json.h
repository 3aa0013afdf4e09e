// Decoded AMF0 values (codecs/Amf0.h) as JSON for the batch front end's reports.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

#include "codecs/Amf0.h"
#include "codecs/Amf0Report.h"

namespace tunelift::cli {

// A value as JSON:
// - numbers as numbers (whole ones up to 2^53 without a fraction), NaN and infinities as null;
// - booleans; strings as valid UTF-8; null, undefined and unsupported as null;
// - dates as ISO 8601 text in UTC ("2009-02-13T23:31:30.123Z"), a date that is none as null;
// - references as {"$reference": index};
// - objects, ECMA arrays and typed objects as objects in file order: a name that comes twice
//   keeps its first place and its last value, as a script's object would;
// - strict arrays as arrays, those longer than `longArray` as {"count": N, "first": ...,
//   "last": ...}.
nlohmann::ordered_json Amf0Json(const amf0::Value& value, std::size_t longArray = amf0::kLongArray);

// A decoded script data body as one object with fixed keys:
// - "name": the tag's name ("onMetaData"), or null when the first value is no string;
// - "value": the value the name names (see Decoded::Argument), or null;
// - "more": the values after it, as a list (usually empty);
// - "stop": "end", "cut", "too deep" or "unknown marker", and "stopOffset": the byte where
//   decoding stopped (see Decoded);
// - "skippedValues": values decoded but not kept (past the limit).
nlohmann::ordered_json Amf0Json(const amf0::Decoded& decoded,
                                std::size_t longArray = amf0::kLongArray);

}  // namespace tunelift::cli
