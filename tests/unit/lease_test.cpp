// Taking, listing, renewing and releasing leases through the operations, in
// a real repository with perches whose agents are real processes.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/text/text.hpp"
#include "common/sqlite/sqlite.hpp"
#include "common/veskery/perch.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/lease_repo.hpp"
#include "helpers/overlap_cases.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/relay_machine.hpp"
#include "vesk/lease/lease.hpp"
#include "vesk/lease/lease_store.hpp"
#include "vesk/lease/path_rules.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using Leases = test::LeaseRepo;

LeaseRequest ask(const std::string& holder, std::vector<std::string> paths) {
  return LeaseRequest{.paths = std::move(paths), .ttl = {}, .shared = false, .reason = {}, .holder = holder,
                      .directory = fs::current_path()};
}

LeaseRequest ask_shared(const std::string& holder, std::vector<std::string> paths) {
  LeaseRequest request = ask(holder, std::move(paths));
  request.shared = true;
  return request;
}

LeasesOutcome listed(LeasesRequest request = {}) {
  if (request.directory.empty()) request.directory = fs::current_path();
  auto outcome = list_leases(request);
  EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
  return outcome.value_or(LeasesOutcome{});
}

std::vector<std::string> holders(const LeasesOutcome& outcome) {
  std::vector<std::string> names;
  for (const LeaseEntry& entry : outcome.leases) names.push_back(entry.holder);
  return names;
}

TEST_F(Leases, TakeConflictRenewRelease) {
  up("alice");
  up("bob");
  LeaseRequest first = ask("alice", {"src/net/**", "README.md"});
  first.reason = "refactoring the net layer";
  const auto taken = take_leases(first);
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_TRUE(taken->granted);
  EXPECT_EQ(taken->repo, path_to_text_lossy(repo()));
  EXPECT_TRUE(taken->in_repository);
  EXPECT_EQ(taken->expires_at - taken->taken_at, kDefaultLeaseTtl.count());

  // From a subdirectory, a path is relative to it; the conflict says whose lease is in the way.
  fs::create_directories(repo() / "src" / "net");
  fs::current_path(repo() / "src" / "net");
  const auto refused = take_leases(ask("bob", {"a.cpp", "../db/x.cpp"}));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->granted);
  ASSERT_EQ(refused->conflicts.size(), 1u);
  EXPECT_EQ(refused->conflicts[0].path, "src/net/a.cpp");
  EXPECT_EQ(refused->conflicts[0].held_by, "alice");
  EXPECT_EQ(refused->conflicts[0].held_path, "src/net/**");
  EXPECT_EQ(refused->conflicts[0].reason, "refactoring the net layer");
  // All or nothing: the path nobody held was not granted either.
  EXPECT_EQ(holders(listed({.mine = false, .path = "../db/x.cpp"})), std::vector<std::string>{});
  fs::current_path(repo());

  // Taking again renews: one lease, a new expiry, no conflict with oneself.
  LeaseRequest again = ask("alice", {"./src/net/**/"});
  again.ttl = std::string("2h");
  const auto renewed = take_leases(again);
  ASSERT_TRUE(renewed && renewed->granted);
  EXPECT_EQ(renewed->renewed, std::vector<std::string>{"src/net/**"});
  const LeasesOutcome now = listed();
  ASSERT_EQ(now.leases.size(), 2u);  // README.md from the first grant, src/net/** from the renewal
  EXPECT_EQ(now.leases[0].paths, std::vector<std::string>{"README.md"});
  EXPECT_EQ(now.leases[1].paths, std::vector<std::string>{"src/net/**"});
  EXPECT_EQ(now.leases[1].expires_at - now.leases[1].taken_at, 2 * 60 * 60);

  // Who holds a path; releasing what one does not hold is no error.
  EXPECT_EQ(holders(listed({.mine = false, .path = "src/net/deep/x.h"})), std::vector<std::string>{"alice"});
  const auto nothing = release_leases({.paths = {"src/net/**"}, .holder = "bob", .directory = repo()});
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->released.empty());
  const auto one = release_leases({.paths = {"src/net/**"}, .holder = "alice", .directory = repo()});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->released, std::vector<std::string>{"src/net/**"});
  EXPECT_TRUE(take_leases(ask("bob", {"src/net/a.cpp"}))->granted);
  const auto rest = release_leases({.paths = {}, .holder = "alice", .directory = repo()});
  EXPECT_EQ(rest->released, std::vector<std::string>{"README.md"});
  EXPECT_EQ(holders(listed()), std::vector<std::string>{"bob"});
  EXPECT_EQ(holders(listed({.mine = true, .path = {}, .all = false, .caller = "alice"})), std::vector<std::string>{});
}

