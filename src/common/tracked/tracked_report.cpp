// The inspection of the seed's worktrees through git.

#include <charconv>
#include <system_error>

#include "base/text/text.hpp"
#include "common/git/git.hpp"
#include "common/tracked/tracked.hpp"
#include "common/veskery/names.hpp"
#include "common/veskery/tracked_layout.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// Git's output, or the empty text for any failure: past the first call a
// broken or slow repository yields fewer records, not an error.
std::string git_or_empty(const std::vector<std::string>& args) {
  return run_git(args, std::nullopt, GIT_TIMEOUT).value_or(std::string());
}

std::uint64_t count_non_empty_lines(std::string_view text) {
  std::uint64_t count = 0;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) ++count;
    begin = end + 1;
  }
  return count;
}

// A decimal count with an optional leading "+"; anything else reads as 0.
std::uint64_t read_count(std::string_view text) {
  text = trim_unicode_whitespace(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// The last component of a path as git printed it; either separator counts.
std::optional<std::string> last_component(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

WorktreeStatus worktree_status(const std::string& path) {
  const std::uint64_t changed = count_non_empty_lines(git_or_empty({"-C", path, "status", "--porcelain"}));
  if (changed > 0) return WorktreeStatus::dirty(changed);
  const std::uint64_t commits = read_count(git_or_empty({"-C", path, "rev-list", "--count", "HEAD"}));
  // The first commit is the one every branch shares with the seed.
  if (commits > 1) return WorktreeStatus::local(commits - 1);
  return WorktreeStatus::clean();
}

}  // namespace

TrackedReport inspect_tracked() {
  TrackedReport report;
  const auto version = run_git({"--version"}, std::nullopt, GIT_TIMEOUT);
  if (!version && version.error().is_not_found()) {
    report.git_missing = true;
    return report;
  }

  const fs::path seed = seed_dir();
  std::error_code ec;
  if (!fs::exists(seed / names::kSeedHead, ec)) return report;
  report.initialized = true;
  const std::string seed_text = path_to_text_lossy(seed);

  for (const PorcelainEntry& entry :
       parse_worktree_porcelain(git_or_empty({"-C", seed_text, "worktree", "list", "--porcelain"}))) {
    if (entry.bare) {
      report.worktrees.push_back({WorktreeStatus::clean(), "", "", WorktreeKind::Seed});
    } else if (entry.prunable) {
      if (auto name = last_component(entry.path)) report.orphans.insert(std::move(*name));
    } else if (entry.branch) {
      if (auto ref = parse_branch_ref(*entry.branch)) {
        std::string_view branch = *entry.branch;
        if (branch.starts_with(names::kBranchRefPrefix)) branch.remove_prefix(names::kBranchRefPrefix.size());
        report.worktrees.push_back({worktree_status(entry.path), std::move(ref->name), std::string(branch), ref->kind});
      }
    }
  }

  report.orphans.merge(parse_prune_dry_run(git_or_empty({"-C", seed_text, "worktree", "prune", "--dry-run", "--verbose"})));
  return report;
}

}  // namespace vesk
