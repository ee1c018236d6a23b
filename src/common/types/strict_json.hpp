#pragma once
// The one strict JSON reader behind every record the system reads. A record
// reader declares its members as a Shape; read_record() does all the parsing:
//  - the text holds exactly one JSON value with only white space after it
//    (a NUL byte anywhere makes it invalid);
//  - members are matched by exact name; a declared member that occurs twice
//    makes the record invalid, at every nesting level;
//  - undeclared members are skipped whatever they hold;
//  - an integer is one only when written without fraction or exponent, and it
//    must lie within the member's declared range;
//  - a JSON array stands in for the object where the shape allows it;
//  - null is accepted only by nullable members, and means "none".
// A failed read may leave the targets partly filled; callers discard them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesk::strict_json {

enum class Presence {
  Required,  // must be present; null is invalid
  Optional,  // may be left out (the target keeps its default); null is invalid
  Nullable,  // may be left out or written as null, both meaning none
};

struct IntRange {
  std::int64_t min = 0;
  std::int64_t max = 0;
};
inline constexpr IntRange kU32Range{0, 0xFFFFFFFF};

struct Shape;

// One declared member. The kinds of JSON value it takes are those whose
// handler is set; a value of any other kind makes the record invalid.
struct Member {
  std::string_view name;
  Presence presence = Presence::Required;
  // A string; returning false rejects it (an unknown enumeration text, say).
  std::function<bool(std::string&&)> text{};
  // An integer within `range`.
  IntRange range{};
  std::function<void(std::int64_t)> integer{};
  // A nested record: called when its object (or array form) begins.
  std::function<Shape()> record{};
  // An array of records: called once per element, when the element begins.
  std::function<Shape()> element{};
  // An array of strings: called once per element; false rejects it.
  std::function<bool(std::string&&)> element_text{};
};

struct Shape {
  std::vector<Member> members{};
  // When set, a JSON array is accepted in place of the object: element i is
  // the value of members[i]; at least this many elements, at most one per
  // member, and no Required member may be left out.
  std::optional<std::size_t> array_min{};
};

// Containers open at once (objects and arrays, the outermost counting as
// one) beyond which a text is not read: no record comes near it, and the
// bound keeps the memory of every read flat, however deep the text nests.
inline constexpr std::size_t kMaxDepth = 512;

// Parses `text` into the targets bound by `shape`. The error names the fault.
std::expected<void, Error> read_record(std::string_view text, const Shape& shape);

// Member builders for the common kinds. The targets must outlive the read.
Member text(std::string_view name, std::string& out, Presence presence = Presence::Required);
Member text(std::string_view name, std::optional<std::string>& out);  // Nullable
Member u32(std::string_view name, std::uint32_t& out, Presence presence = Presence::Required);
Member u32(std::string_view name, std::optional<std::uint32_t>& out);  // Nullable

// A string that must be one of an enumeration's texts; `parse` says which.
template <class E>
Member one_of(std::string_view name, E& out, std::optional<E> (*parse)(std::string_view),
              Presence presence = Presence::Required) {
  return Member{.name = name,
                .presence = presence,
                .text = [&out, parse](std::string&& s) {
                  const std::optional<E> value = parse(s);
                  if (value) out = *value;
                  return value.has_value();
                }};
}

// A nested record described by `describe`.
template <class T>
Member record(std::string_view name, T& out, Shape (*describe)(T&),
              Presence presence = Presence::Required) {
  return Member{.name = name, .presence = presence, .record = [&out, describe] { return describe(out); }};
}

// An array of records, each described by `describe`. It may be left out (the
// empty list) but not written as null.
template <class T>
Member list_of(std::string_view name, std::vector<T>& out, Shape (*describe)(T&)) {
  return Member{.name = name,
                .presence = Presence::Optional,
                .element = [&out, describe] { return describe(out.emplace_back()); }};
}

// A flag written as the integer 0 or 1.
Member flag(std::string_view name, bool& out);

// A time in whole seconds since the epoch: an integer of 0 or more.
Member seconds(std::string_view name, std::int64_t& out);

// An array of strings. It may be left out (the empty list) but not written
// as null.
Member text_list(std::string_view name, std::vector<std::string>& out);

// Generic, lenient reading, for the readers that take what they find: the
// text is parsed once as any JSON value (a byte-order mark or a NUL byte is
// refused, and nesting deeper than kMaxDepth, as above) and then asked for what the reader wants. Nothing else in it is
// validated; when a member repeats, the last one counts.
class LenientValue {
 public:
  // The value of `text`, or nullopt when the text is not one JSON value.
  static std::optional<LenientValue> parse(std::string_view text);

  bool is_object() const;
  // Member `name` of an object; nullopt when it is missing or this is no object.
  std::optional<LenientValue> member(std::string_view name) const;
  // The first element of a non-empty array.
  std::optional<LenientValue> first_element() const;
  // An integer from 0 to 4294967295, written without fraction or exponent.
  std::optional<std::uint32_t> as_u32() const;
  std::optional<std::string> as_text() const;
  std::optional<bool> as_bool() const;

 private:
  struct Node;
  explicit LenientValue(std::shared_ptr<const Node> node);
  std::shared_ptr<const Node> node_;
};

// Member `name` of the top-level object of `text` when it is an integer from 0
// to 4294967295 (LenientValue).
std::optional<std::uint32_t> lenient_u32_member(std::string_view text, std::string_view name);

}  // namespace vesk::strict_json
