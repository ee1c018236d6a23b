#pragma once
// vesk's own tables in a TOML configuration (an agent client's config.toml):
// the table named by a key path and the tables under it, edited as lines of
// the text, so that everything else (comments, layout, other tables) stays
// as it was. The text is read with a TOML parser first; what it refuses is
// refused here. A byte-order mark at the start is read past and kept.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesk::connect {

// `text` without the table at `path` (["mcp_servers", "vesk"]) and the tables
// under it, each with the blank line that set it apart. Errors: text that is
// not TOML (with its line and column), and a table written in a form other
// than its own [header] (an inline table or dotted keys), which is not edited.
std::expected<std::string, Error> without_table(std::string_view text, const std::vector<std::string>& path);

// `text` with `tables` (whole tables, header lines included, that define the
// table at `path`) appended after a blank line, once `text` holds no table
// at `path`. Errors: text that is not TOML, a table above `path` that no
// table may be added to (an inline table, an array, a value), and a result
// that would not read back with the table at `path` as `tables` define it.
std::expected<std::string, Error> with_tables_appended(std::string_view text, std::string_view tables,
                                                      const std::vector<std::string>& path);

// `text` as a TOML basic string: "...", with quotes, backslashes and control
// characters escaped.
std::string toml_string(std::string_view text);

}  // namespace vesk::connect