TEST_F(Leases, SharedLeasesMeetOnlyExclusiveOnes) {
  for (const char* id : {"a", "b", "c"}) up(id);
  EXPECT_TRUE(take_leases(ask_shared("a", {"docs/**"}))->granted);
  EXPECT_TRUE(take_leases(ask_shared("b", {"docs/guide.md"}))->granted);
  const auto exclusive = take_leases(ask("c", {"docs/guide.md"}));
  ASSERT_TRUE(exclusive);
  EXPECT_FALSE(exclusive->granted);
  EXPECT_EQ(exclusive->conflicts.size(), 2u);
  EXPECT_TRUE(take_leases(ask("c", {"src/**"}))->granted);
  const auto shared = take_leases(ask_shared("a", {"src/main.cpp"}));
  ASSERT_TRUE(shared);
  EXPECT_FALSE(shared->granted);
}

TEST_F(Leases, ALeaseEndsAtItsExpiry) {
  up("alice");
  up("bob");
  // Long enough that bob's try comes before it ends, even on a slow build.
  LeaseRequest brief = ask("alice", {"a.txt"});
  brief.ttl = 3.0;
  ASSERT_TRUE(take_leases(brief)->granted);
  EXPECT_FALSE(take_leases(ask("bob", {"a.txt"}))->granted);
  EXPECT_TRUE(test::eventually([] { return listed().leases.empty(); }));
  EXPECT_TRUE(take_leases(ask("bob", {"a.txt"}))->granted);
}

TEST_F(Leases, AHolderThatIsGoneHoldsNothing) {
  up("bob");
  up("alice");
  ASSERT_TRUE(take_leases(ask("alice", {"src/**"}))->granted);
  // Its agent ends: the lease is neither listed nor in the way.
  up("alice").kill_and_reap();
  EXPECT_TRUE(listed().leases.empty());
  EXPECT_TRUE(take_leases(ask("bob", {"src/a.c"}))->granted);
  // A perch whose agent came back as another process holds nothing it had before.
  up("carol");
  ASSERT_TRUE(take_leases(ask("carol", {"docs/**"}))->granted);
  up("carol");
  EXPECT_EQ(holders(listed()), std::vector<std::string>{"bob"});
  // A holder that is not up takes nothing.
  const auto refused = take_leases(ask("nobody", {"x"}));
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().is_usage());
  EXPECT_NE(refused.error().message.find("not up"), std::string::npos);
}

TEST_F(Leases, ClonesOfOneProjectShareTheirLeases) {
  up("alice");
  up("bob");
  const fs::path clone = test::make_scratch_dir("lease-clone") / "clone";
  test::setup_git({"clone", "-q", path_to_text_lossy(repo()), path_to_text_lossy(clone)});
  ASSERT_TRUE(take_leases(ask("alice", {"src/x.c"}))->granted);
  LeaseRequest there = ask("bob", {"src"});
  there.directory = clone;
  const auto refused = take_leases(there);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->granted);
  // Another project at another place is not in the way.
  const fs::path other = test::make_scratch_dir("lease-other");
  test::LeaseRepo::make_repo(other);
  there.directory = other;
  EXPECT_TRUE(take_leases(there)->granted);
  // Outside any repository, the directory is the place, and the lease says so.
  // (The scratch space is inside this project's own checkout: git must not look above it.)
  const fs::path plain = test::make_scratch_dir("lease-plain");
  const test::EnvScope ceiling("GIT_CEILING_DIRECTORIES", path_to_text_lossy(plain.parent_path()));
  LeaseRequest outside = ask("alice", {"notes.txt"});
  outside.directory = plain;
  const auto loose = take_leases(outside);
  ASSERT_TRUE(loose && loose->granted);
  EXPECT_FALSE(loose->in_repository);
  EXPECT_EQ(listed({.mine = false, .path = {}, .all = true}).leases.size(), 3u);
}

