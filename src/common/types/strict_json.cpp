#include "common/types/strict_json.hpp"

#include "common/types/bounded_json.hpp"

#include <limits>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>
#include <utility>

namespace vesk::strict_json {
namespace {

using json = nlohmann::json;

// What no read lets the JSON library see. A UTF-8 byte-order mark is not JSON
// white space, yet the library would skip one silently. A NUL byte is never
// valid JSON (inside a string it must be escaped), yet the library's lexer
// takes it for the end of the input, so "{...}\0garbage" would read as
// "{...}". The fault found, or nullopt when the text may be parsed.
std::optional<std::string_view> refused(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return "a byte-order mark precedes the value";
  if (text.find('\0') != std::string_view::npos) return "a NUL byte in the text";
  return std::nullopt;
}

constexpr std::size_t kNoMember = std::numeric_limits<std::size_t>::max();

// SAX handler that walks the declared shapes alongside the parser's events.
// Returning false from any event stops the parse; error_ then says why.
class Reader {
 public:
  explicit Reader(const Shape& root) : root_(root) {}

  const std::string& error() const { return error_; }

  bool null() {
    return scalar("null", [](const Member& m) { return m.presence == Presence::Nullable; });
  }
  bool boolean(bool) {
    return scalar("a boolean", [](const Member&) { return false; });
  }
  bool number_integer(std::int64_t v) { return integer(v, true); }
  bool number_unsigned(std::uint64_t v) {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return integer(0, false);
    return integer(static_cast<std::int64_t>(v), true);
  }
  bool number_float(double, const std::string&) {
    return scalar("a number that is not an integer", [](const Member&) { return false; });
  }
  bool string(std::string& s) {
    if (!frames_.empty() && frames_.back().element_text) {
      return frames_.back().element_text(std::move(s)) || fail("a string that is not valid in the list");
    }
    return scalar("a string", [&s](const Member& m) { return m.text && m.text(std::move(s)); });
  }
  bool binary(json::binary_t&) { return fail("binary value"); }

  bool start_object(std::size_t) { return deeper() && open(false); }
  bool start_array(std::size_t) { return deeper() && open(true); }
  bool end_object() { return shallower() && close(); }
  bool end_array() { return shallower() && close(); }

  bool key(std::string& name) {
    Frame& top = frames_.back();
    if (top.type == Frame::Skip) return true;
    top.current = kNoMember;
    for (std::size_t i = 0; i < top.shape.members.size(); ++i) {
      if (top.shape.members[i].name != name) continue;
      if (top.seen[i]) return fail("repeated member \"" + name + "\"");
      top.seen[i] = true;
      top.current = i;
      break;
    }
    return true;
  }

  // Said in our words: the library's own text is for its developers.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    return fail("not valid JSON (at byte " + std::to_string(position) + ")");
  }

 private:
  struct Frame {
    enum Type { Object, Array, List, Skip } type;
    Shape shape{};                    // Object, Array: the record being read
    std::vector<bool> seen{};         // Object: members met so far
    std::size_t current = kNoMember;  // Object: member of the last key (kNoMember: skip its value)
    std::size_t next = 0;             // Array: index of the next element
    std::function<Shape()> element{}; // List of records: the shape of each element
    std::function<bool(std::string&&)> element_text{};  // List of strings: takes each element
    std::size_t depth = 0;            // Skip: containers still open
  };

  // Where the next value goes.
  enum class Slot { Root, Member, Element, Ignored, TooMany };
  Slot next_slot(const Member** member) {
    if (frames_.empty()) return Slot::Root;
    Frame& top = frames_.back();
    switch (top.type) {
      case Frame::Skip:
        return Slot::Ignored;
      case Frame::List:
        return Slot::Element;
      case Frame::Object:
        if (top.current == kNoMember) return Slot::Ignored;
        *member = &top.shape.members[top.current];
        top.current = kNoMember;
        return Slot::Member;
      case Frame::Array:
        if (top.next >= top.shape.members.size()) return Slot::TooMany;
        *member = &top.shape.members[top.next++];
        return Slot::Member;
    }
    return Slot::Ignored;
  }

