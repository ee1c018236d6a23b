// Leases across machines without an engine: what this machine publishes of
// its leases, and how another machine's, as the presence mirror holds them,
// count for `lease` and `leases` here.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/relay/presence.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/git_fixtures.hpp"
#include "helpers/lease_repo.hpp"
#include "vesk/lease/lease.hpp"
#include "vesk/lease/lease_machines.hpp"
#include "vesk/lease/path_rules.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// Plays a second machine by writing its presence into the local mirror, then runs the real lease
// operations here and checks what they make of it. The fixture makes a scratch repository the
// current directory and sets the environment so that a fake git answers for it; its helpers build
// a lease of bob's, mirror it as machine "box", and take leases here. The two sides are matched by
// first commit, not by path. The last test goes the other way, from leases taken here to what
// would be published. The clock helper gives 0 if the time cannot be read.
std::int64_t now() { return now_unix_seconds().value_or(0); }

// Used on both sides of a match: the fake git answers with it for the repository here, and bobs()
// puts it in the box's lease, so the two count as one project although their paths differ.
constexpr const char* kFirstCommit = "0123456789abcdef0123456789abcdef01234567";

// A repository laid out as git lays one out as the current directory, with
// the fake git on PATH answering its first commit: so on every platform,
// with or without git.
class MachineLeases : public test::LeaseHome {
 protected:
  void SetUp() override {
    LeaseHome::SetUp();
    // Canonical, because the publishing test compares the published top level with this path, and
    // a symbolic link on the way would make the two differ.
    repo_ = fs::canonical(test::make_scratch_dir("machine-leases"));
    test::lay_out_repository(repo_);
    // The ceiling keeps the search for a repository from climbing out of the scratch directory,
    // and PATH is replaced rather than extended, so that no installed git answers instead of the
    // fake one.
    env_ = std::make_unique<test::EnvScope>(std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
        {"GIT_CEILING_DIRECTORIES", path_to_text_lossy(repo_.parent_path())},
        {"PATH", path_to_text_lossy(test::fake_git_dir())},
        {"VESK_FAKE_GIT_ANSWER", kFirstCommit}});
    saved_cwd_ = fs::current_path();
    fs::current_path(repo_);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the working directory and environment belong to the
    // whole process, and later tests would inherit them.
    fs::current_path(saved_cwd_);
    env_.reset();
    LeaseHome::TearDown();
  }

  const fs::path& repo() const { return repo_; }
  static std::string first_commit() { return kFirstCommit; }

  // The box's presence in the mirror, with `leases` and its heartbeat `age` seconds ago.
  void box_holds(std::vector<MachineLease> leases, std::int64_t age = 0) const {
    // The heartbeat inside the value stays 0; the age a test asks for goes in through the time
    // given to the write, now() - age. The name is the same on every call, and the case loop below
    // relies on a new write replacing the box's earlier leases.
    const MachinePresence box{.machine = "box", .perches = {}, .heartbeat = 0, .leases = std::move(leases)};
    ASSERT_TRUE(write_mirrored_machine("box", to_json(box), now() - age));
  }

  // Valid and exclusive as built, taken 5 seconds ago with 600 left, so a test changes only the
  // field it is about.
  MachineLease bobs(std::vector<std::string> paths) const {
    return MachineLease{.first_commit = first_commit(), .repo = "/elsewhere/proj", .holder = "bob",
                        .paths = std::move(paths), .exclusive = true, .reason = "on the box",
                        .taken_at = now() - 5, .expires_at = now() + 600};
  }

  LeaseOutcome take(const std::string& holder, std::vector<std::string> paths, bool shared = false) const {
    auto outcome = take_leases(LeaseRequest{.paths = std::move(paths), .ttl = {}, .shared = shared, .reason = {},
                                            .holder = holder, .directory = fs::current_path()});
    // A refusal is not an error: it comes back as an outcome with granted false. Only a request
    // that could not be carried out fails here.
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
    return outcome.value_or(LeaseOutcome{});
  }

 private:
  fs::path repo_, saved_cwd_;
  // Held by pointer so that it can begin in SetUp and end in TearDown, before the base class
  // cleans up.
  std::unique_ptr<test::EnvScope> env_;
};

