// What a person sees of the relay's connection to a real server: one line on
// standard error at each change (cannot connect, credentials refused,
// connected again), the status file the doctor reads, and a stop in order
// whatever the engine is doing.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/relay/relay_settings.hpp"
#include "common/relay/relay_status.hpp"
#include "helpers/nats_server.hpp"
#include "helpers/relay_machine.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/doctor/checks.hpp"
#include "vesk/relay_local/relay_setup.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::eventually;
using test::Machine;

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class RelayTroubles : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (!test::NatsServer::available()) GTEST_SKIP() << "no nats-server in this build's tests";
    laptop_ = Machine{"laptop", home() / "laptop"};
  }
  fs::path io(std::string_view name) const { return home() / "io" / name; }

  std::optional<RelayState> state() const {
    const auto scope = laptop_.in();
    auto status = read_relay_status();
    return status && *status ? std::optional((*status)->state) : std::nullopt;
  }
  // Ends the relay as Ctrl-C or SIGTERM would; true when it ended in order.
  static bool stop(test::VeskChild& relay) {
    ::kill(static_cast<pid_t>(relay.process.pid()), SIGTERM);
    return relay.process.wait() == 0;
  }

  Machine laptop_;
};

TEST_F(RelayTroubles, RefusedCredentialsAreSaidOnceKeptInTheStatusAndFailTheDoctor) {
  test::NatsServer server(home() / "engine", {"--user", "laptop", "--pass", "right"});
  const fs::path wrong = home() / "wrong.password", junk = home() / "junk.creds";
  test::write_file(wrong, "wrong\n");
  test::write_file(junk, "not a credentials file\n");
  struct Case {
    const char* what;
    RelaySettings settings;
    const char* reason;
  };
  const Case cases[] = {
      {"a wrong password",
       RelaySettings{.url = server.url(), .creds_file = std::nullopt, .user = "laptop", .password_file = wrong.string(),
                     .tls_ca = std::nullopt, .machine = "laptop", .replicas = std::nullopt},
       "Authorization Violation"},
      {"a credentials file that is none",
       RelaySettings{.url = server.url(), .creds_file = junk.string(), .user = std::nullopt, .password_file = std::nullopt,
                     .tls_ca = std::nullopt, .machine = "laptop", .replicas = std::nullopt},
       "holds no user JWT and seed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const auto scope = laptop_.in();
      ASSERT_TRUE(relay_setup(c.settings));
    }
    const std::size_t failures_before = count_of(server.log(), "authentication error");
    test::VeskChild relay = laptop_.relay(io(c.what));
    EXPECT_TRUE(eventually([&] { return state() == RelayState::CredentialsRefused; })) << relay.errors();
    {
      const auto scope = laptop_.in();
      const std::vector<CheckEntry> entries = check_relay();
      ASSERT_FALSE(entries.empty());
      EXPECT_EQ(entries[0].status, CheckStatus::Fail) << entries[0].detail;
      EXPECT_NE(entries[0].detail.find("credentials refused"), std::string::npos) << entries[0].detail;
      EXPECT_NE(entries[0].detail.find(c.reason), std::string::npos) << entries[0].detail;
    }
    // The client tries again and again (with a wrong password the server
    // says so each time); the relay says it once.
    if (c.settings.user) {
      EXPECT_TRUE(eventually([&] { return count_of(server.log(), "authentication error") >= failures_before + 3; }));
    }
    EXPECT_TRUE(stop(relay)) << relay.errors();
    EXPECT_EQ(count_of(relay.errors(), "refuses this machine's credentials"), 1u) << relay.errors();
    EXPECT_NE(relay.errors().find(c.reason), std::string::npos) << relay.errors();
    EXPECT_EQ(state(), RelayState::Stopped);
  }
  // Put right, the password is taken at the next try.
  {
    const auto scope = laptop_.in();
    ASSERT_TRUE(relay_setup(cases[0].settings));
  }
  test::VeskChild relay = laptop_.relay(io("put right"));
  EXPECT_TRUE(eventually([&] { return state() == RelayState::CredentialsRefused; })) << relay.errors();
  test::write_file(wrong, "right\n");
  EXPECT_EQ(relay.readiness().value("machine", ""), "laptop") << relay.errors();
  EXPECT_TRUE(eventually([&] { return relay.errors().find("connected to the engine again") != std::string::npos; }));
  EXPECT_TRUE(eventually([&] { return state() == RelayState::Connected; }));
}

TEST_F(RelayTroubles, AnEngineThatComesAndGoesIsSaidAtEachChangeAndTheRelayStopsWhileItIsGone) {
  auto server = std::make_unique<test::NatsServer>(home() / "engine");
  laptop_.set_up(server->url());
  server->stop();
  test::VeskChild relay = laptop_.relay(io("relay"));
  EXPECT_TRUE(eventually([&] { return state() == RelayState::CannotConnect; })) << relay.errors();
  server->start();
  EXPECT_EQ(relay.readiness().value("machine", ""), "laptop") << relay.errors();
  EXPECT_TRUE(eventually([&] { return state() == RelayState::Connected; })) << relay.errors();
  // A second relay for the home is refused, and leaves the first's status as it was.
  test::VeskChild second = laptop_.relay(io("second"));
  EXPECT_EQ(second.process.wait_for(std::chrono::seconds(30)), 1);
  EXPECT_NE(second.errors().find("a relay runs for this home already (pid " + std::to_string(relay.process.pid()) + ")"),
            std::string::npos)
      << second.errors();
  EXPECT_EQ(state(), RelayState::Connected);
  EXPECT_TRUE(eventually([&] { return relay.errors().find("connected to the engine again") != std::string::npos; }));
  {
    const auto scope = laptop_.in();
    const std::vector<CheckEntry> entries = check_relay();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].status, CheckStatus::Pass) << entries[0].detail;
    EXPECT_NE(entries[0].detail.find("connected since"), std::string::npos) << entries[0].detail;
  }
  server->kill();
  EXPECT_TRUE(eventually([&] { return state() == RelayState::CannotConnect; })) << relay.errors();
  // Asked to stop with the engine gone, it ends in order.
  EXPECT_TRUE(stop(relay)) << relay.errors();
  EXPECT_EQ(state(), RelayState::Stopped);
  EXPECT_EQ(count_of(relay.errors(), "cannot connect to the engine"), 2u) << relay.errors();
  EXPECT_EQ(count_of(relay.errors(), "connected to the engine again"), 1u) << relay.errors();
  const auto scope = laptop_.in();
  const std::vector<CheckEntry> entries = check_relay();
  ASSERT_FALSE(entries.empty());
  EXPECT_NE(entries[0].detail.find("no relay running"), std::string::npos) << entries[0].detail;
}

}  // namespace
}  // namespace vesk
