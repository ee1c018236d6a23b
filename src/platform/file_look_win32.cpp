#include "platform/file_look.hpp"

namespace fs = std::filesystem;

namespace vesk {

// The standard library's own looks, whose times are those of every other
// reader of them on this system.
std::expected<std::optional<FileLook>, std::error_code> look_at_file(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
  if (ec) return std::unexpected(ec);
  const auto written = fs::last_write_time(file, ec);
  if (ec) return std::unexpected(ec);
  return FileLook{.size = size, .written = written};
}

}  // namespace vesk
