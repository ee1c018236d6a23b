#pragma once
// The readable tables of the commands: columns aligned by characters (not
// bytes, so that non-ASCII text keeps them straight), two spaces apart.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::cli {

// The width of `text` on a terminal, counted in UTF-8 characters.
std::size_t display_width(std::string_view text);

// `rows` (the first one the header) as lines of aligned columns, without
// trailing spaces. Every row has the same number of cells.
std::string render_columns(const std::vector<std::vector<std::string>>& rows);

}  // namespace vesk::cli
