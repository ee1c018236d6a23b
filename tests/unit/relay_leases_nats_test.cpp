// Leases between two machines over a real NATS server: each machine's
// `vesk leases` lists the other's with its machine, a conflicting `vesk
// lease` is refused there, and a lease released, or whose machine's relay
// has left, is in nobody's way; leases beyond the engine's limit are left
// out, never the perches with them.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <utility>

#include "base/text/text.hpp"
#include "helpers/git_fixtures.hpp"
#include "helpers/lease_repo.hpp"
#include "helpers/nats_server.hpp"
#include "helpers/relay_machine.hpp"
#include "helpers/run_vesk.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::eventually;
using test::Machine;

class RelayLeases : public test::LeaseRepo {
 protected:
  void SetUp() override {
    LeaseRepo::SetUp();
    if (IsSkipped()) return;
    if (!test::NatsServer::available()) GTEST_SKIP() << "no nats-server in this build's tests";
    laptop_ = Machine{"laptop", home() / "laptop"};
    box_ = Machine{"box", home() / "box"};
    // The box works in a clone: the same project, known by its first commit.
    box_repo_ = home() / "box-clone";
    test::setup_git({"clone", "-q", path_to_text_lossy(repo()), path_to_text_lossy(box_repo_)});
  }
  fs::path io(std::string_view name) const { return home() / "io" / name; }

  // `vesk args...` on `machine`, in its clone of the repository.
  test::VeskRun on(const Machine& machine, std::vector<std::string> args) const {
    const auto scope = machine.in();
    const fs::path saved = fs::current_path();
    fs::current_path(&machine == &box_ ? box_repo_ : repo());
    args.push_back("--json");
    test::VeskRun run = test::run_vesk(args);
    fs::current_path(saved);
    return run;
  }

  // The holder@machine of each lease `vesk leases` lists on `machine`, sorted.
  std::vector<std::string> listed(const Machine& machine) const {
    const test::VeskRun run = on(machine, {"leases"});
    std::vector<std::string> holders;
    if (run.status != 0) return {"failed: " + run.err};
    const auto outcome = nlohmann::json::parse(run.out);
    for (const auto& lease : outcome["leases"]) {
      holders.push_back(lease.value("holder", "") + "@" + lease.value("machine", "here"));
    }
    std::ranges::sort(holders);
    return holders;
  }

  // Both machines set up for `server`, alice up on the laptop and bob on the
  // box, and their relays started and ready.
  std::pair<test::VeskChild, test::VeskChild> relays_for(const test::NatsServer& server) {
    laptop_.set_up(server.url());
    box_.set_up(server.url());
    {
      const auto scope = laptop_.in();
      up("alice");
    }
    {
      const auto scope = box_.in();
      up("bob");
    }
    std::pair relays{laptop_.relay(io("laptop")), box_.relay(io("box"))};
    EXPECT_EQ(relays.first.readiness().value("machine", ""), "laptop") << relays.first.errors();
    EXPECT_EQ(relays.second.readiness().value("machine", ""), "box") << relays.second.errors();
    return relays;
  }

  Machine laptop_, box_;
  fs::path box_repo_;
};

TEST_F(RelayLeases, EachMachineSeesAndKeepsOffTheOthersLeases) {
  test::NatsServer server(home() / "engine");
  auto [laptop_relay, box_relay] = relays_for(server);
  if (HasFailure()) return;

  ASSERT_EQ(on(laptop_, {"lease", "src/**", "--from", "alice", "--reason", "splitting"}).status, 0);
  EXPECT_TRUE(eventually([&] { return listed(box_) == std::vector<std::string>{"alice@laptop"}; }))
      << testing::PrintToString(listed(box_)) << laptop_relay.errors() << box_relay.errors();

  const test::VeskRun refused = on(box_, {"lease", "src/net/a.cpp", "--from", "bob"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  const auto conflicts = nlohmann::json::parse(refused.out)["conflicts"];
  ASSERT_EQ(conflicts.size(), 1u) << refused.out;
  EXPECT_EQ(conflicts[0].value("held_by", ""), "alice");
  EXPECT_EQ(conflicts[0].value("machine", ""), "laptop");
  EXPECT_EQ(conflicts[0].value("reason", ""), "splitting");
  EXPECT_NE(refused.err.find("alice@laptop"), std::string::npos) << refused.err;

  // Elsewhere in the repository the box leases, and the laptop sees that.
  ASSERT_EQ(on(box_, {"lease", "docs", "--from", "bob"}).status, 0);
  EXPECT_TRUE(eventually([&] { return listed(laptop_) == std::vector<std::string>{"alice@here", "bob@box"}; }))
      << testing::PrintToString(listed(laptop_));

  // Released on the laptop: granted on the box.
  ASSERT_EQ(on(laptop_, {"release", "--from", "alice"}).status, 0);
  EXPECT_TRUE(eventually([&] { return on(box_, {"lease", "src/net/a.cpp", "--from", "bob"}).status == 0; }));

  // The box's relay leaves: its machine's leases go with it.
  EXPECT_EQ(on(laptop_, {"lease", "docs/x.md", "--from", "alice"}).status, 1);
  ::kill(static_cast<pid_t>(box_relay.process.pid()), SIGTERM);
  EXPECT_EQ(box_relay.process.wait(), 0) << box_relay.errors();
  EXPECT_TRUE(eventually([&] { return listed(laptop_) == std::vector<std::string>{}; }))
      << testing::PrintToString(listed(laptop_));
  EXPECT_EQ(on(laptop_, {"lease", "docs/x.md", "--from", "alice"}).status, 0);
}

TEST_F(RelayLeases, LeasesBeyondTheEnginesLimitAreLeftOutAndThePerchesStillGo) {
  const fs::path config = home() / "small.conf";
  test::write_file(config, "max_payload: 4096\n");
  test::NatsServer server(home() / "engine", {"-c", path_to_text_lossy(config)});
  auto [laptop_relay, box_relay] = relays_for(server);
  if (HasFailure()) return;

  // Each lease's long reason (one of its own, so that no two are one
  // entry) takes over a quarter of what the engine takes: three fit.
  for (const std::string path : {"a", "b", "c", "d", "e", "f"}) {
    const std::string reason = path + std::string(900, 'r');
    ASSERT_EQ(on(laptop_, {"lease", path, "--from", "alice", "--reason", reason}).status, 0);
  }
  EXPECT_TRUE(eventually([&] { return laptop_relay.errors().find("3 of this machine's leases are not shared") !=
                                      std::string::npos; }))
      << laptop_relay.errors();
  // The box sees alice, and the three leases taken first.
  EXPECT_TRUE(eventually([&] { return listed(box_).size() == 3; })) << testing::PrintToString(listed(box_));
  {
    const auto scope = box_.in();
    const test::VeskRun run = test::run_vesk({"list", "--everywhere", "--json"});
    EXPECT_NE(run.out.find(R"("id":"alice")"), std::string::npos) << run.out << run.err;
  }
  EXPECT_EQ(on(box_, {"lease", "c", "--from", "bob"}).status, 1);
  EXPECT_EQ(on(box_, {"lease", "d", "--from", "bob"}).status, 0) << "a lease taken later is not shared";

  // Given up: what is left fits again.
  ASSERT_EQ(on(laptop_, {"release", "b", "c", "d", "e", "f", "--from", "alice"}).status, 0);
  EXPECT_TRUE(eventually([&] { return laptop_relay.errors().find("shared again") != std::string::npos; }))
      << laptop_relay.errors();
}

}  // namespace
}  // namespace vesk
