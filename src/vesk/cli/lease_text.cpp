/*
 * Turns lease times, holders and path lists into display text for the lease commands; holders and
 * paths go through one_line_safe, while times fall back to plain seconds.
 */
#include "vesk/cli/lease_text.hpp"

#include "base/time.hpp"
#include "vesk/cli/output.hpp"

namespace vesk::cli {

std::string lease_time_text(std::int64_t unix_seconds) {
  return local_time_text(unix_seconds).value_or(std::to_string(unix_seconds) + " s after 1970-01-01 UTC");
}

std::string holder_text(const std::string& holder, const std::optional<std::string>& machine) {
  // Name and machine are joined first and escaped as one piece.
  return one_line_safe(machine ? holder + "@" + *machine : holder);
}

std::string joined_paths(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) {
    if (!text.empty()) text += ", ";
    text += one_line_safe(path);
  }
  return text;
}

}  // namespace vesk::cli
