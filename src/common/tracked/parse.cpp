// Readers of git's worktree listing, branch names and prune dry runs.

#include <string>

#include "base/text/text.hpp"
#include "common/tracked/tracked.hpp"
#include "common/veskery/names.hpp"

namespace vesk {
namespace {

// Calls `each` with every line of `text` (split at line feeds).
template <typename F>
void for_each_line(std::string_view text, F each) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find('\n', begin);
    each(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return;
    begin = end + 1;
  }
}

std::string_view trim_end(std::string_view line) {
  const std::string_view trimmed = trim_unicode_whitespace(line);
  if (trimmed.empty()) return {};
  return line.substr(0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
}

// True when `text` begins with a White_Space character. Those are at most
// three bytes long, so only the first four bytes need looking at.
bool starts_with_white_space(std::string_view text) {
  const std::string_view head = text.substr(0, 4);
  return !head.empty() && trim_unicode_whitespace(head).data() != head.data();
}

PorcelainEntry parse_block(std::string_view block, bool& has_path) {
  PorcelainEntry entry;
  has_path = false;
  for_each_line(block, [&](std::string_view raw) {
    const std::string_view line = trim_end(raw);
    if (line.empty()) return;
    if (line.starts_with("worktree ")) {
      entry.path = std::string(line.substr(9));
      has_path = true;
    } else if (line.starts_with("branch ")) {
      entry.branch = std::string(line.substr(7));
    } else if (line == "bare") {
      entry.bare = true;
    } else if (line == "prunable" || line.starts_with("prunable ")) {
      entry.prunable = true;
    }
  });
  return entry;
}

}  // namespace

std::vector<PorcelainEntry> parse_worktree_porcelain(std::string_view text) {
  std::string normalized;
  normalized.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalized += text[i];
  }

  // Git separates worktrees by an empty line.
  std::vector<PorcelainEntry> entries;
  std::string_view rest = normalized;
  for (;;) {
    const std::size_t end = rest.find("\n\n");
    bool has_path = false;
    PorcelainEntry entry = parse_block(rest.substr(0, end), has_path);
    if (has_path) entries.push_back(std::move(entry));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return entries;
}

std::optional<BranchRef> parse_branch_ref(std::string_view ref) {
  if (!ref.starts_with(names::kBranchRefPrefix)) return std::nullopt;
  const std::string_view branch = ref.substr(names::kBranchRefPrefix.size());
  // "a-" alone is no agent, and is not tried as a project either.
  if (branch.starts_with("a-")) {
    if (branch.size() == 2) return std::nullopt;
    return BranchRef{WorktreeKind::Agent, std::string(branch.substr(2))};
  }
  if (branch.starts_with("p-") && branch.size() > 2) {
    return BranchRef{WorktreeKind::Project, std::string(branch.substr(2))};
  }
  return std::nullopt;
}

std::set<std::string> parse_prune_dry_run(std::string_view text) {
  constexpr std::string_view marker = "worktrees/";
  std::set<std::string> names;
  for_each_line(text, [&](std::string_view raw) {
    const std::string_view line = trim_unicode_whitespace(raw);
    const std::size_t at = line.find(marker);
    if (at == std::string_view::npos || !line.starts_with("Removing")) return;
    const std::string_view rest = line.substr(at + marker.size());
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != ':' && !starts_with_white_space(rest.substr(end))) ++end;
    if (end > 0) names.emplace(rest.substr(0, end));
  });
  return names;
}

}  // namespace vesk
