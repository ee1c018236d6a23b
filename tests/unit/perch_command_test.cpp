// The `vesk perch` command, run as the program itself, with real senders.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/perch_path/perch_path.hpp"
#include "platform/process.hpp"
#include "common/registry/registry.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/info_file.hpp"
#include "common/veskery/perch.hpp"
#include "helpers/child.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/other_user.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/spool_rows.hpp"
#include "helpers/temp_home.hpp"
#include "helpers/vesk_child.hpp"
#include "helpers/wait.hpp"
#include "vesk/send.hpp"

#ifndef _WIN32
#include <signal.h>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace vesk {
namespace {

using test::Message;
using test::spooled;

class PerchCommand : public test::TempHome {
 protected:
  using Vesk = test::VeskChild;

  Vesk start(const std::vector<std::string>& args) { return Vesk::start(home() / "io" / std::to_string(runs_++), args); }

  int runs_ = 0;
};

TEST_F(PerchCommand, ReceivesWhatVeskSendSendsAndStopsOnPoison) {
  const test::EnvScope env("VESK", "bob");
  Vesk host = start({"perch"});
  const nlohmann::json ready = host.readiness();
  ASSERT_TRUE(ready.is_object()) << host.errors();
  EXPECT_EQ(ready["perch"], "bob");
  EXPECT_EQ(ready["pid"], host.process.pid());
  EXPECT_EQ(ready["address"], registry_address_of("bob", veskery_dir()).value_or("(none)"));

  Vesk sender = start({"send", "bob", "hello", "--from", "alice"});
  EXPECT_EQ(sender.process.wait(), 0) << sender.errors();
  EXPECT_EQ(sender.lines(1), std::vector<std::string>({R"({"target":"bob","status":"sent","queued":false})"}));
  const std::vector<std::string> printed = host.lines(2);
  ASSERT_EQ(printed.size(), 2u) << host.errors();
  const nlohmann::json message = nlohmann::json::parse(printed[1], nullptr, false);
  EXPECT_EQ(message["id"], 1);
  EXPECT_EQ(message["from"], "alice");
  EXPECT_EQ(message["body"], "hello");
  EXPECT_TRUE(message["created_at"].is_number_integer());
  const fs::path dir = perch_dir("bob");
  EXPECT_EQ(spooled(dir), std::vector<Message>({{"alice", "hello"}}));

  test::write_file(dir / "poison", "");
  EXPECT_EQ(host.process.wait_for(10s), 0) << host.errors();
  EXPECT_FALSE(fs::exists(dir / "ready"));
  EXPECT_FALSE(fs::exists(dir / ".idle-ready"));
  EXPECT_TRUE(fs::exists(dir / "info.json"));
  EXPECT_FALSE(registry_address_of("bob", veskery_dir()).has_value());
  EXPECT_EQ(spooled(dir), std::vector<Message>({{"alice", "hello"}}));
}

TEST_F(PerchCommand, UsageErrorsAndASecondHost) {
  const test::EnvScope env("VESK", std::nullopt);
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"perch"}, "no perch id"},
      {{"perch", ".."}, "'..' cannot name a perch"},
      {{"perch", "a/b"}, "'a/b' cannot name a perch"},
      {{"perch", "..-psyche"}, "'..-psyche' cannot name a perch"},
      {{"perch", "a\nb"}, "cannot name a perch that sends"},
      {{"mcp", "a\nb"}, "cannot name a perch that sends"},
      {{"perch", "bob", "--state", "asleep"}, "asleep"},
      {{"perch", "bob", "--parent-pid", "0"}, "--parent-pid"},
      {{"perch", "bob", "--parent-pid", "x"}, "--parent-pid"},
      {{"perch", "bob", "--bogus"}, "--bogus"},
  };
  for (const auto& c : cases) {
    Vesk run = start(c.args);
    EXPECT_EQ(run.process.wait_for(30s), 2) << c.err;
    EXPECT_NE(run.errors().find(c.err), std::string::npos) << run.errors();
  }
  EXPECT_TRUE(test::names_under(veskery_dir()).empty());

  // A parent that has ended already: refused, and nothing is made for it.
  test::ChildProcess ended = test::ChildProcess::sleeper();
  const std::uint32_t ended_pid = ended.pid();
  ASSERT_TRUE(ended.end_if_running());
  Vesk orphan = start({"perch", "bob", "--parent-pid", std::to_string(ended_pid)});
  EXPECT_EQ(orphan.process.wait_for(30s), 1);
  EXPECT_EQ(test::lines_of(orphan.err),
            std::vector<std::string>{"vesk perch: process " + std::to_string(ended_pid) + " (--parent-pid) is not running"});
  EXPECT_TRUE(test::names_under(veskery_dir()).empty());

  Vesk first = start({"perch", "bob", "--quiet"});
  ASSERT_TRUE(first.readiness().is_object()) << first.errors();
  Vesk second = start({"perch", "bob"});
  EXPECT_EQ(second.process.wait_for(30s), 1);
  EXPECT_EQ(test::lines_of(second.err), std::vector<std::string>({"vesk perch: bob is already hosted by process " +
                                                             std::to_string(first.process.pid())}));
  EXPECT_TRUE(test::lines_of(second.out).empty());
}

