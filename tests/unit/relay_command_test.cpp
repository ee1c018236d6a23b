// `vesk relay` hands over to vesk-relay beside it: without it (a build or an
// installation that lacks it), the relay and remote addresses say so.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/relay/relay_settings.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/relay_local/relay_program.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using RelayCommand = test::TempHome;

TEST_F(RelayCommand, WithoutTheEngineProgramBesideItTheRelayIsNotPartOfTheBuild) {
  RelaySettings settings;
  settings.url = "nats://127.0.0.1:1";
  settings.machine = "laptop";
  ASSERT_TRUE(save_relay_settings(settings));
  const fs::path alone = test::make_scratch_dir("vesk-alone") / fs::path(VESK_PROGRAM).filename();
  fs::copy_file(VESK_PROGRAM, alone);
  const std::string line = "vesk relay: " + std::string(kRelayNotBuilt) + "\n";
  const test::VeskRun relay = test::run_vesk_at(alone, {"relay"});
  EXPECT_EQ(relay.status, 1);
  EXPECT_EQ(relay.err, line);
  const test::VeskRun send = test::run_vesk_at(alone, {"send", "bob@box", "hi", "--from", "alice"});
  EXPECT_EQ(send.status, 1);
  EXPECT_NE(send.err.find(kRelayNotBuilt), std::string::npos) << send.err;
}

TEST_F(RelayCommand, NotSetUpIsSaidBeforeAnythingStarts) {
  if (!relay_built()) GTEST_SKIP() << kRelayNotBuilt;
  const test::VeskRun relay = test::run_vesk({"relay"});
  EXPECT_EQ(relay.status, 1);
  EXPECT_EQ(relay.err, "vesk relay: the relay is not set up here (see `vesk relay setup`)\n");
}

// Looking for the settings creates nothing: a home that is not there stays so.
TEST_F(RelayCommand, ASendThatCannotBeRelayedLeavesAMissingHomeUncreated) {
  if (!relay_built()) GTEST_SKIP() << kRelayNotBuilt;
  const fs::path absent = home() / "absent";
  const test::EnvScope env("ZANT_HOME", absent.string());
  const test::VeskRun send = test::run_vesk({"send", "bob@box", "hi", "--from", "alice"});
  EXPECT_EQ(send.status, 1);
  EXPECT_EQ(send.err, "vesk send: the relay is not set up here (see `vesk relay setup`)\n");
  EXPECT_FALSE(fs::exists(absent));
}

TEST_F(RelayCommand, PrintsTheMachinesPermissionsWithoutTouchingTheHome) {
  if (!relay_built()) GTEST_SKIP() << kRelayNotBuilt;
  const fs::path absent = home() / "absent";
  const test::EnvScope env("ZANT_HOME", absent.string());
  const test::VeskRun json = test::run_vesk({"relay", "setup", "--print-permissions", "--machine", "laptop", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto record = nlohmann::json::parse(json.out);
  EXPECT_EQ(record.value("machine", ""), "laptop");
  EXPECT_EQ(record["publish"].at(0), "vesk.msg.*.*.laptop");
  EXPECT_EQ(record["subscribe"], nlohmann::json::array({"_INBOX.laptop.>"}));
  const test::VeskRun text = test::run_vesk({"relay", "setup", "--print-permissions", "--machine", "laptop", "--text"});
  EXPECT_NE(text.out.find("user: \"laptop\""), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("nsc add user --account ACCOUNT --name 'laptop'"), std::string::npos) << text.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"relay", "setup", "--print-permissions", "--url", "nats://h:1"},
        std::vector<std::string>{"relay", "--print-permissions"},
        std::vector<std::string>{"relay", "setup", "--print-permissions", "--machine", "box.lan"}}) {
    EXPECT_EQ(test::run_vesk(args).status, 2) << args.back();
  }
  EXPECT_FALSE(fs::exists(absent));
}

// A setup that is given wrong is a usage error (2); a settings file that
// cannot be read is no fault of the command line (1), and is left as it is.
TEST_F(RelayCommand, SetupTellsAWrongRequestFromAnUnreadableSettingsFile) {
  if (!relay_built()) GTEST_SKIP() << kRelayNotBuilt;
  const test::EnvScope env("ZANT_HOME", home().string());
  const test::VeskRun wrong = test::run_vesk({"relay", "setup", "--url", "http://127.0.0.1:4222"});
  EXPECT_EQ(wrong.status, 2) << wrong.err;
  EXPECT_EQ(wrong.err, "vesk relay: 'http://127.0.0.1:4222' is not a nats:// or tls:// URL\n");
  const fs::path settings = home() / "settings.json";
  test::write_file(settings, "{not json");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"relay", "setup", "--url", "nats://127.0.0.1:4222"},
                                               std::vector<std::string>{"relay", "setup", "--print-permissions"}}) {
    const test::VeskRun broken = test::run_vesk(args);
    EXPECT_EQ(broken.status, 1) << broken.err;
    EXPECT_NE(broken.err.find("settings.json"), std::string::npos) << broken.err;
  }
  EXPECT_EQ(test::read_file(settings).value_or(""), "{not json");
}

}  // namespace
}  // namespace vesk