TEST_F(MachineLeases, AnotherMachinesValidLeaseOfTheSameRepositoryIsInTheWay) {
  up("alice");
  const struct {
    const char* what;
    std::function<void(MachineLease&)> change;
    std::int64_t heartbeat_age;
    bool shared_here;
    bool refused;
  } cases[] = {
      {"valid", [](MachineLease&) {}, 0, false, true},
      {"the holder's name is one of this machine's", [](MachineLease& l) { l.holder = "alice"; }, 0, false, true},
      {"shared there, exclusive here", [](MachineLease& l) { l.exclusive = false; }, 0, false, true},
      {"shared on both", [](MachineLease& l) { l.exclusive = false; }, 0, true, false},
      {"another repository", [](MachineLease& l) { l.first_commit = std::string(40, 'e'); }, 0, false, false},
      {"expired", [](MachineLease& l) { l.expires_at = now() - 1; }, 0, false, false},
      {"a stale mirror", [](MachineLease&) {}, kPresenceStaleAfter.count() + 5, false, false},
      {"elsewhere in the repository", [](MachineLease& l) { l.paths = {"docs/**"}; }, 0, false, false},
      {"a glob from the top", [](MachineLease& l) { l.paths = {"*/net/*.cpp"}; }, 0, false, true},
      {"the path in another case", [](MachineLease& l) { l.paths = {"SRC/**"}; }, 0, false,
       native_path_rules().fold_case},
  };
  // Leases alice is granted in one case stay for the next. They do no harm, since she is the only
  // holder here and does not conflict with herself.
  for (const auto& c : cases) {
    MachineLease lease = bobs({"src/**"});
    c.change(lease);
    box_holds({lease}, c.heartbeat_age);
    const LeaseOutcome outcome = take("alice", {"src/net/a.cpp"}, c.shared_here);
    EXPECT_EQ(outcome.granted, !c.refused) << c.what;
    if (!c.refused) continue;
    ASSERT_EQ(outcome.conflicts.size(), 1u) << c.what;
    EXPECT_EQ(outcome.conflicts[0].held_by, lease.holder) << c.what;
    EXPECT_EQ(outcome.conflicts[0].machine, "box") << c.what;
    EXPECT_EQ(outcome.conflicts[0].held_path, lease.paths[0]) << c.what;
    EXPECT_EQ(outcome.conflicts[0].reason, "on the box") << c.what;
  }
}

TEST_F(MachineLeases, LeasesListsAnotherMachinesWithItsMachine) {
  up("alice");
  ASSERT_TRUE(take("alice", {"docs"}).granted);
  // A different first commit makes this another project: it is left out of the listing here and
  // appears only when all repositories are asked for.
  MachineLease other_repo = bobs({"lib/**"});
  other_repo.first_commit = std::string(40, 'e');
  other_repo.repo = "/elsewhere/lib";
  box_holds({bobs({"src/**", "README.md"}), other_repo});

  const auto here = list_leases(LeasesRequest{.directory = fs::current_path()});
  ASSERT_TRUE(here) << here.error().message;
  // Sorted by repository, so where the box's top level falls depends on
  // where this test's scratch repository is.
  ASSERT_EQ(here->leases.size(), 2u);
  EXPECT_LT(here->leases[0].repo, here->leases[1].repo);
  // Only a lease from another machine carries a machine name, which tells the two entries apart
  // whatever their order.
  const bool box_first = here->leases[0].machine.has_value();
  const LeaseEntry& boxes = here->leases[box_first ? 0 : 1];
  const LeaseEntry& alices = here->leases[box_first ? 1 : 0];
  EXPECT_EQ(boxes.holder, "bob");
  EXPECT_EQ(boxes.machine, "box");
  EXPECT_EQ(boxes.paths, (std::vector<std::string>{"README.md", "src/**"}));
  EXPECT_EQ(boxes.repo, "/elsewhere/proj");
  EXPECT_EQ(alices.holder, "alice");
  EXPECT_EQ(alices.machine, std::nullopt);

  const auto who = list_leases(LeasesRequest{.path = "src/x.c", .directory = fs::current_path()});
  ASSERT_TRUE(who);
  ASSERT_EQ(who->leases.size(), 1u);
  EXPECT_EQ(who->leases[0].machine, "box");
  const auto mine = list_leases(LeasesRequest{.mine = true, .caller = "bob", .directory = fs::current_path()});
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->leases.empty()) << "bob here is not bob on the box";
  // Every repository: the other one's too.
  const auto all = list_leases(LeasesRequest{.all = true, .directory = fs::current_path()});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->leases.size(), 3u);
}

