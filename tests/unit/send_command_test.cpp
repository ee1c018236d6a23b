// The `vesk send` command, run as the program itself.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/perch_path/perch_path.hpp"
#include "common/veskery/perch.hpp"
#include "helpers/child.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/spool_rows.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::Message;
using test::spooled;

// Output as text with plain line feeds (a Windows program writes CR LF).
std::string lines(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

class SendCommand : public test::TempHome {
 protected:
  struct Run {
    int status = -1;
    std::string out, err;
  };

  // Starts `vesk args...` with its standard streams on files of its own.
  test::ChildProcess start(const std::vector<std::string>& args, const std::optional<std::string>& input,
                           int n) {
    const fs::path io = home() / "io" / std::to_string(n);
    fs::create_directories(io);
    test::StandardFiles files{.input = std::nullopt, .output = io / "out", .error = io / "err"};
    if (input) {
      test::write_file(io / "in", *input);
      files.input = io / "in";
    }
    return test::ChildProcess::start(VESK_PROGRAM, args, files);
  }
  Run output_of(test::ChildProcess& child, int n) {
    Run run;
    run.status = child.wait();
    const fs::path io = home() / "io" / std::to_string(n);
    run.out = lines(test::read_file(io / "out").value_or("(none)"));
    run.err = lines(test::read_file(io / "err").value_or("(none)"));
    return run;
  }
  Run vesk(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt) {
    const int n = runs_++;
    test::ChildProcess child = start(args, input, n);
    return output_of(child, n);
  }

  int runs_ = 0;
};

TEST_F(SendCommand, PrintsTheOutcomeAsJsonOrAsText) {
  fs::create_directories(resolve_perch_dir("alpha"));
  test::write_file(ready_path(resolve_perch_dir("live")), "");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"send", "alpha", "hello"}, R"({"target":"alpha","status":"queued","queued":true})"},
      {{"send", "live", "hello"}, R"({"target":"live","status":"sent","queued":false})"},
      {{"--text", "send", "alpha", "hello"}, "queued for alpha"},
      {{"send", "alpha", "hello", "--text"}, "queued for alpha"},
      {{"send", "live", "hello", "--text"}, "sent to live"},
      {{"send", "alpha", "--", "--text"}, R"({"target":"alpha","status":"queued","queued":true})"},
  };
  for (const auto& c : cases) {
    const Run run = vesk(c.args);
    EXPECT_EQ(run.status, 0) << c.args[1] << ' ' << c.args[2];
    EXPECT_EQ(run.out, c.out + "\n") << c.args[1] << ' ' << c.args[2];
    EXPECT_EQ(run.err, "") << c.args[1] << ' ' << c.args[2];
  }
  const auto messages = spooled(resolve_perch_dir("alpha"));
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages.back(), (Message{"", "--text"}));  // after "--" even an option's name is the body
}

// The sender is only ever what --from says, whatever the environment holds;
// the body arrives byte for byte, from the command line or standard input.
TEST_F(SendCommand, SenderAndBodyArriveUnchanged) {
  const test::EnvScope env({{"VESK", "someone-psyche"}, {"LIVE", "live"}});
  const fs::path dir = resolve_perch_dir("alpha");
  fs::create_directories(dir);
  const std::string arguments_body = "gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xE2\x98\x83";
  static constexpr char kRaw[] = "first\r\nsecond\0\xFF\x1A last";  // a NUL, a byte that is not UTF-8, a Ctrl-Z
  const std::string raw(kRaw, sizeof kRaw - 1);
  const Run plain = vesk({"send", "alpha", arguments_body});
  const Run piped = vesk({"send", "alpha", "-", "--from", "bravo"}, "\r\n\t" + raw + " \r\n");
  const Run empty = vesk({"send", "alpha", "-"}, "");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(empty.out, R"({"target":"alpha","status":"empty_message","queued":false})" "\n");
  EXPECT_EQ(spooled(dir), std::vector<Message>({{"", arguments_body}, {"bravo", raw}}));
}

TEST_F(SendCommand, UsageErrorsAndStoreFailures) {
  fs::create_directories(resolve_perch_dir("alpha"));
  fs::create_directories(resolve_perch_dir("broken") / "spool.db");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{"send", "alpha"}, 2, "body is required"},
      {{"send", "alpha", "x", "--from", "a\nb"}, 2, "line break"},
      {{"send", "alpha", "x", "--bogus"}, 2, "'--bogus'"},
      {{"send", "broken", "x"}, 1, "cannot store the message for broken"},
  };
  for (const auto& c : cases) {
    const Run run = vesk(c.args);
    EXPECT_EQ(run.status, c.status) << c.err;
    EXPECT_EQ(run.out, "") << c.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  EXPECT_TRUE(spooled(resolve_perch_dir("alpha")).empty());
  EXPECT_FALSE(fs::exists(resolve_perch_dir("broken") / ".has-messages"));
}

// Several programs that send to one perch at once, the first time its spool
// is opened: every message is stored once and every program says so.
TEST_F(SendCommand, ConcurrentProgramsStoreEveryMessageOnce) {
  constexpr int kSenders = 6;
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    const std::string id = "perch-" + std::to_string(round);
    fs::create_directories(resolve_perch_dir(id));
    std::vector<test::ChildProcess> senders;
    std::vector<int> ns;
    for (int i = 0; i < kSenders; ++i) {
      ns.push_back(runs_++);
      senders.push_back(start({"send", id, "message " + std::to_string(i)}, std::nullopt, ns.back()));
    }
    for (int i = 0; i < kSenders; ++i) {
      const Run run = output_of(senders[i], ns[i]);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, R"({"target":")" + id + R"(","status":"queued","queued":true})" "\n");
    }
    std::map<std::string, int> seen;
    for (const Message& m : spooled(resolve_perch_dir(id))) ++seen[m.body];
    for (int i = 0; i < kSenders; ++i) EXPECT_EQ(seen["message " + std::to_string(i)], 1) << "round " << round;
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSenders)) << "round " << round;
  }
}

}  // namespace
}  // namespace vesk