// A spool removed under a running host (by hand) is made again for what
// comes next: a row committed into a file that no path names would be
// acknowledged, and lost.
TEST_F(PerchCommand, AMessageAfterItsSpoolWasRemovedIsStoredAnew) {
  Vesk host = start({"perch", "bob", "--quiet"});
  ASSERT_TRUE(host.readiness().is_object()) << host.errors();
  const fs::path dir = perch_dir("bob");
  ASSERT_EQ(send("bob", "alice", "first")->status, SendStatus::Sent);
  std::error_code ec;
  for (const char* name : {"spool.db", "spool.db-wal", "spool.db-shm"}) fs::remove(dir / name, ec);
  if (fs::exists(dir / "spool.db")) GTEST_SKIP() << "the system keeps a file that is open from being removed";
  const auto sent = send("bob", "alice", "after the removal");
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status, SendStatus::Sent);
  EXPECT_EQ(spooled(dir), std::vector<Message>({{"alice", "after the removal"}}));
}

// Messages that wait from before the host (a stop takes the marker, not the
// messages) are marked again when it starts, so that the agent's hook, which
// looks at the marker first, hands them over.
TEST_F(PerchCommand, AHostMarksTheMessagesThatWaitFromBefore) {
  const fs::path dir = perch_dir("bob");
  fs::create_directories(dir);
  ASSERT_EQ(send("bob", "alice", "from before")->status, SendStatus::Queued);
  fs::remove(dir / ".has-messages");
  Vesk host = start({"perch", "bob", "--quiet"});
  ASSERT_TRUE(host.readiness().is_object()) << host.errors();
  EXPECT_TRUE(fs::exists(dir / ".has-messages"));
  const test::EnvScope as_bob("VESK", "bob");
  const test::VeskRun hook = test::run_vesk({"hook"}, R"({"hook_event_name":"PostToolUse","session_id":"s"})");
  EXPECT_NE(hook.out.find("from before"), std::string::npos) << hook.out << hook.err;
}

// Hosts started together for one perch: one hosts it, the others are
// refused, and what the perch says (info.json, the registry, ready) names the
// one that runs, so that a send reaches it and stop ends it.
TEST_F(PerchCommand, OfHostsStartedTogetherOneHostsThePerch) {
  std::vector<Vesk> hosts;
  for (int i = 0; i < 6; ++i) hosts.push_back(start({"perch", "bob", "--quiet"}));
  std::vector<std::optional<int>> ended(hosts.size());
  const auto refused = [&] {
    std::size_t count = 0;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      if (!ended[i]) ended[i] = hosts[i].process.wait_for(0ms);
      count += ended[i].has_value();
    }
    return count;
  };
  ASSERT_TRUE(test::wait_until([&] { return refused() == hosts.size() - 1; }));
  const auto winner = std::ranges::find(ended, std::optional<int>()) - ended.begin();
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (static_cast<std::ptrdiff_t>(i) == winner) continue;
    EXPECT_EQ(ended[i], 1) << hosts[i].errors();
    EXPECT_NE(hosts[i].errors().find("bob is already hosted by process"), std::string::npos) << hosts[i].errors();
  }
  Vesk& host = hosts[static_cast<std::size_t>(winner)];
  ASSERT_TRUE(host.readiness().is_object()) << host.errors();
  const fs::path dir = perch_dir("bob");
  EXPECT_EQ(read_pid(dir), host.process.pid());
  EXPECT_TRUE(fs::exists(dir / "ready"));
  EXPECT_EQ(registry_pid_of("bob", veskery_dir()), host.process.pid());
  const auto sent = send("bob", "alice", "hi");
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status, SendStatus::Sent);

  Vesk stop = start({"stop", "bob"});
  EXPECT_EQ(stop.process.wait_for(30s), 0) << stop.errors();
  EXPECT_TRUE(host.process.wait_for(30s).has_value()) << "the host runs on after stop";
}

