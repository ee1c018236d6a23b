#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/veskery/home.hpp"
#include "helpers/child.hpp"
#include "helpers/check_entries.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/doctor/checks.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace vesk {
namespace {

// A home whose veskery directory exists, with one running agent process and
// the id of one that has ended.
class PerchChecks : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    v_ = veskery_dir();
    dead_ = std::to_string(test::dead_pid());
    live_ = std::to_string(agent_.pid());
  }

  test::ChildProcess agent_ = test::ChildProcess::sleeper();
  fs::path v_;
  std::string live_, dead_;
};

TEST_F(PerchChecks, StalePerchesAreReadyMarkersWhosePidAndParentPidAreBothGone) {
  test::write_perch(v_ / "parent-alive", test::perch_info(dead_, "live", live_), true);
  test::write_perch(v_ / "pid-alive", test::perch_info(live_), true);
  test::write_perch(v_ / "both-dead", test::perch_info(dead_, "live", dead_), true);
  test::write_perch(v_ / "no-info", std::nullopt, true);  // no pid at all
  test::write_perch(v_ / "not-ready", test::perch_info(dead_), false);
  test::write_perch(v_ / "owner" / "nested" / "kid", test::perch_info(dead_), true);
  test::write_perch(v_ / "owner" / "nested" / "both-dead", test::perch_info(dead_), true);  // twin of the flat one
  test::write_file(v_ / ".registry", "");

  const auto stale = [](const char* detail) {
    return UnorderedElementsAre(std::string("warn | perch:both-dead | ") + detail,
                                std::string("warn | perch:both-dead | ") + detail,
                                std::string("warn | perch:no-info | ") + detail,
                                std::string("warn | perch:kid | ") + detail);
  };
  const auto before = test::snapshot(home());
  EXPECT_THAT(test::describe(check_stale_perches(false)), stale("stale (pid + parent_pid dead)"));
  EXPECT_EQ(test::snapshot(home()), before);

  EXPECT_THAT(test::describe(check_stale_perches(true)), stale("stale -- removed ready file"));
  for (const fs::path& dir : {v_ / "both-dead", v_ / "no-info", v_ / "owner" / "nested" / "kid",
                              v_ / "owner" / "nested" / "both-dead"}) {
    EXPECT_FALSE(fs::exists(dir / "ready")) << dir;
  }
  EXPECT_TRUE(fs::exists(v_ / "both-dead" / "info.json"));  // only the marker goes
  EXPECT_TRUE(fs::exists(v_ / "parent-alive" / "ready"));
  EXPECT_TRUE(fs::exists(v_ / "pid-alive" / "ready"));

  EXPECT_THAT(test::describe(check_stale_perches(true)), ElementsAre("pass | stale perches | 2 active, 0 stale"));
}

TEST_F(PerchChecks, StalePerchesSummaryAndUnreadableVeskery) {
  EXPECT_THAT(test::describe(check_stale_perches(false)), ElementsAre("pass | stale perches | 0 active, 0 stale"));
  fs::remove(v_);
  test::write_file(v_, "not a directory");
  EXPECT_THAT(test::describe(check_stale_perches(true)),
              ElementsAre("warn | stale perches | could not read veskery directory"));
}

TEST_F(PerchChecks, AReadyMarkerThatCannotBeRemovedIsNotReportedRemoved) {
  test::write_perch(v_ / "stuck", test::perch_info(dead_), false);
  test::write_file(v_ / "stuck" / "ready" / "keep", "");  // a non-empty directory will not go
  EXPECT_THAT(test::describe(check_stale_perches(true)),
              ElementsAre("warn | perch:stuck | stale (pid + parent_pid dead)"));
  EXPECT_TRUE(fs::exists(v_ / "stuck" / "ready" / "keep"));
}

#ifndef _WIN32
TEST_F(PerchChecks, StaleRepairRemovesNothingThroughALink) {
  const fs::path outside = test::make_scratch_dir("outside");
  test::write_file(outside / "ready", "");
  test::write_file(outside / "nested" / "kid" / "ready", "");
  fs::create_directory_symlink(outside, v_ / "linked");
  test::write_perch(v_ / "owner", std::nullopt, false);
  fs::create_directory_symlink(outside / "nested", v_ / "owner" / "nested");

  EXPECT_THAT(test::describe(check_stale_perches(true)),
              UnorderedElementsAre("warn | perch:linked | stale (pid + parent_pid dead)",
                                   "warn | perch:kid | stale (pid + parent_pid dead)",
                                   "warn | perch:kid | stale (pid + parent_pid dead)"));
  EXPECT_TRUE(fs::exists(outside / "ready"));
  EXPECT_TRUE(fs::exists(outside / "nested" / "kid" / "ready"));
  fs::remove_all(outside);
}
#endif