  template <class Accepts>
  bool scalar(std::string_view what, Accepts accepts) {
    const Member* member = nullptr;
    switch (next_slot(&member)) {
      case Slot::Ignored:
        return true;
      case Slot::Member:
        if (accepts(*member)) return true;
        return fail(std::string(what) + " is not valid for \"" + std::string(member->name) + "\"");
      case Slot::TooMany:
        return fail("too many elements for the record");
      case Slot::Root:
      case Slot::Element:
        return fail(std::string(what) + " where a record was expected");
    }
    return false;
  }

  bool integer(std::int64_t v, bool representable) {
    return scalar("an integer", [v, representable](const Member& m) {
      if (!m.integer || !representable || v < m.range.min || v > m.range.max) return false;
      m.integer(v);
      return true;
    });
  }

  // The parser stops at the first container past the bound, before it has
  // kept anything for it: memory stays flat however deep the text goes.
  bool deeper() { return ++depth_ <= kMaxDepth || fail("nested more than " + std::to_string(kMaxDepth) + " deep"); }
  bool shallower() {
    --depth_;
    return true;
  }

  bool open(bool is_array) {
    const Member* member = nullptr;
    switch (next_slot(&member)) {
      case Slot::Ignored:
        if (!frames_.empty() && frames_.back().type == Frame::Skip) {
          ++frames_.back().depth;
        } else {
          frames_.push_back(Frame{.type = Frame::Skip, .depth = 1});
        }
        return true;
      case Slot::TooMany:
        return fail("too many elements for the record");
      case Slot::Root:
        return open_record(root_, is_array);
      case Slot::Element:
        if (!frames_.back().element) return fail("a container where a string was expected");
        return open_record(frames_.back().element(), is_array);
      case Slot::Member:
        if (member->record) return open_record(member->record(), is_array);
        if (member->element && is_array) {
          frames_.push_back(Frame{.type = Frame::List, .element = member->element});
          return true;
        }
        if (member->element_text && is_array) {
          frames_.push_back(Frame{.type = Frame::List, .element_text = member->element_text});
          return true;
        }
        return fail(std::string(is_array ? "an array" : "an object") + " is not valid for \"" +
                    std::string(member->name) + "\"");
    }
    return false;
  }

  bool open_record(Shape shape, bool is_array) {
    if (is_array && !shape.array_min) return fail("an array where an object was expected");
    const std::size_t count = shape.members.size();
    frames_.push_back(Frame{.type = is_array ? Frame::Array : Frame::Object,
                            .shape = std::move(shape),
                            .seen = std::vector<bool>(is_array ? 0 : count, false)});
    return true;
  }

  bool close() {
    Frame& top = frames_.back();
    switch (top.type) {
      case Frame::Skip:
        if (--top.depth > 0) return true;
        break;
      case Frame::List:
        break;
      case Frame::Object:
        for (std::size_t i = 0; i < top.shape.members.size(); ++i) {
          const Member& m = top.shape.members[i];
          if (!top.seen[i] && m.presence == Presence::Required) {
            return fail("missing member \"" + std::string(m.name) + "\"");
          }
        }
        break;
      case Frame::Array:
        if (top.next < *top.shape.array_min) return fail("too few elements for the record");
        for (std::size_t i = top.next; i < top.shape.members.size(); ++i) {
          if (top.shape.members[i].presence == Presence::Required) {
            return fail("missing element for \"" + std::string(top.shape.members[i].name) + "\"");
          }
        }
        break;
    }
    frames_.pop_back();
    return true;
  }

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  const Shape& root_;
  std::size_t depth_ = 0;  // containers open
  std::vector<Frame> frames_;
  std::string error_;
};

}  // namespace

