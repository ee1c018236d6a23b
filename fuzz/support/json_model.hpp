#pragma once
// A second JSON reader, written by hand from the grammar and independent of
// the library the system uses, so that the fuzz targets' models of the record
// rules do not share its faults. Slow and simple on purpose.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::fuzz {

struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::string text;                // String: the decoded UTF-8; Number: as written; Boolean: "true"/"false"
  std::vector<std::string> keys;   // Object: the member names in order, repeats kept
  std::vector<JsonValue> items;    // Array: the elements; Object: the values, parallel to keys
};

// The one JSON value of `text`, with only JSON white space around it, whose
// strings are well-formed UTF-8 (escapes included: no lone surrogates) and
// which opens at most `max_depth` containers at once; nullopt otherwise.
std::optional<JsonValue> parse_json(std::string_view text, std::size_t max_depth);

// A number written as an integer (no fraction, no exponent) from 0 to
// 4294967295; "-0" is 0.
std::optional<std::uint32_t> as_u32(const JsonValue& value);

// The values of every member `name` of an object, in order.
std::vector<const JsonValue*> members_named(const JsonValue& object, std::string_view name);

}  // namespace vesk::fuzz
