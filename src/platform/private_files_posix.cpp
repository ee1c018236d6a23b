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
constexpr mode_t kOrdinaryFile = 0666;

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

// Creates `path` exclusively with `mode` (which the umask narrows), writes
// `content`, then lets `settle` set the file's access on its descriptor (0,
// or an errno); on any failure the file goes again.
template <class Settle>
std::expected<bool, Error> create_exclusive(const fs::path& path, std::string_view content, mode_t mode,
                                            Settle settle) {
  // O_EXCL fails on any entry at the name, a link included: nothing is followed.
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (file.get() < 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(posix_error(errno));
  }
  auto done = [&]() -> std::expected<void, Error> {
    if (auto written = write_all(file.get(), content); !written) return written;
    if (const int error = settle(file.get()); error != 0) return std::unexpected(posix_error(error));
    if (!file.close()) return std::unexpected(posix_error(errno));
    return {};
  }();
  if (!done) {
    ::unlink(path.c_str());
    return std::unexpected(done.error());
  }
  return true;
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
  return create_exclusive(path, content, kPrivateFile,
                          [](int fd) { return ::fchmod(fd, kPrivateFile) == 0 ? 0 : errno; });
}

std::expected<bool, Error> create_new_file_like(const fs::path& path, std::string_view content, const fs::path& like) {
  struct stat model {};
  if (::lstat(like.c_str(), &model) != 0 || !S_ISREG(model.st_mode)) {
    // As an editor makes one: the umask decides.
    return create_exclusive(path, content, kOrdinaryFile, [](int) { return 0; });
  }
  // Private while it is written; the model's owner first, since a change of
  // owner may clear set-id bits that the mode then gives back.
  return create_exclusive(path, content, kPrivateFile, [&model](int fd) {
    if (::fchown(fd, model.st_uid, model.st_gid) != 0) {
      // Only a privileged process gives a file away; a group of its own it may keep.
      static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), model.st_gid));
    }
    return ::fchmod(fd, model.st_mode & 07777) == 0 ? 0 : errno;
  });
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
