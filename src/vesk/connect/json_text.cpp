#include "vesk/connect/json_text.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/text/text.hpp"
#include "common/types/json_dump.hpp"
#include "common/types/strict_json.hpp"
#include "vesk/connect/byte_order_mark.hpp"

namespace vesk::connect {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads values and records their spans. Comments (// and /* */) count as
// white space, and one trailing comma is allowed before a closing bracket.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<JsonNode, Error> document() {
    at_ = byte_order_mark(text_).size();
    skip();
    if (!failure_ && at_ == text_.size()) {
      return JsonNode{.kind = JsonNode::Kind::Object, .begin = 0, .end = 0, .text = {}, .members = {}, .elements = {}};
    }
    std::optional<JsonNode> root = value(0);
    if (root) skip();
    if (root && !failure_ && at_ != text_.size()) fail("text after the end of the JSON value");
    if (failure_) return std::unexpected(*failure_);
    if (!root->is_object()) return std::unexpected(Error("the JSON value is not an object", ErrorKind::InvalidData));
    return std::move(*root);
  }

 private:
  std::nullopt_t fail(std::string_view what) {
    if (failure_) return std::nullopt;
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') ++line, column = 1;
      else ++column;
    }
    failure_ = Error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + std::string(what),
                     ErrorKind::InvalidData);
    return std::nullopt;
  }

  void skip() {
    while (at_ < text_.size()) {
      if (is_blank(text_[at_])) {
        ++at_;
      } else if (text_.substr(at_, 2) == "//") {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (text_.substr(at_, 2) == "/*") {
        const std::size_t close = text_.find("*/", at_ + 2);
        if (close == std::string_view::npos) {
          fail("a comment that does not end");
          at_ = text_.size();
          return;
        }
        at_ = close + 2;
      } else {
        return;
      }
    }
  }

  std::optional<JsonNode> value(std::size_t depth) {
    if (depth >= strict_json::kMaxDepth) return fail("nested too deep");
    if (at_ >= text_.size()) return fail("the text ends where a value should be");
    const char c = text_[at_];
    if (c == '{') return container(depth, JsonNode::Kind::Object, '}');
    if (c == '[') return container(depth, JsonNode::Kind::Array, ']');
    if (c == '"') return string_value();
    return scalar();
  }

  std::optional<JsonNode> container(std::size_t depth, JsonNode::Kind kind, char close) {
    JsonNode node{.kind = kind, .begin = at_, .end = 0, .text = {}, .members = {}, .elements = {}};
    ++at_;
    skip();
    bool first = true;
    while (!failure_) {
      if (at_ < text_.size() && text_[at_] == close) {
        node.end = ++at_;
        return node;
      }
      if (!first) {
        if (at_ >= text_.size() || text_[at_] != ',') return fail(kind == JsonNode::Kind::Object ? "',' or '}' expected" : "',' or ']' expected");
        ++at_;
        skip();
        if (at_ < text_.size() && text_[at_] == close) continue;  // a trailing comma
      }
      first = false;
      if (kind == JsonNode::Kind::Object) {
        if (at_ >= text_.size() || text_[at_] != '"') return fail("a member name in double quotes expected");
        const std::size_t key_begin = at_;
        std::optional<JsonNode> key = string_value();
        if (!key) return std::nullopt;
        skip();
        if (at_ >= text_.size() || text_[at_] != ':') return fail("':' expected after a member name");
        ++at_;
        skip();
        std::optional<JsonNode> member = value(depth + 1);
        if (!member) return std::nullopt;
        node.members.push_back({.key = std::move(key->text), .key_begin = key_begin, .value = std::move(*member)});
      } else {
        std::optional<JsonNode> element = value(depth + 1);
        if (!element) return std::nullopt;
        node.elements.push_back(std::move(*element));
      }
      skip();
    }
    return std::nullopt;
  }

  std::optional<JsonNode> string_value() {
    const std::size_t begin = at_++;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\') ++at_;
      ++at_;
    }
    if (at_ >= text_.size()) return fail("a string that does not end");
    ++at_;
    const std::string_view token = text_.substr(begin, at_ - begin);
    try {
      if (!is_valid_utf8(token)) return fail("a string that is not UTF-8");
      return JsonNode{.kind = JsonNode::Kind::String, .begin = begin, .end = at_,
                      .text = nlohmann::json::parse(token).get<std::string>(), .members = {}, .elements = {}};
    } catch (const nlohmann::json::exception&) {
      at_ = begin;
      return fail("a string with a control character or an unknown escape");
    }
  }

  std::optional<JsonNode> scalar() {
    const std::size_t begin = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-' ||
                                  text_[at_] == '+' || text_[at_] == '.')) {
      ++at_;
    }
    const std::string_view token = text_.substr(begin, at_ - begin);
    try {
      if (!token.empty()) {
        static_cast<void>(nlohmann::json::parse(token).is_null());
        return JsonNode{.kind = JsonNode::Kind::Scalar, .begin = begin, .end = at_, .text = {}, .members = {}, .elements = {}};
      }
    } catch (const nlohmann::json::exception&) {
    }
    at_ = begin;
    return fail("a JSON value expected");
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::optional<Error> failure_;
};

}  // namespace

