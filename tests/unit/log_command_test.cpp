// The `vesk log` command, run as the program itself.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/spool/spool.hpp"
#include "common/spool/spool_reader.hpp"
#include "common/veskery/home.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/log_lines.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/spool_rows.hpp"
#include "helpers/temp_home.hpp"
#include "helpers/vesk_child.hpp"
#include "helpers/web_stop.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using LogCommand = test::TempHome;
using test::run_vesk;
using test::bodies_in;
using test::lines_in;
using test::VeskRun;

// Messages in three spools, flat and nested, stored out of time order:
// bob holds b1 (4 days ago, delivered) and b2 (1 h); alpha a1 (3 h) and a2
// (10 min, with an escape sequence); alpha's nested alpha-psyche n1 (2 h).
class LogFixture : public LogCommand {
 protected:
  // Opening the three spools creates them, so every test in this fixture starts from five messages
  // in perches that nothing hosts.
  void SetUp() override {
    LogCommand::SetUp();
    // One clock reading dates all the rows, so expected times can be computed from it exactly. The
    // program reads its own clock a little later, which is why the relative limits below stay well
    // clear of the rows' ages.
    now_ = now_unix_seconds().value();
    auto bob = open_spool(resolve_perch_dir("bob")).value();
    auto alpha = open_spool(resolve_perch_dir("alpha")).value();
    auto psyche = open_spool(resolve_perch_dir("alpha-psyche")).value();
    // a2 goes in before the older a1, so within alpha the ids run against time. A reader that
    // sorted by id would print a2 first and fail the merge test.
    test::insert_row(alpha, "a2 \x1b[31mred", now_ - 600, 0, 0, "carol");
    test::insert_row(bob, "b1", now_ - 4 * 86400, 0, 1, "alpha");
    test::insert_row(psyche, "n1", now_ - 7200, 0, 0, "bob");
    test::insert_row(alpha, "a1", now_ - 3 * 3600, 0, 0, "bob");
    test::insert_row(bob, "b2", now_ - 3600, 0, 0, "carol");
  }
  std::int64_t now_ = 0;
};

