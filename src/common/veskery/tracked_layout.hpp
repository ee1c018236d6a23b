#pragma once
// Paths under the tracked directory (the git-versioned part of the home root),
// the listing of its worktrees and the summary of an agent's last run. Each of
// these takes the tracked directory, which creates it when it is missing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// <tracked>/seed: the bare seed repository ("HEAD" lies directly in it).
// The seed itself is never created here.
std::filesystem::path seed_dir();

// <tracked>/agents/<id>/info.json: the agent's tracked record.
std::filesystem::path tracked_agent_info_path(std::string_view id);

// The worktree directories (those holding a ".git" entry, file or directory)
// directly under <tracked>/agents, then those under <tracked>/projects, each
// group in listing order. A directory that cannot be listed counts as empty.
std::vector<std::filesystem::path> list_tracked_repos();

struct AgentSummary {
  std::string started;                 // as stored; may be empty
  std::string machine;                 // where the agent last ran
  std::optional<std::string> project;  // the project it last worked in
};

// From the agent's tracked record when it reads as one; otherwise from the
// flat perch's info.json read as plain JSON ("started", the first entry of
// "project_history", and this machine's name). Absent when neither file can be
// read as such, and for an id that cannot be one path component.
std::optional<AgentSummary> agent_summary(std::string_view id);

}  // namespace vesk
