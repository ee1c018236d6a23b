// `vesk lease`, `vesk leases` and `vesk release`, run as the program itself.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "helpers/env_scope.hpp"
#include "helpers/lease_repo.hpp"
#include "helpers/run_vesk.hpp"

namespace vesk {
namespace {

// In a directory of no repository, which needs no git: the place is the directory.
using LeaseCommand = test::LeaseDir;
using test::run_vesk;
using test::VeskProcess;
using test::VeskRun;

// Drives the program through child processes and judges each run by its exit status, its standard
// output parsed as one JSON object, and its exact standard error. The first test walks one lease
// from grant to release, where each step relies on what the earlier ones left behind; the second
// starts processes side by side and collects them afterwards. Both read records through the helper
// here, which parses without throwing: output that is not JSON yields a discarded value, which
// fails the object check and prints both streams.
nlohmann::json record_of(const VeskRun& run) {
  auto json = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_TRUE(json.is_object()) << "not a record: " << run.out << run.err;
  return json;
}

TEST_F(LeaseCommand, RecordsAndExitStatuses) {
  up("alice");
  up("bob");
  // Runs below that pass no --from, such as the first lease and the release, act as alice through
  // this variable; bob and carol have to be named.
  const test::EnvScope caller("VESK", "alice");
  const VeskRun taken = run_vesk({"lease", "src/**", "--reason", "moving files", "--ttl", "10m"});
  ASSERT_EQ(taken.status, 0) << taken.err;
  const auto granted = record_of(taken);
  EXPECT_EQ(granted["paths"], nlohmann::json::array({"src/**"}));
  EXPECT_EQ(granted["granted"], true);
  // 10m is 10 * 60 = 600 seconds. Both times come from the same record, so the difference does not
  // depend on how long the run took.
  EXPECT_EQ(granted["expires_at"].get<std::int64_t>() - granted["taken_at"].get<std::int64_t>(), 600);

  // A conflict prints its record, says why on standard error, and exits 1.
  const VeskRun refused = run_vesk({"lease", "src/a.c", "--from", "bob"});
  EXPECT_EQ(refused.status, 1);
  const auto conflict = record_of(refused);
  EXPECT_EQ(conflict["granted"], false);
  EXPECT_EQ(conflict["conflicts"][0]["held_by"], "alice");
  EXPECT_EQ(conflict["conflicts"][0]["reason"], "moving files");
  EXPECT_EQ(refused.err, "vesk lease: nothing leased: src/a.c meets src/**, held by alice\n");

  const VeskRun text = run_vesk({"leases", "--text"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("alice   src/**  exclusive"), std::string::npos) << text.out;
  const VeskRun who = run_vesk({"leases", "--path", "src/deep/x.c"});
  EXPECT_EQ(record_of(who)["leases"][0]["holder"], "alice");

  const VeskRun released = run_vesk({"release"});
  EXPECT_EQ(released.status, 0);
  EXPECT_EQ(record_of(released)["released"], nlohmann::json::array({"src/**"}));

  struct Usage {
    std::vector<std::string> args;
    const char* message;
  };
  const Usage usage[] = {
      {{"lease"}, "vesk lease: path is required\n"},
      {{"lease", "a", "--ttl", "2d"}, "vesk lease: --ttl '2d' is not a time from 1s to 24h (seconds, or such as 45s, 30m, 2h)\n"},
      {{"lease", "../../x"}, "vesk lease: '../../x' leads above the top level of its repository (or directory)\n"},
      {{"leases", "--all", "--path", "a"}, "vesk leases: --path asks within one repository: leave out --all\n"},
  };
  for (const Usage& u : usage) {
    const VeskRun run = run_vesk(u.args);
    EXPECT_EQ(run.status, 2) << u.args[0];
    EXPECT_EQ(run.err, u.message);
  }
  // The request is well formed but carol was never brought up, so this is status 1, not the 2 of a
  // usage error, and no record is printed.
  const VeskRun not_up = run_vesk({"lease", "a", "--from", "carol"});
  EXPECT_EQ(not_up.status, 1);
  EXPECT_EQ(not_up.out, "");
}

// Eight programs race for overlapping exclusive leases, round after round:
// each time exactly one is granted, and the database holds its lease alone.
TEST_F(LeaseCommand, ConcurrentGrantsHaveOneWinner) {
  constexpr int kRacers = 8;
  for (int i = 0; i < kRacers; ++i) up("racer" + std::to_string(i));
  for (int round = 0; round < 3; ++round) {
    // Leases of earlier rounds are not released, so each round needs a directory of its own.
    const std::string dir = "round" + std::to_string(round);
    std::vector<VeskProcess> racers;
    for (int i = 0; i < kRacers; ++i) {
      // Every racer's path overlaps every other's: the directory, its glob, one file in it.
      const std::string paths[] = {dir + "/**", dir, dir + "/shared.c"};
      std::vector<std::string> args{"lease", paths[i % 3], "--from", "racer" + std::to_string(i)};
      // Starting does not wait for the result; finish() below collects it, so the racers can run
      // at the same time.
      racers.push_back(VeskProcess::start(args, std::nullopt));
    }
    int winners = 0;
    std::string winner;
    for (int i = 0; i < kRacers; ++i) {
      const VeskRun run = racers[i].finish();
      const auto record = record_of(run);
      if (run.status == 0) {
        ++winners;
        winner = record["holder"];
        EXPECT_EQ(record["granted"], true);
      } else {
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(record["granted"], false) << run.out << run.err;
        EXPECT_FALSE(record["conflicts"].empty());
      }
    }
    EXPECT_EQ(winners, 1) << "round " << round;
    const auto held = record_of(run_vesk({"leases", "--path", dir}))["leases"];
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["holder"], winner);
  }
}

}  // namespace
}  // namespace vesk
