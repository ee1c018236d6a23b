#include "common/veskery/tracked_layout.hpp"

#include <system_error>

#include "base/text/text.hpp"
#include "common/git/machine_name.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/types/strict_json.hpp"
#include "common/types/tracked_agent.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/info_file.hpp"
#include "common/veskery/names.hpp"
#include "common/veskery/perch.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// A worktree holds a ".git" entry: a file for a linked worktree, a directory
// for a clone. A dangling link still counts as the entry.
bool is_worktree(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  return fs::exists(fs::symlink_status(dir / names::kWorktreeGit, ec));
}

void collect_worktrees(const fs::path& parent, std::vector<fs::path>& into) {
  std::error_code ec;
  fs::directory_iterator it(parent, ec);
  if (ec) return;  // absent or unreadable: nothing in it
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (is_worktree(it->path())) into.push_back(it->path());
  }
}

// The summary from the perch's own info.json, read as plain JSON so that a
// record with missing or extra members still serves.
std::optional<AgentSummary> summary_from_perch(std::string_view id) {
  using strict_json::LenientValue;
  const std::optional<std::string> text = read_info_text(perch_dir(id));
  if (!text) return std::nullopt;
  const std::optional<LenientValue> value = LenientValue::parse(*text);
  if (!value) return std::nullopt;

  AgentSummary summary{.started = {}, .machine = machine_name(), .project = std::nullopt};
  if (!value->is_object()) return summary;
  if (const auto started = value->member("started")) summary.started = started->as_text().value_or("");
  // The first entry names the project: a plain name, or an object with one.
  if (const auto history = value->member("project_history")) {
    if (const std::optional<LenientValue> first = history->first_element()) {
      const std::optional<LenientValue> name = first->is_object() ? first->member("name") : first;
      const std::optional<std::string> text_name = name ? name->as_text() : std::nullopt;
      if (text_name && !text_name->empty()) summary.project = *text_name;
    }
  }
  return summary;
}

}  // namespace

fs::path seed_dir() { return tracked_dir() / names::kSeed; }

fs::path tracked_agent_info_path(std::string_view id) {
  return tracked_dir() / names::kAgents / path_from_text(id) / names::kInfo;
}

std::vector<fs::path> list_tracked_repos() {
  const fs::path tracked = tracked_dir();
  std::vector<fs::path> repos;
  collect_worktrees(tracked / names::kAgents, repos);
  collect_worktrees(tracked / names::kProjects, repos);
  return repos;
}

std::optional<AgentSummary> agent_summary(std::string_view id) {
  // The id names a directory in two places; one that would step out of them
  // (or stand for them) has neither record.
  if (!is_safe_perch_id(id)) return std::nullopt;
  if (const auto text = read_utf8_file(tracked_agent_info_path(id))) {
    if (auto info = parse_tracked_agent_info(*text)) {
      return AgentSummary{.started = std::move(info->last_started),
                          .machine = std::move(info->last_machine_name),
                          .project = std::move(info->last_project_name)};
    }
  }
  return summary_from_perch(id);
}

}  // namespace vesk
