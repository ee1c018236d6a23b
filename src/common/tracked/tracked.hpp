#pragma once
// What the seed repository knows about its worktrees, asked of git: one record
// per agent ("a-<name>") or project ("p-<name>") branch with its state, and
// the worktrees git would prune (the orphans). Never fails: a git call that
// fails after git was found reads as empty output.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

enum class WorktreeKind { Agent, Project, Seed };

enum class WorktreeState { Clean, Dirty, Local };

struct WorktreeStatus {
  WorktreeState state = WorktreeState::Clean;
  // Dirty: changed entries in the short status; Local: commits beyond the
  // first; both at least 1. Clean: 0.
  std::uint64_t count = 0;

  static WorktreeStatus clean() { return {}; }
  static WorktreeStatus dirty(std::uint64_t n) { return {WorktreeState::Dirty, n}; }
  static WorktreeStatus local(std::uint64_t n) { return {WorktreeState::Local, n}; }
  friend bool operator==(const WorktreeStatus&, const WorktreeStatus&) = default;
};

struct WorktreeRecord {
  WorktreeStatus status;
  std::string name;    // the branch without its "a-"/"p-" prefix; empty for the seed
  std::string branch;  // "a-<name>" or "p-<name>"; empty for the seed
  WorktreeKind kind = WorktreeKind::Seed;
  friend bool operator==(const WorktreeRecord&, const WorktreeRecord&) = default;
};

// One block of `git worktree list --porcelain`.
struct PorcelainEntry {
  std::string path;
  std::optional<std::string> branch;  // the full reference, "refs/heads/..."
  bool bare = false;
  bool prunable = false;
  friend bool operator==(const PorcelainEntry&, const PorcelainEntry&) = default;
};

struct TrackedReport {
  std::vector<WorktreeRecord> worktrees;  // in git's listing order
  std::set<std::string> orphans;          // worktree names git would prune
  bool initialized = false;               // git is there and the seed exists
  bool git_missing = false;               // git could not be started
};

// Asks git about the seed at seed_dir(): at most 3 + 2 per worktree calls,
// each bounded by GIT_TIMEOUT. Changes nothing on disk.
TrackedReport inspect_tracked();

std::vector<PorcelainEntry> parse_worktree_porcelain(std::string_view text);

struct BranchRef {
  WorktreeKind kind = WorktreeKind::Agent;
  std::string name;
  friend bool operator==(const BranchRef&, const BranchRef&) = default;
};

// "refs/heads/a-<name>" -> agent, "refs/heads/p-<name>" -> project, with a
// non-empty name; anything else is absent.
std::optional<BranchRef> parse_branch_ref(std::string_view ref);

// The names in "Removing worktrees/<name>: <reason>" lines of
// `git worktree prune --dry-run --verbose`.
std::set<std::string> parse_prune_dry_run(std::string_view text);

}  // namespace vesk
