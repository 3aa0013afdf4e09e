/*
 * Turns decoded AMF0 values into readable, indented text. AppendLines is the core: it writes
 * "label:" and then either nests an object's properties two spaces deeper, puts an array on one
 * line or summarises it, or puts a scalar's InlineText on the same line. FormatText for a Decoded
 * value prints the script tag's argument under its name and any other values under their index,
 * then notes why decoding stopped and how many values were not kept. All file text (labels, class
 * names, strings) goes through PrintableText, so invalid UTF-8 and control characters never reach
 * the output unescaped.
 */
#include "codecs/Amf0Report.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/Utf8.h"

namespace tunelift::amf0 {
namespace {

inline constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
// ECMAScript's range of dates: 100 million days either side of 1970.
inline constexpr double kLastMillisecond = 8.64e15;

// The civil date (proleptic Gregorian) of a day counted from 1970-01-01.
struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// Counts days from 0000-03-01 so the leap day falls at the end of each year, then splits them into
// 400-year eras of 146097 days. For day 0 the count becomes 719468, giving era 4, dayOfEra 135080,
// yearOfEra 369, dayOfYear 306 and monthFromMarch 10, which gives day 1, month 1 and year 369 +
// 1600 + 1 = 1970.
CivilDate CivilFromDays(std::int64_t days) {
  days += 719'468;  // from 0000-03-01, so that a leap day ends each year
  // Subtracting 146096 first makes the truncating division round down for negative counts, so days
  // before 0000-03-01 fall in era -1 and not in era 0.
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t dayOfEra = days - era * 146'097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  // January and February come at the end of a March-based year, so they belong to the next civil
  // year.
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Rounds toward negative infinity: -1 ms gives 0 - 1 = -1 days, so the time of day stays between 0
// and a day and the moment falls on 1969-12-31.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// A control character (C0, DEL or C1) as an escape.
std::string EscapeControl(std::uint32_t code) {
  switch (code) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  char text[8];
  std::snprintf(text, sizeof text, code < 0x80 ? "\\x%02x" : "\\u%04x", code);
  return text;
}

std::string Spaces(int indent) {
  return std::string(static_cast<std::size_t>(indent), ' ');
}

// The pieces one after the other (appended, which also keeps GCC's -Wrestrict quiet).
template <typename... Pieces>
std::string Join(const Pieces&... pieces) {
  std::string text;
  (text.append(std::string_view(pieces)), ...);
  return text;
}

std::string IndexLabel(std::size_t index) {
  return Join("[", std::to_string(index), "]");
}

bool IsContainer(const Value& value) {
  return value.As<Object>() != nullptr || value.As<StrictArray>() != nullptr;
}

std::string InlineArray(const StrictArray& array) {
  std::string text = "[";
  for (std::size_t i = 0; i < array.items.size(); ++i) {
    // Each item appears as its InlineText, so a nested container would show only its count;
    // AppendLines uses this only for arrays of scalars.
    text += Join(i == 0 ? "" : ", ", InlineText(array.items[i]));
  }
  return text + "]";
}

void AppendLines(std::string& out, std::string_view label, const Value& value, int indent,
                 std::size_t longArray) {
  out += Join(Spaces(indent), PrintableText(label), ":");
  if (const Object* object = value.As<Object>()) {
    if (object->kind == Object::Kind::kTypedObject) {
      out += Join(" (", PrintableText(object->className), ")");
    }
    if (object->properties.empty()) {
      out += " {}\n";
      return;
    }
    out += "\n";
    for (const Property& property : object->properties) {
      AppendLines(out, property.name, property.value, indent + 2, longArray);
    }
    return;
  }
  if (const StrictArray* array = value.As<StrictArray>()) {
    // Long arrays are summarised before their items are inspected, so a long array of containers
    // also becomes one line.
    if (const auto summary = Summarise(*array, longArray)) {
      out += Join(" ", std::to_string(summary->count), " items, first ",
                  InlineText(*summary->first), ", last ", InlineText(*summary->last), "\n");
      return;
    }
    bool scalars = true;
    for (const Value& item : array->items) {
      scalars = scalars && !IsContainer(item);
    }
    if (scalars) {
      out += Join(" ", InlineArray(*array), "\n");
      return;
    }
    out += "\n";
    for (std::size_t i = 0; i < array->items.size(); ++i) {
      AppendLines(out, IndexLabel(i), array->items[i], indent + 2, longArray);
    }
    return;
  }
  out += Join(" ", InlineText(value), "\n");
}

}  // namespace

std::optional<ArraySummary> Summarise(const StrictArray& array, std::size_t longArray) {
  // Returns nothing for arrays of at most longArray items, and also for an empty array even when
  // longArray is 0, so front() and back() always exist. The pointers point into `array` and stay
  // valid only as long as it does.
  if (array.items.size() <= longArray || array.items.empty()) {
    return std::nullopt;
  }
  return ArraySummary{array.items.size(), &array.items.front(), &array.items.back()};
}

std::optional<ArraySummary> Summarise(const Value& value, std::size_t longArray) {
  const StrictArray* array = value.As<StrictArray>();
  return array != nullptr ? Summarise(*array, longArray) : std::nullopt;
}

std::string FormatNumber(double number) {
  if (std::isnan(number)) {
    return "NaN";
  }
  if (std::isinf(number)) {
    return number < 0 ? "-Infinity" : "Infinity";
  }
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, number);
  // to_chars without a format gives the shortest text that reads back to the same double, so 25.0
  // prints as "25".
  return error == std::errc() ? std::string(text, end) : std::string("NaN");
}

std::optional<std::string> FormatDate(const Date& date) {
  // Limiting to ECMAScript's range keeps the cast to int64 defined and the year within the six
  // digits of the expanded form.
  if (!std::isfinite(date.milliseconds) || std::fabs(date.milliseconds) > kLastMillisecond) {
    return std::nullopt;
  }
  // Flooring sends a fractional time such as -0.5 ms to the millisecond before, which matches
  // FloorDivide below.
  const auto milliseconds = static_cast<std::int64_t>(std::floor(date.milliseconds));
  const std::int64_t days = FloorDivide(milliseconds, kMillisecondsPerDay);
  const std::int64_t ofDay = milliseconds - days * kMillisecondsPerDay;
  const CivilDate civil = CivilFromDays(days);
  char text[48];
  int length;
  // Years 0 to 9999 use four digits; all others use a sign and six digits, so year -1 prints as
  // "-000001".
  if (civil.year >= 0 && civil.year <= 9999) {
    length = std::snprintf(text, sizeof text, "%04lld", static_cast<long long>(civil.year));
  } else {
    length = std::snprintf(text, sizeof text, "%c%06lld", civil.year < 0 ? '-' : '+',
                           static_cast<long long>(std::llabs(civil.year)));
  }
  length += std::snprintf(
      text + length, sizeof text - static_cast<std::size_t>(length), "-%02d-%02dT%02d:%02d:%02d",
      civil.month, civil.day, static_cast<int>(ofDay / 3'600'000),
      static_cast<int>(ofDay / 60'000 % 60), static_cast<int>(ofDay / 1000 % 60));
  // Milliseconds are printed only when present: 1500 ms gives "1970-01-01T00:00:01.500Z", while 0
  // gives "1970-01-01T00:00:00Z".
  if (ofDay % 1000 != 0) {
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%03d",
                            static_cast<int>(ofDay % 1000));
  }
  return std::string(text, static_cast<std::size_t>(length)) + "Z";
}

std::string PrintableText(std::string_view bytes) {
  const std::string valid = ValidUtf8(bytes);
  std::string text;
  text.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(valid[i]);
    // Runs on the ValidUtf8 output, so any byte below 0x80 here is a whole character and can be
    // tested on its own.
    if (byte < 0x20 || byte == 0x7F) {
      text += EscapeControl(byte);
    } else if (byte == 0xC2 && i + 1 < valid.size() &&
               static_cast<std::uint8_t>(valid[i + 1]) < 0xA0) {
      // U+0080 to U+009F, the C1 controls: C2 and the code point as the second byte.
      text += EscapeControl(static_cast<std::uint8_t>(valid[++i]));
    } else if (StartsWithLayoutControl(std::string_view(valid).substr(i))) {
      // A character that would reorder or break the line, as its three bytes.
      char escaped[24];
      // Writes the byte at i and the two after it, then the i += 2 below skips those two, so the
      // whole character is replaced.
      std::snprintf(escaped, sizeof escaped, "\\x%02X\\x%02X\\x%02X", byte,
                    static_cast<std::uint8_t>(valid[i + 1]),
                    static_cast<std::uint8_t>(valid[i + 2]));
      text += escaped;
      i += 2;
    } else {
      text += valid[i];
    }
  }
  return text;
}

std::string InlineText(const Value& value) {
  struct Visitor {
    std::string operator()(const Null&) const { return "null"; }
    std::string operator()(const Undefined&) const { return "undefined"; }
    std::string operator()(const Unsupported&) const { return "unsupported"; }
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(double number) const { return FormatNumber(number); }
    std::string operator()(const std::string& text) const {
      // An empty string is shown as two quotes so that its line does not end in blank space after
      // the colon.
      return text.empty() ? "\"\"" : PrintableText(text);
    }
    std::string operator()(const Date& date) const {
      const auto iso = FormatDate(date);
      return iso ? *iso : Join("invalid date (", FormatNumber(date.milliseconds), " ms)");
    }
    std::string operator()(const Reference& reference) const {
      return Join("reference #", std::to_string(reference.index));
    }
    std::string operator()(const Object& object) const {
      const std::size_t size = object.properties.size();
      // Containers appear only by their size here; AppendLines prints their contents.
      return size == 0 ? "{}" : Join("{", std::to_string(size), size == 1 ? " name}" : " names}");
    }
    std::string operator()(const StrictArray& array) const {
      const std::size_t size = array.items.size();
      return size == 0 ? "[]" : Join("[", std::to_string(size), size == 1 ? " item]" : " items]");
    }
  };
  return std::visit(Visitor{}, value.data);
}

std::string FormatText(std::string_view label, const Value& value, int indent,
                       std::size_t longArray) {
  std::string text;
  AppendLines(text, label, value, indent, longArray);
  return text;
}

std::string FormatText(const Decoded& decoded, int indent, std::size_t longArray) {
  std::string text;
  std::size_t next = 0;
  const std::string* name = decoded.Name();
  if (name != nullptr) {
    // Name() returns a name only when at least two values were decoded, so values[1] exists.
    AppendLines(text, *name, decoded.values[1], indent, longArray);
    next = 2;
  }
  // The remaining values keep their positions as labels, so after a name the first of them is
  // "[2]".
  for (; next < decoded.values.size(); ++next) {
    AppendLines(text, IndexLabel(next), decoded.values[next], indent, longArray);
  }
  // For kEnd this is the byte count, but no note is printed for kEnd.
  const std::string where = std::to_string(decoded.stopOffset);
  switch (decoded.stop) {
    case Stop::kEnd:
      break;
    case Stop::kCut:
      text += Join(Spaces(indent), "(cut short: decoded up to byte ", where, ")\n");
      break;
    case Stop::kTooDeep:
      text += Join(Spaces(indent), "(nested too deep: decoded up to byte ", where, ")\n");
      break;
    case Stop::kUnknownMarker:
      text += Join(Spaces(indent), "(a type marker that cannot be decoded: decoded up to byte ",
                   where, ")\n");
      break;
  }
  if (decoded.skippedValues > 0) {
    text += Join(Spaces(indent), "(", std::to_string(decoded.skippedValues),
                 " more values not kept)\n");
  }
  return text;
}

}  // namespace tunelift::amf0