std::expected<void, Error> read_record(std::string_view text, const Shape& shape) {
  if (const auto fault = refused(text)) return std::unexpected(Error(std::string(*fault), ErrorKind::InvalidData));
  Reader reader(shape);
  try {
    if (json::sax_parse(text.begin(), text.end(), &reader)) return {};
  } catch (const std::exception&) {
    return std::unexpected(Error("not valid JSON", ErrorKind::InvalidData));
  }
  return std::unexpected(Error(reader.error().empty() ? "invalid record" : reader.error(), ErrorKind::InvalidData));
}

Member text(std::string_view name, std::string& out, Presence presence) {
  return Member{.name = name, .presence = presence, .text = [&out](std::string&& s) {
                  out = std::move(s);
                  return true;
                }};
}

Member text(std::string_view name, std::optional<std::string>& out) {
  return Member{.name = name, .presence = Presence::Nullable, .text = [&out](std::string&& s) {
                  out = std::move(s);
                  return true;
                }};
}

Member flag(std::string_view name, bool& out) {
  return Member{.name = name, .range = {0, 1}, .integer = [&out](std::int64_t v) { out = v != 0; }};
}

Member seconds(std::string_view name, std::int64_t& out) {
  return Member{.name = name,
                .range = {0, std::numeric_limits<std::int64_t>::max()},
                .integer = [&out](std::int64_t v) { out = v; }};
}

Member text_list(std::string_view name, std::vector<std::string>& out) {
  return Member{.name = name, .presence = Presence::Optional, .element_text = [&out](std::string&& s) {
                  out.push_back(std::move(s));
                  return true;
                }};
}

Member u32(std::string_view name, std::uint32_t& out, Presence presence) {
  return Member{.name = name,
                .presence = presence,
                .range = kU32Range,
                .integer = [&out](std::int64_t v) { out = static_cast<std::uint32_t>(v); }};
}

Member u32(std::string_view name, std::optional<std::uint32_t>& out) {
  return Member{.name = name,
                .presence = Presence::Nullable,
                .range = kU32Range,
                .integer = [&out](std::int64_t v) { out = static_cast<std::uint32_t>(v); }};
}

struct LenientValue::Node {
  json value;
};

LenientValue::LenientValue(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

std::optional<LenientValue> LenientValue::parse(std::string_view text) {
  if (refused(text)) return std::nullopt;
  std::optional<json> value = parse_bounded_json<json>(text, kMaxDepth);
  if (!value) return std::nullopt;
  return LenientValue(std::make_shared<const Node>(Node{std::move(*value)}));
}

bool LenientValue::is_object() const { return node_->value.is_object(); }

std::optional<LenientValue> LenientValue::member(std::string_view name) const {
  if (!node_->value.is_object()) return std::nullopt;
  const auto it = node_->value.find(name);
  if (it == node_->value.end()) return std::nullopt;
  return LenientValue(std::make_shared<const Node>(Node{*it}));
}

std::optional<LenientValue> LenientValue::first_element() const {
  if (!node_->value.is_array() || node_->value.empty()) return std::nullopt;
  return LenientValue(std::make_shared<const Node>(Node{node_->value.front()}));
}

std::optional<std::uint32_t> LenientValue::as_u32() const {
  const json& v = node_->value;
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= 0xFFFFFFFF) return static_cast<std::uint32_t>(n);
  } else if (v.is_number_integer() && v.get<std::int64_t>() == 0) {
    return 0;  // "-0" is an integer too
  }
  return std::nullopt;
}

std::optional<std::string> LenientValue::as_text() const {
  if (!node_->value.is_string()) return std::nullopt;
  return node_->value.get<std::string>();
}

std::optional<bool> LenientValue::as_bool() const {
  if (!node_->value.is_boolean()) return std::nullopt;
  return node_->value.get<bool>();
}

std::optional<std::uint32_t> lenient_u32_member(std::string_view text, std::string_view name) {
  const std::optional<LenientValue> value = LenientValue::parse(text);
  if (!value) return std::nullopt;
  const std::optional<LenientValue> member = value->member(name);
  return member ? member->as_u32() : std::nullopt;
}

}  // namespace vesk::strict_json