std::expected<const JsonNode*, Error> find_member(const JsonNode& object, std::string_view key) {
  const JsonNode* found = nullptr;
  for (const JsonNode::Member& member : object.members) {
    if (member.key != key) continue;
    if (found) return std::unexpected(Error("\"" + std::string(key) + "\" is there twice", ErrorKind::InvalidData));
    found = &member.value;
  }
  return found;
}

std::expected<JsonText, Error> JsonText::parse(std::string text) {
  auto root = Parser(text).document();
  if (!root) return std::unexpected(root.error());
  return JsonText(std::move(text), std::move(*root));
}

JsonText::JsonText(std::string text, JsonNode root) : text_(std::move(text)), root_(std::move(root)) {
  if (text_.find("\r\n") != std::string::npos) newline_ = "\r\n";
  // The indentation of the first member that starts its own line.
  for (const JsonNode::Member& member : root_.members) {
    if (!starts_line(member.key_begin)) continue;
    if (std::string indent = line_indent(member.key_begin); !indent.empty()) unit_ = std::move(indent);
    break;
  }
}

void JsonText::splice(std::size_t begin, std::size_t end, std::string_view replacement) {
  text_.replace(begin, end - begin, replacement);
  // The text was valid and the edit keeps it so; a failure here is a fault of the edit.
  auto reparsed = Parser(text_).document();
  if (reparsed) root_ = std::move(*reparsed);
}

std::string JsonText::line_indent(std::size_t offset) const {
  std::size_t start = offset;
  while (start > 0 && text_[start - 1] != '\n') --start;
  std::size_t stop = start;
  while (stop < text_.size() && (text_[stop] == ' ' || text_[stop] == '\t')) ++stop;
  return text_.substr(start, stop - start);
}

bool JsonText::starts_line(std::size_t offset) const {
  std::size_t i = offset;
  while (i > 0 && (text_[i - 1] == ' ' || text_[i - 1] == '\t')) --i;
  return i == 0 || text_[i - 1] == '\n';
}

