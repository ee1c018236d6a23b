#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/os_error.hpp"
#include "platform/descriptor_posix.hpp"
#include "platform/private_files_native.hpp"

namespace fs = std::filesystem;

// The mode given to mkdir() and open() passes through the umask, which may
// take bits away; fchmod() then sets it exactly, on the descriptor, so no link
// swapped in meanwhile can redirect it.

namespace vesk::native {
namespace {

constexpr mode_t kPrivateDirectory = 0700;
constexpr mode_t kPrivateFile = 0600;

std::expected<void, Error> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(posix_error(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::expected<bool, Error> make_private_directory(const fs::path& dir) {
  if (::mkdir(dir.c_str(), kPrivateDirectory) != 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(posix_error(errno));
  }
  Descriptor made(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (made.get() < 0 || ::fchmod(made.get(), kPrivateDirectory) != 0) return std::unexpected(posix_error(errno));
  return true;
}

std::expected<bool, Error> create_new_private_file(const fs::path& path, std::string_view content) {
  // O_EXCL fails on any entry at the name, a link included: nothing is followed.
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile));
  if (file.get() < 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(posix_error(errno));
  }
  auto done = [&]() -> std::expected<void, Error> {
    if (::fchmod(file.get(), kPrivateFile) != 0) return std::unexpected(posix_error(errno));
    if (auto written = write_all(file.get(), content); !written) return written;
    if (!file.close()) return std::unexpected(posix_error(errno));
    return {};
  }();
  if (!done) {
    ::unlink(path.c_str());
    return std::unexpected(done.error());
  }
  return true;
}

std::expected<void, Error> rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(posix_error(errno));
  return {};
}

std::expected<bool, Error> restrict_directory(const fs::path& dir) {
  Descriptor opened(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (opened.get() < 0 || ::fstat(opened.get(), &status) != 0) return std::unexpected(posix_error(errno));
  if ((status.st_mode & 077) == 0) return false;
  if (::fchmod(opened.get(), kPrivateDirectory) != 0) return std::unexpected(posix_error(errno));
  return true;
}

}  // namespace vesk::native
