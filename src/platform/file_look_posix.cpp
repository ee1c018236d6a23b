/*
 * Gets a file's size and write time from a single stat call, which follows links.
 */
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "platform/file_look.hpp"

namespace vesk {

std::expected<std::optional<FileLook>, std::error_code> look_at_file(const std::filesystem::path& file) {
  struct stat facts {};
  if (::stat(file.c_str(), &facts) != 0) {
    // Only ENOENT means no file; other failures, such as a denied directory, are errors.
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  // Only a file has a size, as for std::filesystem::file_size.
  if (S_ISDIR(facts.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  // Pipes, sockets and devices end here.
  if (!S_ISREG(facts.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_supported));
  // stat counts from the Unix epoch, so the time is built on system_clock and then converted to
  // file_clock.
  const std::chrono::system_clock::time_point written{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds{facts.st_mtim.tv_sec} +
                                                                       std::chrono::nanoseconds{facts.st_mtim.tv_nsec})};
  return FileLook{.size = static_cast<std::uintmax_t>(facts.st_size),
                  .written = std::chrono::file_clock::from_sys(written)};
}

}  // namespace vesk
