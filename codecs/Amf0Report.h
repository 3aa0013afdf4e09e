// Decoded AMF0 values for people: numbers without useless decimals, dates in ISO 8601, the file's
// bytes as printable UTF-8, long arrays (a keyframe index's times and file positions) summarised
// by their count, first and last item, and a compact text of one line per name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/Amf0.h"

namespace tunelift::amf0 {

// Strict arrays with more items than this are summarised in reports.
inline constexpr std::size_t kLongArray = 10;

struct ArraySummary {
  std::size_t count = 0;
  const Value* first = nullptr;
  const Value* last = nullptr;
};

// A strict array of more than `longArray` items by its count and its ends; nothing for a shorter
// one and for any other value.
std::optional<ArraySummary> Summarise(const StrictArray& array, std::size_t longArray = kLongArray);
std::optional<ArraySummary> Summarise(const Value& value, std::size_t longArray = kLongArray);
// The summary points into the array, which must outlive it.
std::optional<ArraySummary> Summarise(StrictArray&&, std::size_t = kLongArray) = delete;
std::optional<ArraySummary> Summarise(Value&&, std::size_t = kLongArray) = delete;

// The shortest text that reads back as the same number: 25, 29.97, -0.5, 1e+21; NaN, Infinity
// and -Infinity for the values that are no numbers.
std::string FormatNumber(double number);

// The date in ISO 8601, UTC, as ECMAScript writes it: 2009-02-13T23:31:30.123Z, years outside
// 0 to 9999 with a sign and six digits; the milliseconds (whole ones) only when there are any.
// Nothing when it is no date: not finite, or more than 100 million days from 1970. The time zone
// field plays no part (the time is UTC already).
std::optional<std::string> FormatDate(const Date& date);

// The file's bytes for a terminal: valid UTF-8 (see ValidUtf8), with control characters written
// as escapes (\n, \t, \r, \x1b, \u009b) so that no byte of the file can steer the terminal, and
// the characters that would reorder or break the line (StartsWithLayoutControl) as their bytes
// (\xE2\x80\xAE).
std::string PrintableText(std::string_view bytes);

// A value on one line: scalars as above (an empty string as "", references as "reference #3",
// a date that is none as "invalid date (N ms)"), containers by their size ("{2 names}",
// "[5 items]", "{}", "[]").
std::string InlineText(const Value& value);

// The value as lines of text at `indent` spaces, the first one starting with `label` and a
// colon: scalars and short arrays of scalars on that line ("times: [0, 0.4, 0.8]"), summarised
// arrays too ("times: 120 items, first 0, last 4.76"), the properties of objects and the items
// of other arrays ("[0]", "[1]", ...) on lines of their own, two spaces further in.
std::string FormatText(std::string_view label, const Value& value, int indent = 0,
                       std::size_t longArray = kLongArray);

// A decoded script data body: its name's value labelled with the name ("onMetaData:" and its
// properties), other values labelled with their index, then one line in parentheses for each
// thing that the text does not show: where decoding stopped and why, values not kept.
std::string FormatText(const Decoded& decoded, int indent = 0, std::size_t longArray = kLongArray);

}  // namespace tunelift::amf0
