// The doctor's relay check: nothing without relay settings; with them,
// whether a server answers a TCP connect and what waits in the outbox.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/relay/outbox.hpp"
#include "common/relay/relay_settings.hpp"
#include "helpers/listener.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/doctor/checks.hpp"
#include "vesk/relay/relay_program.hpp"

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
  // The server that does not answer comes first in the list: the check has to go on to the second,
  // and the expected detail names only that one.
  set_up("nats://127.0.0.1:1," + url_of(listener.address()));
  // Without the relay program the settings and the listener make no difference: the whole result
  // is one failing entry.
  if (!relay_built()) {
    EXPECT_EQ(summary(check_relay()), (std::vector<std::string>{"relay = fail: " + std::string(kRelayNotBuilt)}));
    return;
  }
  EXPECT_EQ(summary(check_relay()),
            (std::vector<std::string>{"relay = pass: machine laptop; " + url_of(listener.address()) + " answers (TCP)",
                                      "relay:outbox = pass: nothing waiting"}));

  ASSERT_TRUE(add_to_outbox(new_relay_message_id(), {"bob", "box"}, "alice", "hi"));
  ASSERT_TRUE(add_to_outbox(new_relay_message_id(), {"bob", "box"}, "alice", "again"));
  auto db = open_outbox();
  // Only 'hi' is dated back, so the warning must take its age from the oldest message, not from
  // 'again'.
  ASSERT_TRUE(db && db->exec("UPDATE outbox SET created_at = created_at - 600 WHERE body = 'hi'"));
  const auto entries = check_relay();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].status, CheckStatus::Warn);
  // The prefix stops inside the number, so any age from 600 to 609 seconds matches and a slow run
  // does not break the test.
  EXPECT_TRUE(entries[1].detail.starts_with("2 waiting, the oldest for 60")) << entries[1].detail;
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

TEST_F(RelayCheck, UnreadableSettingsFail) {
  // The url is a number where a string belongs, so reading the settings fails and no entry for the
  // outbox follows.
  test::write_file(home() / "settings.json", R"({"relay":{"url":5}})");
  const auto entries = check_relay();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].status, CheckStatus::Fail);
}

}  // namespace
}  // namespace vesk
