#include "platform/private_files.hpp"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "base/text/text.hpp"
#include "platform/links.hpp"
#include "platform/private_files_native.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// A temporary name beside `path` that no other writer (another thread or
// process) picks: random, and created exclusively, so a taken one is skipped.
fs::path temporary_beside(const fs::path& path) {
  static std::mutex guard;
  static std::mt19937_64 random{std::random_device{}()};
  std::uint64_t value = 0;
  {
    const std::lock_guard lock(guard);
    value = random();
  }
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".tmp-%016llx", static_cast<unsigned long long>(value));
  fs::path temporary = path;
  temporary += suffix;
  return temporary;
}

constexpr int kTemporaryNameAttempts = 16;

// Writes `content` to a new file beside `path` with `create`, then renames it over `path`.
template <class Create>
std::expected<void, Error> replace_with(const fs::path& path, std::string_view content, Create create) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const fs::path temporary = temporary_beside(path);
    auto made = create(temporary, content);
    if (!made) return std::unexpected(made.error().with_context("cannot write " + path_to_text_lossy(temporary) + ": "));
    if (!*made) continue;
    auto renamed = native::rename_over(temporary, path);
    // Some systems will not rename over a link to a directory: the link goes first.
    if (!renamed && is_link(path) && remove_tree(path)) renamed = native::rename_over(temporary, path);
    if (!renamed) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return std::unexpected(renamed.error().with_context("cannot replace " + path_to_text_lossy(path) + ": "));
    }
    return {};
  }
  return std::unexpected(Error("cannot write beside " + path_to_text_lossy(path) + ": no free temporary name",
                               ErrorKind::Io));
}

}  // namespace

std::expected<void, Error> create_private_directories(const fs::path& dir) {
  // The missing part of the path, deepest first. A metadata query follows
  // links, so a linked directory on the way counts as existing.
  std::vector<fs::path> missing;
  for (fs::path at = dir; !at.empty();) {
    std::error_code ec;
    (void)fs::status(at, ec);
    if (!ec) break;
    missing.push_back(at);
    fs::path parent = at.parent_path();
    if (parent == at) break;
    at = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = native::make_private_directory(*it);
    if (!made) return std::unexpected(made.error());
    // Made meanwhile by another process: fine when it is a directory.
    std::error_code ec;
    if (!*made && !fs::is_directory(*it, ec)) {
      return std::unexpected(Error(std::make_error_code(std::errc::file_exists).message(), ErrorKind::Io));
    }
  }
  return {};
}

std::expected<void, Error> replace_file(const fs::path& path, std::string_view content) {
  return replace_with(path, content, native::create_new_private_file);
}

std::expected<void, Error> replace_file_like(const fs::path& path, std::string_view content, const fs::path& like) {
  return replace_with(path, content, [&like](const fs::path& temporary, std::string_view text) {
    return native::create_new_file_like(temporary, text, like);
  });
}

std::expected<void, Error> create_private_file(const fs::path& path) {
  auto made = native::create_new_private_file(path, {});
  if (!made) return std::unexpected(made.error().with_context("cannot create " + path_to_text_lossy(path) + ": "));
  return {};
}

std::expected<bool, Error> make_directory_private(const std::filesystem::path& dir) {
  return native::restrict_directory(dir);
}

}  // namespace vesk