std::string JsonText::render(std::string_view value_json, const std::string& indent) const {
  const std::string pretty =
      nlohmann::ordered_json::parse(value_json).dump(static_cast<int>(unit_.size()), unit_.empty() ? ' ' : unit_[0],
                                                     false, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (const char c : pretty) {
    if (c == '\n') out += newline_ + indent;
    else out += c;
  }
  return out;
}

void JsonText::add_item(const JsonNode& container, std::size_t last_end, std::size_t last_begin,
                        std::string_view item_json, std::string_view prefix) {
  const bool empty = container.is_object() ? container.members.empty() : container.elements.empty();
  if (empty) {
    // `{}` becomes `{\n<indent>item\n}`; an interior holding a comment keeps it after the item.
    const std::string outer = line_indent(container.begin);
    const std::string inner = outer + unit_;
    const std::string item = std::string(prefix) + render(item_json, inner);
    const std::string_view interior(text_.data() + container.begin + 1, container.end - container.begin - 2);
    if (std::ranges::all_of(interior, is_blank)) {
      return splice(container.begin + 1, container.end - 1, newline_ + inner + item + newline_ + outer);
    }
    // No comma after it: some clients read their file as JSON once the
    // comments are gone, and a comma before the closing bracket is no JSON.
    return splice(container.begin + 1, container.begin + 1, newline_ + inner + item);
  }
  // After the last item: on a line of its own when the last one has one, else on the same line.
  if (starts_line(last_begin)) {
    const std::string indent = line_indent(last_begin);
    return splice(last_end, last_end, "," + newline_ + indent + std::string(prefix) + render(item_json, indent));
  }
  const std::string compact = compact_json(nlohmann::ordered_json::parse(item_json));
  splice(last_end, last_end, ", " + std::string(prefix) + compact);
}

void JsonText::erase_item(const JsonNode& container, const std::vector<std::size_t>& starts, std::size_t index,
                          std::size_t item_end) {
  const std::size_t count = starts.size();
  if (count == 1) {
    // The only item: the container becomes empty (`{}`), unless something
    // other than white space and a trailing comma stands beside the item.
    std::string rest = text_.substr(container.begin + 1, starts[0] - container.begin - 1) +
                       text_.substr(item_end, container.end - 1 - item_end);
    std::erase_if(rest, [](char c) { return is_blank(c) || c == ','; });
    if (rest.empty()) return splice(container.begin + 1, container.end - 1, "");
    std::size_t stop = item_end;
    while (stop < container.end - 1 && is_blank(text_[stop])) ++stop;
    if (stop < container.end - 1 && text_[stop] == ',') item_end = stop + 1;
    // An item on a line of its own takes that line's break and indent with it.
    std::size_t start = starts[0];
    while (start > container.begin + 1 && (text_[start - 1] == ' ' || text_[start - 1] == '\t')) --start;
    if (start > container.begin + 1 && text_[start - 1] == '\n') {
      --start;
      if (start > container.begin + 1 && text_[start - 1] == '\r') --start;
    } else {
      start = starts[0];
    }
    return splice(start, item_end, "");
  }
  if (index + 1 == count) {
    // The last item: from the end of the one before it, which takes the
    // comma and the line break that an added item brought.
    const JsonNode& previous = container.is_object() ? container.members[index - 1].value : container.elements[index - 1];
    return splice(previous.end, item_end, "");
  }
  splice(starts[index], starts[index + 1], "");
}

void JsonText::add_member(const JsonNode& object, std::string_view key, std::string_view value_json) {
  const std::string prefix = compact_json(nlohmann::json(std::string(key))) + ": ";
  const std::size_t last_end = object.members.empty() ? 0 : object.members.back().value.end;
  const std::size_t last_begin = object.members.empty() ? 0 : object.members.back().key_begin;
  if (object.begin == object.end) {
    // A file without a value: the object is written whole, after any comments.
    const std::string whole = "{" + newline_ + unit_ + prefix + render(value_json, unit_) + newline_ + "}" + newline_;
    const std::size_t mark = byte_order_mark(text_).size();
    if (std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(mark), text_.end(), is_blank)) {
      return splice(mark, text_.size(), whole);
    }
    const bool ends_line = text_.back() == '\n';
    return splice(text_.size(), text_.size(), (ends_line ? "" : newline_) + whole);
  }
  add_item(object, last_end, last_begin, value_json, prefix);
}

void JsonText::erase_member(const JsonNode& object, std::size_t index) {
  std::vector<std::size_t> starts;
  for (const JsonNode::Member& member : object.members) starts.push_back(member.key_begin);
  erase_item(object, starts, index, object.members[index].value.end);
}

void JsonText::add_element(const JsonNode& array, std::string_view value_json) {
  const std::size_t last_end = array.elements.empty() ? 0 : array.elements.back().end;
  const std::size_t last_begin = array.elements.empty() ? 0 : array.elements.back().begin;
  add_item(array, last_end, last_begin, value_json, "");
}

void JsonText::erase_element(const JsonNode& array, std::size_t index) {
  std::vector<std::size_t> starts;
  for (const JsonNode& element : array.elements) starts.push_back(element.begin);
  erase_item(array, starts, index, array.elements[index].end);
}

}  // namespace vesk::connect
