// The doctor's relay check: nothing without relay settings; with them,
// whether a server answers a TCP connect and what waits in the outbox.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/relay/outbox.hpp"
#include "common/relay/relay_settings.hpp"
#include "common/relay/relay_status.hpp"
#include "base/time.hpp"
#include "platform/process.hpp"
#include "helpers/child.hpp"
#include "helpers/listener.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/doctor/checks.hpp"
#include "vesk/relay_local/relay_program.hpp"

namespace vesk {
namespace {

using RelayCheck = test::TempHome;

std::string url_of(const SocketAddress& address) { return "nats://" + to_text(address); }

// An ASSERT in a helper returns from the helper alone, so a failed save marks the test failed but
// the calling test runs on.
void set_up(const std::string& url) {
  RelaySettings settings;
  settings.url = url;
  settings.machine = "laptop";
  ASSERT_TRUE(save_relay_settings(settings));
}

// Each entry becomes "name = status: detail", so one comparison of vectors checks names, statuses,
// details, order and number of entries.
std::vector<std::string> summary(const std::vector<CheckEntry>& entries) {
  std::vector<std::string> lines;
  for (const CheckEntry& e : entries) lines.push_back(e.name + " = " + std::string(to_text(e.status)) + ": " + e.detail);
  return lines;
}

TEST_F(RelayCheck, AHomeWithoutTheRelayHasNothingToCheck) { EXPECT_TRUE(check_relay().empty()); }

TEST_F(RelayCheck, AnsweringServerAndTheOutboxBacklog) {
  test::Listener listener;
  set_up("nats://127.0.0.1:1," + url_of(listener.address()));
  if (!relay_built()) {
    EXPECT_EQ(summary(check_relay()), (std::vector<std::string>{"relay = fail: " + std::string(kRelayNotBuilt)}));
    return;
  }
  EXPECT_EQ(summary(check_relay()),
            (std::vector<std::string>{"relay = warn: machine laptop; " + url_of(listener.address()) +
                                          " answers (TCP); no relay has run here (`vesk relay`)",
                                      "relay:outbox = pass: nothing waiting"}));

  ASSERT_TRUE(add_to_outbox(new_relay_message_id(), {"bob", "box"}, "alice", "hi"));
  ASSERT_TRUE(add_to_outbox(new_relay_message_id(), {"bob", "box"}, "alice", "again"));
  auto db = open_outbox();
  ASSERT_TRUE(db && db->exec("UPDATE outbox SET created_at = created_at - 600 WHERE body = 'hi'"));
  const auto entries = check_relay();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].status, CheckStatus::Warn);
  EXPECT_TRUE(entries[1].detail.starts_with("2 waiting, the oldest for 60")) << entries[1].detail;
}

TEST_F(RelayCheck, TheRelaysOwnAccountOfItsConnection) {
  if (!relay_built()) GTEST_SKIP() << kRelayNotBuilt;
  test::Listener listener;
  set_up(url_of(listener.address()));
  const std::int64_t now = now_unix_seconds().value();
  // This process stands for a running relay; one that has ended, for a relay gone.
  const std::uint32_t self = current_process_id();
  const auto started = process_start_time(self);
  const std::int64_t self_started =
      started ? std::chrono::duration_cast<std::chrono::seconds>(started->time_since_epoch()).count() : now;
  test::ChildProcess ended = test::ChildProcess::sleeper();
  const std::uint32_t gone = ended.pid();
  ended.kill_and_reap();
  struct Case {
    const char* what;
    RelayStatus status;
    CheckStatus expected;
    const char* says;
  };
  const Case cases[] = {
      {"connected", {self, self_started, RelayState::Connected, now, std::nullopt, std::nullopt}, CheckStatus::Pass,
       "connected since"},
      {"connected again", {self, self_started, RelayState::Connected, now, "Connection refused", now - 5},
       CheckStatus::Pass, "; last error "},
      {"refused", {self, self_started, RelayState::CredentialsRefused, now, "Authorization Violation", now},
       CheckStatus::Fail, "has its credentials refused since"},
      {"cannot connect", {self, self_started, RelayState::CannotConnect, now, "no server answers", now},
       CheckStatus::Fail, "cannot connect since"},
      {"stopped", {self, self_started, RelayState::Stopped, now, std::nullopt, std::nullopt}, CheckStatus::Warn,
       "no relay running"},
      // A relay that never said it stopped: when it ended, nothing says.
      {"killed", {gone, now, RelayState::Connected, now, std::nullopt, std::nullopt}, CheckStatus::Warn,
       "ended without stopping, connected since"},
      {"another process under its pid", {self, self_started - 3600, RelayState::Connected, now, std::nullopt, std::nullopt},
       CheckStatus::Warn, "ended without stopping, connected since"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_relay_status(c.status));
    const auto entries = check_relay();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].status, c.expected) << entries[0].detail;
    EXPECT_NE(entries[0].detail.find(c.says), std::string::npos) << entries[0].detail;
    if (c.status.last_error) {
      EXPECT_NE(entries[0].detail.find(*c.status.last_error), std::string::npos);
    }
  }
  test::write_file(relay_directory() / "status.json", "{}");
  EXPECT_NE(check_relay()[0].detail.find("the relay's status cannot be read"), std::string::npos);
}

