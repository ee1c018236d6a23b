#include "vesk/lease/lease_place.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/text/text.hpp"
#include "common/git/git.hpp"
#include "common/git/repository_discovery.hpp"
#include "platform/file_identity.hpp"
#include "vesk/lease/lease_store.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// Lines as git writes them, empty ones kept (an empty prefix is a line).
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string line(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// A path as git names it: with '/' on every platform.
std::string git_text(const fs::path& path) {
  std::string text = path_to_text_lossy(path);
  if constexpr (fs::path::preferred_separator == '\\') std::ranges::replace(text, '\\', '/');
  return text;
}

LeasePlace outside_any(const fs::path& directory) {
  return LeasePlace{.top = path_to_text_lossy(directory.lexically_normal()), .git_dir = {}, .first_commit = {},
                    .in_repository = false, .prefix = {}};
}

std::expected<LeasePlace, Error> found_by_walking(const Discovery& found, const fs::path& directory) {
  std::error_code ec;
  const fs::path real = fs::canonical(directory, ec);
  if (ec) return std::unexpected(Error("cannot resolve " + path_to_text_lossy(directory) + ": " + ec.message()));
  const fs::path within = real.lexically_relative(found.top);
  std::string prefix = within.empty() || within == "." ? std::string() : git_text(within) + "/";
  return LeasePlace{.top = git_text(found.top), .git_dir = git_text(found.git_dir), .first_commit = {},
                    .in_repository = true, .prefix = std::move(prefix)};
}

std::expected<LeasePlace, Error> found_by_git(const fs::path& directory) {
  const std::string dir = path_to_text_lossy(directory);
  // The prefix last: when empty, its line is trimmed away.
  auto found = run_git({"-C", dir, "rev-parse", "--show-toplevel", "--git-common-dir", "--show-prefix"},
                       std::nullopt, GIT_TIMEOUT);
  if (!found) {
    if (found.error().is_refused() || found.error().is_not_found()) return outside_any(directory);
    return std::unexpected(found.error().with_context("cannot find the repository of " + dir + ": "));
  }
  const std::vector<std::string> lines = lines_of(*found);
  if (lines.size() < 2 || lines[0].empty() || lines[1].empty()) {
    return std::unexpected(Error("git named no top level for " + dir, ErrorKind::InvalidData));
  }
  fs::path common = path_from_text(lines[1]);
  if (!common.is_absolute()) common = directory / common;
  std::error_code ec;
  const fs::path real_common = fs::weakly_canonical(common, ec);
  return LeasePlace{.top = lines[0], .git_dir = git_text(ec ? common.lexically_normal() : real_common),
                    .first_commit = {}, .in_repository = true, .prefix = lines.size() > 2 ? lines[2] : std::string()};
}

// The first commit as git tells it: with several roots (merged histories),
// the least id stands for them all; a repository without a commit has none
// yet (git fails), nor has one with no git to ask.
std::expected<std::string, Error> first_commit_from_git(const std::string& top) {
  auto roots = run_git({"-C", top, "rev-list", "--max-parents=0", "HEAD"}, std::nullopt, GIT_TIMEOUT);
  if (!roots) {
    if (roots.error().is_refused() || roots.error().is_not_found()) return std::string();
    return std::unexpected(roots.error().with_context("cannot read the first commit of " + top + ": "));
  }
  std::vector<std::string> ids = lines_of(*roots);
  std::erase(ids, std::string());
  return ids.empty() ? std::string() : *std::ranges::min_element(ids);
}

// What tells one git directory from another made again at its path: the
// identities of the directory and of its HEAD (which a checkout of another
// branch writes anew, so that the first commit is asked again then too).
std::optional<std::string> identity_of(const std::string& git_dir) {
  const fs::path dir = path_from_text(git_dir);
  const auto of_dir = file_identity(dir);
  const auto of_head = file_identity(dir / "HEAD");
  if (!of_dir || !of_head) return std::nullopt;
  return std::to_string(of_dir->file_system) + ":" + std::to_string(of_dir->number) + ":" +
         std::to_string(of_head->number);
}

}  // namespace

std::expected<LeasePlace, Error> lease_place_of(const fs::path& directory) {
  const Discovery found = discover_repository(directory);
  switch (found.answer) {
    case Discovered::Repository: return found_by_walking(found, directory);
    case Discovered::NoRepository: return outside_any(directory);
    case Discovered::AskGit: break;
  }
  return found_by_git(directory);
}

std::expected<void, Error> learn_first_commit(LeasePlace& place, sqlite::Connection* db) {
  if (!place.in_repository || !place.first_commit.empty()) return {};
  const std::optional<std::string> identity = db ? identity_of(place.git_dir) : std::nullopt;
  if (identity) {
    auto known = read_known_first_commit(*db, place.git_dir);
    if (!known) return std::unexpected(known.error());
    if (*known && (*known)->identity == *identity) {
      place.first_commit = (*known)->first_commit;
      return {};
    }
  }
  auto first = first_commit_from_git(place.top);
  if (!first) return std::unexpected(first.error());
  place.first_commit = std::move(*first);
  // Only an id is kept: a repository without a commit yet is asked again.
  if (identity && !place.first_commit.empty()) {
    if (auto kept = keep_first_commit(*db, place.git_dir, *identity, place.first_commit); !kept) {
      return std::unexpected(kept.error());
    }
  }
  return {};
}

std::string place_key(const LeasePlace& place, const PathRules& rules) {
  std::string key = place.top;
  if (rules.backslash_separates) std::ranges::replace(key, '\\', '/');
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return rules.fold_case ? ascii_lowercase(key) : key;
}

bool same_place(std::string_view key_a, std::string_view commit_a, std::string_view key_b,
                std::string_view commit_b) {
  if (!commit_a.empty() && !commit_b.empty()) return commit_a == commit_b;
  return key_a == key_b;
}

}  // namespace vesk