// Every way a host is told to stop; whatever it stored stays stored.
TEST_F(PerchCommand, StopsWhenToldAndKeepsWhatItStored) {
  enum class Way { Poison, ParentEnds, VeskStop, Terminate, Interrupt };
  const struct {
    const char* what;
    Way way;
    bool clean;  // the host wound down itself (a killed one leaves its row behind)
  } cases[] = {
      {"poison", Way::Poison, true},
      {"its parent ends", Way::ParentEnds, true},
      {"vesk stop", Way::VeskStop, false},
#ifndef _WIN32
      {"SIGTERM", Way::Terminate, true},
      {"SIGINT", Way::Interrupt, true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ChildProcess parent = test::ChildProcess::sleeper();
    Vesk host = start({"perch", "carol", "--parent-pid", std::to_string(parent.pid()), "--quiet"});
    ASSERT_TRUE(host.readiness().is_object()) << host.errors();
    const fs::path dir = perch_dir("carol");
    const auto sent = send("carol", "dave", c.what);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->status, SendStatus::Sent);

    switch (c.way) {
      case Way::Poison: test::write_file(dir / "poison", ""); break;
      case Way::ParentEnds: parent.kill_and_reap(); break;
      case Way::VeskStop: EXPECT_EQ(start({"stop", "carol"}).process.wait_for(30s), 0); break;
#ifndef _WIN32
      case Way::Terminate: ::kill(static_cast<pid_t>(host.process.pid()), SIGTERM); break;
      case Way::Interrupt: ::kill(static_cast<pid_t>(host.process.pid()), SIGINT); break;
#else
      default: break;
#endif
    }
    const std::optional<int> status = host.process.wait_for(10s);
    ASSERT_TRUE(status.has_value()) << "still running";
    if (c.clean) {
      EXPECT_EQ(*status, 0) << host.errors();
    }
    EXPECT_FALSE(fs::exists(dir / "ready"));
    EXPECT_TRUE(fs::exists(dir / "info.json"));
    EXPECT_EQ(registry_address_of("carol", veskery_dir()).has_value(), !c.clean);
    EXPECT_EQ(spooled(dir), std::vector<Message>({{"dave", c.what}}));
    fs::remove_all(dir);
    (void)registry_delete("carol", veskery_dir());
  }
}

// Eight sending processes at once, a hundred messages each: every message is
// stored by the host exactly once, and every send reports it sent.
//
// Under Wine, fewer messages, and stored at least once: Wine names the owner
// of a socket at a cost of about a millisecond for each socket in its table,
// recently closed ones included, so the host's check of who connected can
// outlast the sender's 2 s wait for the acknowledgement. The sender then
// spools the message as well, which is the promise (never lost, rarely
// twice), not a fault of the host.
TEST_F(PerchCommand, ConcurrentSendingProcessesStoreEveryMessageOnce) {
  const bool wine = test::running_under_wine();
  constexpr int kSenders = 8;
  const int messages_each = wine ? 25 : 100;
  Vesk host = start({"perch", "erin", "--quiet"});
  ASSERT_TRUE(host.readiness().is_object()) << host.errors();
  const auto start_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                            (std::chrono::system_clock::now() + 500ms).time_since_epoch())
                            .count();
  std::vector<test::ChildProcess> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.push_back(test::ChildProcess::start(
        VESK_TEST_MESSAGE_SENDER,
        {"erin", "s" + std::to_string(i), std::to_string(messages_each), std::to_string(start_at)}));
  }
  for (auto& sender : senders) EXPECT_EQ(sender.wait_for(120s), 0);
  std::map<std::string, int> seen;
  for (const Message& m : spooled(perch_dir("erin"))) ++seen[m.body];
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSenders * messages_each));
  if (!wine) {
    for (const auto& [body, count] : seen) EXPECT_EQ(count, 1) << body;
  }
}

// Another user of the machine cannot slip a message in: the host ends its
// connection unacknowledged and keeps and prints nothing of it, while its own
// user's frames still land.
TEST_F(PerchCommand, RefusesAConnectionOfAnotherUser) {
  const auto other = test::other_user();
  if (!other) GTEST_SKIP() << other.error();
  Vesk host = start({"perch", "frank"});
  const nlohmann::json ready = host.readiness();
  ASSERT_TRUE(ready.is_object()) << host.errors();
  const std::string address = ready["address"];

  const fs::path io = home() / "intruder";
  fs::create_directories(io);
  test::ChildProcess intruder =
      test::ChildProcess::start(other->launcher, other->args_for(VESK_TEST_FRAME_WRITER, {address, "mallory", "hi"}),
                                {.input = std::nullopt, .output = std::nullopt, .error = io / "err"});
  EXPECT_EQ(intruder.wait_for(30s), 1) << test::read_file(io / "err").value_or("");

  test::ChildProcess own = test::ChildProcess::start(VESK_TEST_FRAME_WRITER, {address, "alice", "hello"});
  EXPECT_EQ(own.wait_for(30s), 0);
  const std::vector<std::string> printed = host.lines(2);
  ASSERT_EQ(printed.size(), 2u) << host.errors();
  EXPECT_EQ(nlohmann::json::parse(printed[1], nullptr, false)["from"], "alice");
  EXPECT_EQ(spooled(perch_dir("frank")), std::vector<Message>({{"alice", "hello"}}));
  test::write_file(perch_dir("frank") / "poison", "");
  EXPECT_EQ(host.process.wait_for(10s), 0);
  EXPECT_EQ(test::lines_of(host.out).size(), 2u);
  EXPECT_EQ(host.errors(), "");
}

}  // namespace
}  // namespace vesk
