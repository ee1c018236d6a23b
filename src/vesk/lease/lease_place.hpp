#pragma once
// Where a lease's paths are: the repository of a directory (its top level,
// its git directory, the id of its first commit where it has one, and the
// directory's place within it), or, outside any repository, the directory
// itself.

#include <expected>
#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "common/sqlite/sqlite.hpp"
#include "vesk/lease/path_rules.hpp"

namespace vesk {

struct LeasePlace {
  std::string top;              // the repository's top level (or the directory), as text, with '/'
  std::string git_dir;          // the repository's common git directory; empty outside one
  std::string first_commit;     // empty: none (outside a repository, no commit yet, not learnt yet)
  bool in_repository = false;
  std::string prefix;           // `directory` within `top`: "src/net/" or empty
};

// The place of `directory`, found by walking up to its `.git` where that
// answers as git would, else asking git. A directory in no repository (or
// with no git to ask) is a place of its own. Git's other failures (a
// time-out) are errors: leases must not land in the wrong place. The first
// commit is not read here (learn_first_commit).
std::expected<LeasePlace, Error> lease_place_of(const std::filesystem::path& directory);

// Fills in the first commit of a place in a repository: kept in the lease
// database by its git directory, and asked of git only when not known yet
// (or the git directory was made again since). A repository without a
// commit, or no git to ask, has none. Without a database (`db` null) git is
// asked and nothing kept.
std::expected<void, Error> learn_first_commit(LeasePlace& place, sqlite::Connection* db);

// The form of a place's top level that two places are compared by.
std::string place_key(const LeasePlace& place, const PathRules& rules);

// Whether two places are one repository: their first commits' ids when both
// have one (clones of one project agree), else their keys.
bool same_place(std::string_view key_a, std::string_view commit_a, std::string_view key_b,
                std::string_view commit_b);

}  // namespace vesk