TEST_F(RelayCheck, RefusalsAndDeadLettersOfTheLastDayAreWarnedAbout) {
  if (!relay_built()) GTEST_SKIP() << kRelayNotBuilt;
  test::Listener listener;
  set_up(url_of(listener.address()));
  ASSERT_TRUE(add_to_outbox("m1", {"nobody", "box"}, "alice", "anyone?"));
  ASSERT_TRUE(add_to_outbox("m2", {"old", "box"}, "alice", "long ago"));
  auto db = open_outbox();
  ASSERT_TRUE(db && db->exec("UPDATE outbox SET sent_at = created_at"));
  ASSERT_TRUE(db->exec("UPDATE outbox SET created_at = created_at - 2 * 86400 WHERE message_id = 'm2'"));
  for (const char* id : {"m1", "m2"}) ASSERT_TRUE(record_receipt(*db, id, "box", "no_perch"));
  ASSERT_TRUE(record_dead_letter(*db, "vesk.msg.laptop.bob", "the subject names no sending machine", "{}"));
  const auto entries = check_relay();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(summary({entries[1]}),
            std::vector<std::string>{"relay:outbox = warn: nothing waiting; in the last day 1 refused (`vesk log` "
                                     "shows them), 1 dead letters"});
}

TEST_F(RelayCheck, NoServerAnsweringFails) {
  if (!relay_built()) GTEST_SKIP() << kRelayNotBuilt;
  const SocketAddress closed = test::closed_port_address();
  set_up(url_of(closed));
  const auto entries = check_relay();
  // The outbox is still reported when no server answers.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].status, CheckStatus::Fail);
  EXPECT_TRUE(entries[0].detail.starts_with("machine laptop; no server answers (TCP, 500 ms each): " + url_of(closed)))
      << entries[0].detail;
}

// Settings that cannot be read are at most a warning, and only where a relay
// member may be there; the warning says why in its own words. The doctor as
// a whole then fails nothing on their account.
TEST_F(RelayCheck, UnreadableSettingsAreAtMostAWarning) {
  const struct {
    const char* settings;
    bool checked;
  } cases[] = {
      {R"({not json)", false},
      {R"({"sync":{"state":"unset"},)", false},
      {R"({"relay":{"url":5}})", true},
      {R"({"relay":)", true},
  };
  for (const auto& c : cases) {
    test::write_file(home() / "settings.json", c.settings);
    const auto entries = check_relay();
    ASSERT_EQ(entries.size(), c.checked ? 1u : 0u) << c.settings;
    if (!c.checked) continue;
    EXPECT_EQ(entries[0].status, CheckStatus::Warn) << c.settings;
    EXPECT_TRUE(entries[0].detail.starts_with("the settings cannot be read: ")) << entries[0].detail;
    EXPECT_EQ(entries[0].detail.find("json.exception"), std::string::npos) << entries[0].detail;
  }
  test::write_file(home() / "settings.json", R"({not json)");
  ASSERT_EQ(test::run_vesk({"init"}).status, 0);
  const test::VeskRun doctor = test::run_vesk({"--json", "doctor"});
  EXPECT_EQ(doctor.out.find(R"("name":"relay")"), std::string::npos) << doctor.out;
  // Sync reads the same file and says it is not configured; nothing fails on its account.
  EXPECT_NE(doctor.out.find(R"({"name":"sync","status":"warn","detail":"not configured)"), std::string::npos)
      << doctor.out;
  EXPECT_EQ(test::run_vesk({"send", "bob@box", "hi"}).err.find("json.exception"), std::string::npos);
}

}  // namespace
}  // namespace vesk