// The first commit is asked of git once per repository and kept; a git
// directory made anew at the same place is asked again.
TEST_F(Leases, TheFirstCommitIsKeptUntilTheRepositoryIsMadeAgain) {
  up("alice");
  up("bob");
  const fs::path clone = test::make_scratch_dir("lease-clone") / "clone";
  test::setup_git({"clone", "-q", path_to_text_lossy(repo()), path_to_text_lossy(clone)});
  LeaseRequest in_clone = ask("bob", {"src"});
  in_clone.directory = clone;
  ASSERT_TRUE(take_leases(in_clone)->granted);
  ASSERT_TRUE(release_leases({.paths = {}, .holder = "bob", .directory = clone}));
  ASSERT_TRUE(take_leases(ask("alice", {"src/x.c"}))->granted);
  {
    // With no git to ask, the clones still know they are one project.
    const test::EnvScope no_git("PATH", path_to_text_lossy(test::make_scratch_dir("no-git")));
    const auto refused = take_leases(in_clone);
    ASSERT_TRUE(refused) << refused.error().message;
    EXPECT_FALSE(refused->granted);
  }
  // Another project made where the first one was is not the first one.
  fs::rename(repo() / ".git", test::make_scratch_dir("old-git") / ".git");
  test::setup_git({"-C", path_to_text_lossy(repo()), "init", "-q"});
  test::setup_git({"-C", path_to_text_lossy(repo()), "commit", "-q", "--allow-empty", "-m", "another project"});
  LeaseRequest in_new = ask("bob", {"src"});
  const auto granted = take_leases(in_new);
  ASSERT_TRUE(granted) << granted.error().message;
  EXPECT_TRUE(granted->granted);
}

TEST_F(Leases, RequestsThatCannotBeCarriedOutAsAsked) {
  up("alice");
  struct Case {
    LeaseRequest request;
    const char* argument;
  };
  auto with_ttl = [](ArgumentValue ttl) {
    LeaseRequest request = ask("alice", {"a"});
    request.ttl = std::move(ttl);
    return request;
  };
  const Case cases[] = {
      {ask("", {"a"}), ""},
      {ask("../x", {"a"}), ""},
      {ask("alice", {}), ""},
      {ask("alice", {"../../outside"}), "paths"},
      {ask("alice", {"/elsewhere/file"}), "paths"},
      {with_ttl(std::string("0")), "ttl"},
      {with_ttl(std::string("25h")), "ttl"},
      {with_ttl(std::string("soon")), "ttl"},
      {with_ttl(0.0), "ttl"},
      {with_ttl(86401.0), "ttl"},
  };
  for (const Case& c : cases) {
    const auto outcome = take_leases(c.request);
    ASSERT_FALSE(outcome) << (c.request.paths.empty() ? "" : c.request.paths[0]);
    EXPECT_TRUE(outcome.error().is_usage()) << outcome.error().message;
    EXPECT_EQ(outcome.error().argument, c.argument) << outcome.error().message;
  }
  EXPECT_TRUE(take_leases(with_ttl(std::string("86400")))->granted);
  EXPECT_TRUE(take_leases(with_ttl(std::string("45s")))->granted);
  EXPECT_FALSE(list_leases({.mine = true, .path = {}, .all = false, .caller = "", .directory = repo()}));
  EXPECT_FALSE(list_leases({.mine = false, .path = "a", .all = true, .caller = "", .directory = repo()}));
}

TEST_F(Leases, ACorruptRowIsSkippedNeverTrusted) {
  up("alice");
  up("bob");
  ASSERT_TRUE(take_leases(ask("alice", {"a.c"}))->granted);
  {
    auto db = open_lease_db();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("UPDATE leases SET expires_at = 'never'"));
  }
  EXPECT_TRUE(listed().leases.empty());
  EXPECT_TRUE(take_leases(ask("bob", {"a.c"}))->granted);
  auto db = open_lease_db();
  const auto rows = read_lease_rows(*db);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->corrupt, 1);
  EXPECT_EQ(rows->rows.size(), 1u);
}

TEST_F(Leases, ListingAnEmptyHomeCreatesNothing) {
  EXPECT_TRUE(listed().leases.empty());
  EXPECT_FALSE(fs::exists(lease_db_file()));
  EXPECT_TRUE(release_leases({.paths = {}, .holder = "alice", .directory = repo()}));
  EXPECT_FALSE(fs::exists(lease_db_file()));
}

// Outside any repository (and so on every platform, Wine's included, with
// or without git): the directory is the place, and paths compare as the
// platform's file system does.
using LeasesHere = test::LeaseHome;

