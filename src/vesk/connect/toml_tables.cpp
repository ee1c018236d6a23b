#include "vesk/connect/toml_tables.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <toml++/toml.h>

#include "base/text/text.hpp"
#include "vesk/connect/byte_order_mark.hpp"
#include "vesk/connect/key_path.hpp"
#include "vesk/connect/line_diff.hpp"

namespace vesk::connect {
namespace {

// The text as the parser is given it: every byte of a character beyond
// ASCII stands as 'x'. The parser's own check of such characters can reach
// code its authors marked unreachable (undefined behaviour, found by fuzzing:
// U+00E9 or U+FEFE where white space may stand). TOML allows them only in
// strings and comments, where 'x' reads the same, and lines and byte
// columns stay where they were (a byte-order mark aside, which is left
// out); whether the text is UTF-8 is checked here.
std::expected<std::string, Error> parser_text(std::string_view text) {
  text.remove_prefix(byte_order_mark(text).size());
  if (!is_valid_utf8(text)) return std::unexpected(Error("not UTF-8 text", ErrorKind::InvalidData));
  std::string masked(text);
  for (char& c : masked) {
    if (static_cast<unsigned char>(c) >= 0x80) c = 'x';
  }
  return masked;
}

// The text read as TOML; the error says where it goes wrong.
std::expected<toml::table, Error> parse_toml(std::string_view text) {
  const auto masked = parser_text(text);
  if (!masked) return std::unexpected(masked.error());
  toml::parse_result parsed = toml::parse(*masked);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return std::unexpected(Error("line " + std::to_string(error.source().begin.line) + ", column " +
                                     std::to_string(error.source().begin.column) + ": " +
                                     std::string(error.description()),
                                 ErrorKind::InvalidData));
  }
  return std::move(parsed).table();
}

// The node at `path`; nullptr when a step is missing or not a table.
const toml::node* node_at(const toml::table& root, const std::vector<std::string>& path) {
  const toml::node* node = &root;
  for (const std::string& key : path) {
    const toml::table* table = node->as_table();
    node = table ? table->get(key) : nullptr;
    if (!node) return nullptr;
  }
  return node;
}

bool is_blank_line(std::string_view line) {
  return std::ranges::all_of(line, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// One table's own lines: its header and the key/value lines after it.
struct Block {
  std::size_t first = 0;  // 1-based, as the parser counts
  std::size_t last = 0;
};

class BlockFinder {
 public:
  explicit BlockFinder(const std::vector<std::string_view>& lines) : lines_(lines) {}

  // A table that its own [header] line defines (not inline, not made by dotted keys).
  bool has_header(const toml::table& table) const {
    if (table.is_inline()) return false;
    const std::size_t line = table.source().begin.line;
    if (line == 0 || line > lines_.size()) return false;
    const std::string_view text = lines_[line - 1];
    const std::size_t start = text.find_first_not_of(" \t");
    return start != std::string_view::npos && text[start] == '[';
  }

  // The blocks of `table` (which has a header) and of every headed table under it.
  void collect(const toml::table& table, std::vector<Block>& blocks) const {
    Block block{.first = table.source().begin.line, .last = table.source().begin.line};
    for (auto&& [key, node] : table) extend(node, block, blocks);
    blocks.push_back(block);
  }

 private:
  void extend(const toml::node& node, Block& block, std::vector<Block>& blocks) const {
    if (const toml::table* table = node.as_table(); table && has_header(*table)) return collect(*table, blocks);
    if (const toml::array* array = node.as_array(); array && array->is_array_of_tables()) {
      bool headed = true;
      for (const toml::node& element : *array) headed = headed && has_header(*element.as_table());
      if (headed) {
        for (const toml::node& element : *array) collect(*element.as_table(), blocks);
        return;
      }
    }
    block.last = std::max<std::size_t>(block.last, node.source().end.line);
    if (const toml::table* table = node.as_table()) {
      for (auto&& [key, child] : *table) extend(child, block, blocks);
    }
  }

  const std::vector<std::string_view>& lines_;
};

// Why no [header] table at `path` can be added to `root`: a table above it
// that is written inline (TOML lets no other table extend one), or is no
// table at all. None when it can.
std::optional<std::string> why_not_extendable(const toml::table& root, const std::vector<std::string>& path) {
  const toml::table* table = &root;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const toml::node* node = table->get(path[i]);
    if (!node) return std::nullopt;
    const std::string name = dotted(path, i + 1);
    table = node->as_table();
    if (table && !table->is_inline()) continue;
    const std::string what = table ? "an inline table ({ ... }), which no [" + dotted(path) + "] table may extend"
                             : node->is_array() ? "an array, not a table" : "a value, not a table";
    return name + " is " + what + "; write it as [" + name + ".NAME] tables, or take it out, and run again";
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, Error> without_table(std::string_view text, const std::vector<std::string>& path) {
  const std::string_view mark = byte_order_mark(text);
  text.remove_prefix(mark.size());
  const auto parsed = parse_toml(text);
  if (!parsed) return std::unexpected(parsed.error());
  const toml::node* node = node_at(*parsed, path);
  if (!node) return std::string(mark) + std::string(text);
  const std::vector<std::string_view> lines = lines_with_breaks(text);
  const BlockFinder finder(lines);
  const toml::table* table = node->as_table();
  if (!table || !finder.has_header(*table)) {
    return std::unexpected(Error(dotted(path) + " is not written as a [" + dotted(path) +
                                     "] table of its own; change it to one, or take it out, and run again",
                                 ErrorKind::InvalidData));
  }
  std::vector<Block> blocks;
  finder.collect(*table, blocks);

  std::vector<bool> keep(lines.size(), true);
  for (const Block& block : blocks) {
    for (std::size_t line = block.first; line <= block.last && line <= lines.size(); ++line) keep[line - 1] = false;
  }
  // The blank line before a block goes with it when the block ends the text
  // or another blank line follows it: the one that set the block apart.
  for (const Block& block : blocks) {
    if (block.first < 2 || !keep[block.first - 2] || !is_blank_line(lines[block.first - 2])) continue;
    std::size_t next = block.last;  // 0-based index of the line after the block
    while (next < lines.size() && !keep[next]) ++next;
    if (next == lines.size() || is_blank_line(lines[next])) keep[block.first - 2] = false;
  }
  std::string out(mark);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (keep[i]) out += lines[i];
  }
  return out;
}

std::expected<std::string, Error> with_tables_appended(std::string_view text, std::string_view tables,
                                                      const std::vector<std::string>& path) {
  const auto parsed = parse_toml(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (auto why = why_not_extendable(*parsed, path)) return std::unexpected(Error(*why, ErrorKind::InvalidData));
  std::string out(text);
  if (!out.empty()) {
    if (out.back() != '\n') out += '\n';
    out += '\n';
  }
  out += tables;
  // What is written must read back with the table as `tables` define it;
  // any other form of the text above it that slips through is refused here.
  const auto own = parse_toml(tables);
  const auto appended = parse_toml(out);
  const toml::node* wanted = own ? node_at(*own, path) : nullptr;
  const toml::node* got = appended ? node_at(*appended, path) : nullptr;
  if (!wanted || !got || !got->is_table() || *got->as_table() != *wanted->as_table()) {
    const std::string why = appended ? "would not hold it as written" : "would not read: " + appended.error().message;
    return std::unexpected(
        Error("with a [" + dotted(path) + "] table added, the file " + why, ErrorKind::InvalidData));
  }
  return out;
}

std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace vesk::connect