TEST_F(PerchChecks, OfflinePerchesAreSelfAndPsychePerchesThatAreNotLive) {
  test::write_perch(v_ / "listener-down", test::perch_info(live_, "listener"), false);  // no ready marker
  test::write_perch(v_ / "live-down", test::perch_info(dead_, "live", live_), true);   // parent pid plays no part
  test::write_perch(v_ / "up", test::perch_info(live_, "listener"), true);
  test::write_perch(v_ / "text-pid", test::perch_info("\"abc\"", "live"), true);
  test::write_perch(v_ / "up" / "nested" / "up-psyche", test::perch_info(dead_, "psyche"), false);
  for (const char* state : {"capsule", "spine", "touch", "working"}) {
    test::write_perch(v_ / (std::string("is-") + state), test::perch_info(dead_, state), false);
  }
  test::write_perch(v_ / "flat-w1", test::perch_info(dead_, "listener"), false);
  test::write_perch(v_ / "up" / "nested" / "up-w2", test::perch_info(dead_, "psyche"), false);
  test::write_perch(v_ / "broken", "{}", false);

  EXPECT_THAT(test::describe(check_offline_perches()),
              UnorderedElementsAre("warn | perch:listener-down | OFFLINE self perch (persists per D-05)",
                                   "warn | perch:live-down | OFFLINE self perch (persists per D-05)",
                                   "warn | perch:up-psyche | OFFLINE psyche perch (persists per D-05)"));
}

TEST_F(PerchChecks, NoOfflinePerchGivesNoEntry) {
  test::write_perch(v_ / "up", test::perch_info(live_, "listener"), true);
  EXPECT_THAT(check_offline_perches(), IsEmpty());
}

TEST_F(PerchChecks, DuplicatePerchesCarryTheSuffixOfTheirFlatCopy) {
  // Nested twins of four flat copies, under two owners.
  for (const char* id : {"dead-copy", "live-copy", "running-copy", "no-info-copy"}) {
    test::write_perch(v_ / "alice" / "nested" / id, test::perch_info(live_), true);
  }
  test::write_perch(v_ / "carol" / "nested" / "dead-copy", test::perch_info(live_), true);
  test::write_perch(v_ / "dead-copy", test::perch_info(dead_), true);
  test::write_file(v_ / "dead-copy" / "inbox" / "a.msg", "left behind");
  test::write_perch(v_ / "live-copy", test::perch_info(live_), true);
  // Without its ready marker, but its process still runs: not to be removed.
  test::write_perch(v_ / "running-copy", test::perch_info(live_), false);
  test::write_perch(v_ / "no-info-copy", std::nullopt, true);  // no info.json: no perch
  // Not duplicates: flat only, nested only, a nested twin without info.json.
  test::write_perch(v_ / "solo", test::perch_info(dead_), false);
  test::write_perch(v_ / "alice" / "nested" / "only-nested", test::perch_info(dead_), false);
  test::write_perch(v_ / "alice" / "nested" / "half", std::nullopt, false);
  test::write_perch(v_ / "half", test::perch_info(dead_), false);

  const std::string base = "stale-leftover: flat duplicate of nested perch (hint: rm -rf)";
  const auto before = test::snapshot(home());
  EXPECT_THAT(test::describe(check_duplicate_perches(false)),
              UnorderedElementsAre("warn | perch:dead-copy | " + base + " (pid dead — pass --fix to auto-clean)",
                                   "warn | perch:live-copy | " + base + " (pid alive — manual cleanup pending death)",
                                   "warn | perch:running-copy | " + base +
                                       " (pid alive — manual cleanup pending death)"));
  EXPECT_EQ(test::snapshot(home()), before);

  EXPECT_THAT(test::describe(check_duplicate_perches(true)),
              UnorderedElementsAre("warn | perch:dead-copy | " + base + " (auto-cleaned)",
                                   "warn | perch:live-copy | " + base, "warn | perch:running-copy | " + base));
  EXPECT_FALSE(fs::exists(v_ / "dead-copy"));
  for (const fs::path& kept : {v_ / "live-copy", v_ / "running-copy", v_ / "alice" / "nested" / "dead-copy",
                               v_ / "carol" / "nested" / "dead-copy", v_ / "solo", v_ / "half"}) {
    EXPECT_TRUE(fs::exists(kept / "info.json")) << kept;
  }

  agent_.kill_and_reap();
  EXPECT_THAT(test::describe(check_duplicate_perches(true)),
              UnorderedElementsAre("warn | perch:live-copy | " + base + " (auto-cleaned)",
                                   "warn | perch:running-copy | " + base + " (auto-cleaned)"));
  EXPECT_THAT(test::describe(check_duplicate_perches(false)),
              ElementsAre("pass | duplicate perches | no flat+nested duplicates detected"));
}

