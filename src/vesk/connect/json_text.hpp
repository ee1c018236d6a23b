#pragma once
// An agent client's JSON configuration, edited as text: comments and trailing
// commas are read (editors' JSON with comments), and an edit changes only the
// bytes of the member or element it adds or takes out, so everything else in
// the file (other members, their order, layout, comments, a byte-order mark)
// stays as it was.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesk::connect {

// One value of the text and where it stands: [begin, end) are byte offsets.
struct JsonNode {
  enum class Kind { Object, Array, String, Scalar };
  struct Member;

  Kind kind = Kind::Scalar;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;              // a string's value, unescaped
  std::vector<Member> members;   // an object's, in the text's order
  std::vector<JsonNode> elements;  // an array's

  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
};

struct JsonNode::Member {
  std::string key;
  std::size_t key_begin = 0;  // offset of the key's opening quote
  JsonNode value;
};

class JsonText {
 public:
  // Reads `text`; empty (or only white space) stands for an empty object. The
  // top value must be an object. The error says where the text goes wrong.
  static std::expected<JsonText, Error> parse(std::string text);

  const std::string& text() const { return text_; }
  const JsonNode& root() const { return root_; }

  // Each edit leaves the text parsed again: nodes taken before it are stale.
  // `value_json` is one JSON value; it is written indented as the file is.
  void add_member(const JsonNode& object, std::string_view key, std::string_view value_json);
  void erase_member(const JsonNode& object, std::size_t index);
  void add_element(const JsonNode& array, std::string_view value_json);
  void erase_element(const JsonNode& array, std::size_t index);

 private:
  JsonText(std::string text, JsonNode root);
  void splice(std::size_t begin, std::size_t end, std::string_view replacement);
  std::string line_indent(std::size_t offset) const;
  bool starts_line(std::size_t offset) const;
  std::string render(std::string_view value_json, const std::string& indent) const;
  void add_item(const JsonNode& container, std::size_t last_end, std::size_t last_begin, std::string_view item_json,
                std::string_view prefix);
  void erase_item(const JsonNode& container, const std::vector<std::size_t>& starts, std::size_t index,
                  std::size_t item_end);

  std::string text_;
  JsonNode root_;
  std::string unit_ = "  ";     // one level of indentation, as the file has it
  std::string newline_ = "\n";  // "\r\n" in a file that has it
};

// Member `key` of `object`; nullptr when it has none. Two members of that name
// are an error: which one a client reads is not known.
std::expected<const JsonNode*, Error> find_member(const JsonNode& object, std::string_view key);

}  // namespace vesk::connect
