#pragma once
// Text as the system sees it: UTF-8 checks, lossy repair, Unicode trimming,
// and the only bridge between file-system names and text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal
// ill-formed subpart, as Unicode recommends).
std::string lossy_utf8(std::string_view bytes);

// `text` without leading and trailing characters of the Unicode White_Space
// property. `text` is UTF-8; ill-formed bytes are never trimmed.
std::string_view trim_unicode_whitespace(std::string_view text);

// The longest start of `text` of at most `bytes` bytes that ends between two
// UTF-8 sequences (a sequence cut short is left out whole).
std::string_view utf8_prefix(std::string_view text, std::size_t bytes);

// `text` with the ASCII letters A-Z made lower case, every other byte as it is.
std::string ascii_lowercase(std::string_view text);

// `text` (made valid UTF-8 first) with every C0 and C1 control and DEL
// written as an escape ("\x1b", "\u009b"), line feed and tab kept only when
// `keep_line_feed_and_tab`: for text from outside shown on a terminal or
// kept on one line of a log.
std::string escaped_controls(std::string_view text, bool keep_line_feed_and_tab);

// `text` as one word for a POSIX shell, single-quoted: nothing in it can end
// the quotes or be expanded.
std::string shell_quoted(std::string_view text);

// UTF-16 <-> UTF-8. The strict form fails on an unpaired surrogate; the lossy
// form writes U+FFFD for it.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);
std::string utf16_to_utf8_lossy(std::u16string_view units);
// `text` must be valid UTF-8; ill-formed bytes become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// A path (or one name) as text: on POSIX its bytes when they are valid UTF-8,
// on Windows its UTF-16 when it holds no unpaired surrogate.
std::optional<std::string> path_to_text(const std::filesystem::path& path);
std::string path_to_text_lossy(const std::filesystem::path& path);
// The path whose text is `text` (UTF-8). Every id or name that becomes a path
// component goes through here.
std::filesystem::path path_from_text(std::string_view text);

// The last component of `path` as text, strict.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

// The whole content of the regular file at `path` (links followed), or nullopt
// when it cannot be read or is not valid UTF-8: such a file counts as unreadable.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace vesk