#ifndef _WIN32
TEST_F(PerchChecks, RemovingAFlatDuplicateNeverReachesThroughALink) {
  const fs::path outside = test::make_scratch_dir("outside");
  test::write_perch(outside / "linked-copy", test::perch_info(dead_), false);
  test::write_file(outside / "precious", "keep me");
  test::write_perch(v_ / "alice" / "nested" / "linked-copy", test::perch_info(live_), true);
  test::write_perch(v_ / "alice" / "nested" / "inner-link", test::perch_info(live_), true);
  fs::create_directory_symlink(outside / "linked-copy", v_ / "linked-copy");
  test::write_perch(v_ / "inner-link", test::perch_info(dead_), false);
  fs::create_directory_symlink(outside, v_ / "inner-link" / "elsewhere");

  const auto outside_before = test::snapshot(outside);
  EXPECT_EQ(check_duplicate_perches(true).size(), 2u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(v_ / "linked-copy")));
  EXPECT_FALSE(fs::exists(v_ / "inner-link"));
  EXPECT_EQ(test::snapshot(outside), outside_before);
  fs::remove_all(outside);
}
#endif

TEST_F(PerchChecks, OrphanPsychesAreNestedPsychesWhoseOwnerHasNoInfo) {
  test::write_perch(v_ / "gone" / "nested" / "gone-psyche", test::perch_info(dead_, "psyche"), false);
  test::write_perch(v_ / "gone" / "nested" / "{owner}-psyche", test::perch_info(dead_, "psyche"), false);
  test::write_perch(v_ / "here" / "nested" / "here-psyche", test::perch_info(dead_, "psyche"), false);
  test::write_file(v_ / "here" / "info.json", "not even JSON");  // existence is enough
  test::write_perch(v_ / "gone" / "nested" / "gone-w1", test::perch_info(dead_), false);  // not a psyche
  test::write_perch(v_ / "gone" / "nested" / "no-info-psyche", std::nullopt, false);      // not a perch

  EXPECT_THAT(test::describe(check_orphan_psyches()),
              UnorderedElementsAre(
                  "warn | perch:gone-psyche | orphan psyche gone-psyche under missing parent gone",
                  "warn | perch:{owner}-psyche | orphan psyche {owner}-psyche under missing parent gone"));

  test::write_file(v_ / "gone" / "info.json", "");
  EXPECT_THAT(test::describe(check_orphan_psyches()),
              ElementsAre("pass | orphan psyches | all psyche perches have a present parent Self"));
}

TEST_F(PerchChecks, OrphanWorkersCountsNestedAndFlatWorkersThatAreNotLive) {
  test::write_perch(v_ / "boss" / "nested" / "boss-w1", test::perch_info(dead_), true);
  test::write_perch(v_ / "boss" / "nested" / "boss-w2", test::perch_info(live_), true);  // live
  test::write_perch(v_ / "boss" / "nested" / "boss-w3", std::nullopt, false);
  test::write_perch(v_ / "boss" / "nested" / "boss-psyche", test::perch_info(dead_), false);
  test::write_perch(v_ / "flat-w7", std::nullopt, false);
  test::write_perch(v_ / "flat-w8", test::perch_info("\"text\""), true);  // live: Text pid with ready
  test::write_perch(v_ / "flat-w", test::perch_info(dead_), false);       // not a worker id

  const auto before = test::snapshot(home());
  EXPECT_EQ(test::describe(check_orphan_workers()),
            "warn | orphan workers | 3 orphan worker perches detected (cleaned at next $LIVE start or signoff)");
  EXPECT_EQ(test::snapshot(home()), before);
}

TEST_F(PerchChecks, EmptyVeskeryGivesThePassEntries) {
  EXPECT_THAT(check_offline_perches(), IsEmpty());
  EXPECT_THAT(test::describe(check_duplicate_perches(true)),
              ElementsAre("pass | duplicate perches | no flat+nested duplicates detected"));
  EXPECT_THAT(test::describe(check_orphan_psyches()),
              ElementsAre("pass | orphan psyches | all psyche perches have a present parent Self"));
  EXPECT_EQ(test::describe(check_orphan_workers()), "pass | orphan workers | no orphan worker perches detected");
}

}  // namespace
}  // namespace vesk
