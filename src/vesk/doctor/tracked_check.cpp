// The tracked repository check: git's presence, the seed, the state of every
// agent and project worktree (with where and when each agent last ran), and
// the stale worktrees git would prune, which `fix` prunes.

#include <optional>
#include <string>

#include "base/text/text.hpp"
#include "common/git/git.hpp"
#include "common/tracked/tracked.hpp"
#include "common/veskery/tracked_layout.hpp"
#include "vesk/doctor/checks.hpp"
#include "vesk/doctor/detail_template.hpp"

namespace vesk {
namespace {

// ---- Names and details, exactly as users see them ----
constexpr std::string_view kTrackedName = "tracked";
constexpr std::string_view kGitMissing = "git missing -- tracked-dir not versioned (commune/signoff still functional)";
constexpr std::string_view kNotInitialized = "not yet initialized (will auto-init on first commune/signoff)";
constexpr std::string_view kSeed = "seed initialized at {seed}";
constexpr std::string_view kWorktreeName = "tracked:{kind}:{name}";
constexpr std::string_view kWorktree = "{name} → {branch} → {state}";
constexpr std::string_view kClean = "clean";
constexpr std::string_view kDirty = "dirty ({n} modified)";
constexpr std::string_view kLocal = "{n} local";
constexpr std::string_view kLastRun = "  last_started={started}, last_machine={machine}, last_project={project}";
constexpr std::string_view kRecordPath = "  path={path}";
constexpr std::string_view kNoProject = "-";
constexpr std::string_view kOrphan = "orphan worktree at seed/worktrees/{name} (run --fix to prune)";
constexpr std::string_view kPruned = "pruned {n} orphan worktree(s)";
constexpr std::string_view kPruneFailed = "prune failed: {error}";

CheckEntry tracked(std::string detail, CheckStatus status) {
  return {std::string(kTrackedName), std::move(detail), status};
}

std::string state_text(const WorktreeStatus& status) {
  const std::string n = std::to_string(status.count);
  switch (status.state) {
    case WorktreeState::Clean: return std::string(kClean);
    case WorktreeState::Dirty: return fill_template(kDirty, {{"n", n}});
    case WorktreeState::Local: return fill_template(kLocal, {{"n", n}});
  }
  return std::string(kClean);
}

// The worktree's entry, then for an agent with a summary its last run and
// the path of its tracked record.
void append_worktree(const WorktreeRecord& w, std::vector<CheckEntry>& entries) {
  const bool agent = w.kind == WorktreeKind::Agent;
  // Commits of its own are the point of a worktree; only uncommitted changes warn.
  const CheckStatus status = w.status.state == WorktreeState::Dirty ? CheckStatus::Warn : CheckStatus::Pass;
  entries.push_back(
      {fill_template(kWorktreeName, {{"kind", agent ? "agent" : "project"}, {"name", w.name}}),
       fill_template(kWorktree, {{"name", w.name}, {"branch", w.branch}, {"state", state_text(w.status)}}), status});
  if (!agent) return;
  const std::optional<AgentSummary> summary = agent_summary(w.name);
  if (!summary) return;
  const std::string_view project = summary->project ? std::string_view(*summary->project) : kNoProject;
  entries.push_back(tracked(
      fill_template(kLastRun, {{"started", summary->started}, {"machine", summary->machine}, {"project", project}}),
      CheckStatus::Pass));
  // The tracked record's path, even when the summary came from the perch's record.
  const std::string path = path_to_text_lossy(tracked_agent_info_path(w.name));
  entries.push_back(tracked(fill_template(kRecordPath, {{"path", path}}), CheckStatus::Pass));
}

}  // namespace

std::vector<CheckEntry> check_tracked(bool fix) {
  const TrackedReport report = inspect_tracked();
  if (report.git_missing) return {tracked(std::string(kGitMissing), CheckStatus::Fail)};
  if (!report.initialized) return {tracked(std::string(kNotInitialized), CheckStatus::Pass)};

  const std::string seed = path_to_text_lossy(seed_dir());
  std::vector<CheckEntry> entries;
  for (const WorktreeRecord& w : report.worktrees) {
    if (w.kind == WorktreeKind::Seed) {
      entries.push_back(tracked(fill_template(kSeed, {{"seed", seed}}), CheckStatus::Pass));
    } else {
      append_worktree(w, entries);
    }
  }
  // What was found stays reported, whether or not the prune below removes it.
  for (const std::string& name : report.orphans) {
    entries.push_back(tracked(fill_template(kOrphan, {{"name", name}}), CheckStatus::Warn));
  }

  if (fix && !report.orphans.empty()) {
    const auto pruned = run_git({"-C", seed, "worktree", "prune", "--expire=now"}, std::nullopt, GIT_TIMEOUT);
    if (pruned) {
      const std::string n = std::to_string(report.orphans.size());
      entries.push_back(tracked(fill_template(kPruned, {{"n", n}}), CheckStatus::Pass));
    } else {
      entries.push_back(tracked(fill_template(kPruneFailed, {{"error", pruned.error().message}}), CheckStatus::Warn));
    }
  }
  return entries;
}

}  // namespace vesk