TEST_F(MachineLeases, AHomeWithoutALeaseDatabaseListsTheOtherMachinesAndCreatesNone) {
  box_holds({bobs({"src/**"})});
  const auto here = list_leases(LeasesRequest{.directory = fs::current_path()});
  ASSERT_TRUE(here) << here.error().message;
  ASSERT_EQ(here->leases.size(), 1u);
  EXPECT_EQ(here->leases[0].machine, "box");
  // Nothing was taken here, so the entry came from the mirror alone, and listing must not create
  // the file as a side effect.
  EXPECT_FALSE(fs::exists(lease_db_file()));
}

TEST_F(MachineLeases, ARepositoryWithoutAFirstCommitMatchesNothingElsewhere) {
  up("alice");
  const fs::path empty = repo() / "nested-empty";
  test::lay_out_repository(empty);
  // This pattern overlaps every path, so the grant below can only mean that the repositories were
  // not matched.
  box_holds({bobs({"**"})});
  fs::current_path(empty);
  {
    // Git finds no first commit there.
    const test::EnvScope no_commit("VESK_FAKE_GIT_ANSWER", std::nullopt);
    EXPECT_TRUE(take("alice", {"a.c"}).granted);
  }
  fs::current_path(repo());
}

TEST_F(MachineLeases, PublishedAreTheValidLeasesOfRepositoriesWithAFirstCommit) {
  up("alice");
  test::ChildProcess& bob = up("bob");
  ASSERT_TRUE(take("alice", {"src/b", "src/a"}).granted);
  ASSERT_TRUE(take("bob", {"docs"}).granted);
  // Outside any repository: nothing elsewhere could match it.
  const fs::path outside = test::make_scratch_dir("outside");
  {
    // Moves the ceiling to this directory's parent, so that the search does not find a repository
    // further up.
    const test::EnvScope ceiling("GIT_CEILING_DIRECTORIES", path_to_text_lossy(outside.parent_path()));
    fs::current_path(outside);
    ASSERT_TRUE(take("alice", {"x"}).granted);
    fs::current_path(repo());
  }
  bob.kill_and_reap();

  const auto published = leases_to_publish();
  ASSERT_TRUE(published) << published.error().message;
  // Three grants leave one: bob's ended with his process, and x belongs to no repository.
  ASSERT_EQ(published->size(), 1u);
  const MachineLease& lease = published->front();
  EXPECT_EQ(lease.holder, "alice");
  EXPECT_EQ(lease.first_commit, first_commit());
  // Compared as paths, not text, so the spelling of separators does not matter.
  EXPECT_EQ(path_from_text(lease.repo), repo());
  EXPECT_EQ(lease.paths, (std::vector<std::string>{"src/a", "src/b"}));
  // What is published reads back as a presence value.
  const MachinePresence laptop{.machine = "laptop", .perches = {}, .heartbeat = 0, .leases = *published};
  EXPECT_TRUE(parse_presence(to_json(laptop)));
}

}  // namespace
}  // namespace vesk