TEST_F(LogFixture, MergesEverySpoolOldestFirstAndFilters) {
  const VeskRun all = run_vesk({"log"});
  ASSERT_EQ(all.status, 0) << all.err;
  const auto lines = lines_in(all.out);
  EXPECT_EQ(bodies_in(lines), (std::vector<std::string>{"b1", "a1", "n1", "b2", "a2 \x1b[31mred"}));
  ASSERT_EQ(lines.size(), 5u);
  // The whole line is compared as text, which pins the order of the keys and the lack of spaces as
  // well as the values. b1 was the first row stored in bob's spool, hence id 1.
  EXPECT_EQ(lines[0], R"({"perch":"bob","id":1,"from":"alpha","body":"b1","created_at":)" +
                          std::to_string(now_ - 4 * 86400) + R"(,"delivered":true})");
  EXPECT_EQ(nlohmann::json::parse(lines[2])["perch"], "alpha-psyche");

  // This is exactly n1's created_at, so the case that uses it shows that --since includes a
  // message stored at the limit itself.
  const std::string two_hours_ago = to_rfc3339(std::chrono::system_clock::from_time_t(now_ - 7200));
  // --limit keeps the newest matches but still prints them oldest first, and it counts after the
  // filters: the two newest messages are b2 and a2, both from carol, so limiting before --with bob
  // would leave nothing. --with looks at the sender and not the perch, or b2, which lies in bob,
  // would push a1 out. Naming alpha leaves out its nested perch.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> bodies;
  } cases[] = {
      {{"alpha"}, {"a1", "a2 \x1b[31mred"}},
      {{"alpha-psyche"}, {"n1"}},
      {{"--with", "carol"}, {"b2", "a2 \x1b[31mred"}},
      {{"--since", "150m"}, {"n1", "b2", "a2 \x1b[31mred"}},
      {{"--since", two_hours_ago, "--until", "30m"}, {"n1", "b2"}},
      {{"--until", "2d"}, {"b1"}},
      {{"--limit", "2"}, {"b2", "a2 \x1b[31mred"}},
      {{"--limit", "2", "--with", "bob"}, {"a1", "n1"}},
      {{"bob", "--with", "nobody"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"log"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const VeskRun run = run_vesk(args);
    EXPECT_EQ(run.status, 0) << c.args[0] << ": " << run.err;
    EXPECT_EQ(bodies_in(lines_in(run.out)), c.bodies) << c.args[0];
  }

  // The limit leaves only a2. In the text form its escape byte appears as the four characters
  // \x1b, so the message cannot colour the terminal.
  const VeskRun text = run_vesk({"log", "--text", "--limit", "1"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(text.out.starts_with("TIME ")) << text.out;
  EXPECT_NE(text.out.find("  alpha  carol  pending  a2 \\x1b[31mred\n"), std::string::npos) << text.out;
  EXPECT_EQ(run_vesk({"log", "--text", "--with", "nobody"}).out, "no messages\n");
}

// Bad values are usage errors, an unknown perch fails; neither reads or
// creates anything, and a perch without a spool is read as empty without one.
TEST_F(LogFixture, OnlyReads) {
  const fs::path quiet = resolve_perch_dir("quiet");
  fs::create_directories(quiet);
  ASSERT_TRUE(enqueue(resolve_perch_dir("dana"), "erin", "kept pending"));  // a WAL spool left closed
  // Taken once the setup is complete, so a file that reading adds, such as the side files SQLite
  // keeps for a WAL database, shows up in the comparison below.
  const auto before = test::snapshot(home());

  // Status 2 is for arguments that cannot be read, including names that cannot be a perch; status
  // 1 is for a well-formed name with no perch behind it.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"log", "--limit", "0"}, 2},
      {{"log", "--limit", "many"}, 2},
      {{"log", "--since", "yesterday"}, 2},
      {{"log", "--until", "5w"}, 2},
      {{"log", "--since", "2026-13-01T00:00:00Z"}, 2},
      {{"log", "--since", "h"}, 2},
      {{"log", ".."}, 2},
      {{"log", "a/b"}, 2},
      {{"log", "nobody"}, 1},
      {{"log", "quiet"}, 0},
      {{"log", "dana", "--text"}, 0},
      {{"log", "--with", "erin"}, 0},
      {{"log"}, 0},
  };
  for (const auto& c : cases) {
    const VeskRun run = run_vesk(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
    // A successful run may rightly print nothing, as for quiet, so only the failing ones are held
    // to empty output.
    if (c.status != 0) {
      EXPECT_TRUE(run.out.empty()) << run.out;
    }
  }
  EXPECT_EQ(run_vesk({"log", "quiet"}).out, "");
  EXPECT_EQ(run_vesk({"log", "nobody"}).err, "vesk log: no perch nobody\n");
  // Compared before pending_count opens dana's spool, so nothing that call does to the files can
  // reach the comparison.
  EXPECT_EQ(test::snapshot(home()), before);
  EXPECT_EQ(pending_count(resolve_perch_dir("dana")).value(), 1);

  const fs::path fresh = home() / "fresh-home";
  const test::EnvScope env("ZANT_HOME", fresh.string());
  EXPECT_EQ(run_vesk({"log"}).status, 0);
  EXPECT_FALSE(fs::exists(fresh));
}

// Messages stored within one second come in the order they arrived, not by
// perch: read from the spools and through the search index alike.
TEST_F(LogCommand, MessagesOfOneSecondComeInTheOrderTheyArrived) {
  const std::vector<std::string> perches = {"zed", "amy", "mo"};
  for (const std::string& perch : perches) fs::create_directories(resolve_perch_dir(perch));
  std::vector<std::string> sent;
  for (int i = 1; i <= 6; ++i) {
    sent.push_back("note " + std::to_string(i));
    ASSERT_EQ(run_vesk({"send", perches[i % 3], sent.back(), "--from", perches[(i + 1) % 3]}).status, 0);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"log"}, {"log", "--search", "note"}, {"log", "--limit", "4"}}) {
    const VeskRun run = run_vesk(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> expected(sent.end() - (args.size() == 3 && args[1] == "--limit" ? 4 : 6), sent.end());
    EXPECT_EQ(bodies_in(lines_in(run.out)), expected) << args.back();
  }
}

// A real follower sees what lands, in a perch that existed and in one made
// after it started, once each, and leaves it all pending.
TEST_F(LogFixture, FollowPrintsWhatLandsOnce) {
  auto follower = test::VeskChild::start(home() / "log-io", {"log", "--follow", "--limit", "1"});
  ASSERT_EQ(bodies_in(follower.lines(1)), std::vector<std::string>{"a2 \x1b[31mred"}) << follower.errors();
  ASSERT_TRUE(enqueue(resolve_perch_dir("bob"), "alpha", "late one"));
  ASSERT_TRUE(enqueue(resolve_perch_dir("zoe"), "bob", "new perch"));
  ASSERT_TRUE(enqueue(resolve_perch_dir("alpha-psyche"), "bob", "nested"));
  const auto lines = follower.lines(4);
  ASSERT_EQ(lines.size(), 4u) << follower.errors();
  std::vector<std::string> landed = bodies_in({lines.begin() + 1, lines.end()});
  std::ranges::sort(landed);
  EXPECT_EQ(landed, (std::vector<std::string>{"late one", "nested", "new perch"}));
  // A last message, stored after the others were printed: it comes after
  // any that came twice.
  ASSERT_TRUE(enqueue(resolve_perch_dir("bob"), "alpha", "the last"));
  const auto all = follower.lines(5);
  ASSERT_EQ(all.size(), 5u) << follower.errors();
  EXPECT_EQ(bodies_in({all.back()}), std::vector<std::string>{"the last"});
  // A stop request ends the wait for the next change at once, in order.
  test::stop(follower);
  EXPECT_EQ(test::lines_of(follower.out).size(), 5u);
  EXPECT_EQ(pending_count(resolve_perch_dir("zoe")).value(), 1);
  EXPECT_EQ(pending_count(resolve_perch_dir("bob")).value(), 3);
}

// A spool that cannot be read is told of once, and the others are followed.
TEST_F(LogFixture, FollowGoesOnPastASpoolItCannotRead) {
  auto follower = test::VeskChild::start(home() / "log-io", {"log", "--with", "zed", "--follow"});
  test::write_file(resolve_perch_dir("junk") / "spool.db", std::string(4096, 'j'));
  ASSERT_TRUE(enqueue(resolve_perch_dir("bob"), "zed", "still followed"));
  const auto lines = follower.lines(1);
  ASSERT_EQ(bodies_in(lines), std::vector<std::string>{"still followed"}) << follower.errors();
  ASSERT_TRUE(enqueue(resolve_perch_dir("bob"), "zed", "and again"));
  ASSERT_EQ(follower.lines(2).size(), 2u) << follower.errors();
  test::stop(follower);
  const std::string errors = follower.errors();
  EXPECT_NE(errors.find("cannot read the spool of junk"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("cannot read the spool of junk"), errors.rfind("cannot read the spool of junk")) << errors;
}

// A perch removed and made again starts a new spool, its ids from 1 again:
// the follower reads it from its start, missing none of it.
TEST_F(LogFixture, FollowReadsAPerchMadeAgainFromItsStart) {
  const fs::path zoe = resolve_perch_dir("zoe");
  for (const char* body : {"first 1", "first 2", "first 3"}) ASSERT_TRUE(enqueue(zoe, "zed", body));
  auto follower = test::VeskChild::start(home() / "log-io", {"log", "--with", "zed", "--follow"});
  ASSERT_EQ(follower.lines(3).size(), 3u) << follower.errors();
  fs::remove_all(zoe);
  for (const char* body : {"second 1", "second 2"}) ASSERT_TRUE(enqueue(zoe, "zed", body));
  const auto lines = follower.lines(5);
  ASSERT_EQ(lines.size(), 5u) << follower.errors();
  EXPECT_EQ(bodies_in({lines.begin() + 3, lines.end()}), (std::vector<std::string>{"second 1", "second 2"}));
  test::stop(follower);
}

}  // namespace
}  // namespace vesk