TEST_F(LeasesHere, PathsCompareAsTheFileSystemDoes) {
  up("alice");
  up("bob");
  const fs::path dir = test::make_scratch_dir("lease-here");
  const test::EnvScope ceiling("GIT_CEILING_DIRECTORIES", path_to_text_lossy(dir.parent_path()));
  const auto in_dir = [&](const std::string& holder, std::vector<std::string> paths) {
    LeaseRequest request = ask(holder, std::move(paths));
    request.directory = dir;
    return request;
  };
  const auto taken = take_leases(in_dir("alice", {"Src/Net/"}));
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_FALSE(taken->in_repository);
  EXPECT_EQ(taken->paths, std::vector<std::string>{"Src/Net"});

  const PathRules rules = native_path_rules();
  const auto other_case = take_leases(in_dir("bob", {"src/net/a.c"}));
  ASSERT_TRUE(other_case);
  EXPECT_EQ(other_case->granted, !rules.fold_case);
  const auto backslashes = take_leases(in_dir("bob", {"Src\\Net\\b.c"}));
  ASSERT_TRUE(backslashes);
  EXPECT_EQ(backslashes->granted, !rules.backslash_separates);
  // An absolute path inside the directory is the same path.
  const auto absolute = take_leases(in_dir("bob", {path_to_text_lossy(dir / "Src" / "Net" / "c.c")}));
  ASSERT_TRUE(absolute) << absolute.error().message;
  EXPECT_FALSE(absolute->granted);
  // Renewing and releasing match the same way.
  const auto renewed = take_leases(in_dir("alice", {rules.fold_case ? "SRC/NET" : "Src/Net"}));
  ASSERT_TRUE(renewed && renewed->granted);
  EXPECT_EQ(renewed->renewed.size(), 1u);
  const auto released = release_leases({.paths = {rules.fold_case ? "src/net" : "Src/Net"}, .holder = "alice",
                                        .directory = dir});
  ASSERT_TRUE(released);
  EXPECT_EQ(released->released.size(), 1u);
}

// In a directory of no repository, so on every platform (its rules: case
// on Windows).
using LeasesInADirectory = test::LeaseDir;

// However a grant reads the rows (only those whose first part could meet a
// plain path, or all for a glob), it meets every lease its path overlaps.
TEST_F(LeasesInADirectory, AGrantMeetsEveryLeaseItsPathOverlaps) {
  up("alice");
  up("bob");
  const bool fold_case = native_path_rules().fold_case;
  for (const test::OverlapCase& c : test::kOverlapCases) {
    const bool overlap = fold_case ? c.windows : c.posix;
    for (const auto& [held, asked] : {std::pair{c.a, c.b}, std::pair{c.b, c.a}}) {
      ASSERT_TRUE(take_leases(ask("alice", {held})).value_or(LeaseOutcome{}).granted) << held;
      const auto outcome = take_leases(ask("bob", {asked}));
      ASSERT_TRUE(outcome) << outcome.error().message;
      EXPECT_EQ(outcome->granted, !overlap) << asked << " beside " << held;
      ASSERT_TRUE(release_leases({.paths = {}, .holder = "alice", .directory = fs::current_path()}));
      ASSERT_TRUE(release_leases({.paths = {}, .holder = "bob", .directory = fs::current_path()}));
    }
  }
}

// "Who holds P" for a path answers exactly, and a directory glob keeps its
// "/" through the listing and the release.
TEST_F(LeasesInADirectory, WhoHoldsAPathOfABracketSetOrADirectoryGlob) {
  up("alice");
  ASSERT_TRUE(take_leases(ask("alice", {"src/[ab]", "lib/*/"}))->granted);
  EXPECT_EQ(listed().leases.at(0).paths, (std::vector<std::string>{"lib/*/", "src/[ab]"}));
  EXPECT_EQ(holders(listed({.mine = false, .path = "src/b"})), std::vector<std::string>{"alice"});
  EXPECT_EQ(holders(listed({.mine = false, .path = "src/c"})), std::vector<std::string>{});
  EXPECT_EQ(holders(listed({.mine = false, .path = "lib/net/frame.cpp"})), std::vector<std::string>{"alice"});
  EXPECT_EQ(holders(listed({.mine = false, .path = "lib/*.cpp"})), std::vector<std::string>{});
  const auto released = release_leases({.paths = {"lib/*/"}, .holder = "alice", .directory = fs::current_path()});
  ASSERT_TRUE(released);
  EXPECT_EQ(released->released, std::vector<std::string>{"lib/*/"});
}

}  // namespace
}  // namespace vesk
