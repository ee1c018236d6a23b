// `vesk log --search`, run as the program itself: full-text search over every
// spool through the search index, which follows the spools as they change.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/spool/spool.hpp"
#include "common/spool/spool_reader.hpp"
#include "common/sqlite/sqlite.hpp"
#include "helpers/log_lines.hpp"
#include "platform/child_process.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/spool_rows.hpp"
#include "helpers/temp_home.hpp"
#include "helpers/vesk_child.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::run_vesk;
using test::VeskRun;

std::vector<std::string> bodies_of(const std::string& out) { return test::bodies_in(test::lines_in(out)); }

// Makes every spool look last written an hour ago: the index then trusts its stamps.
void settle_spools(const fs::path& home) {
  for (const auto& entry : fs::recursive_directory_iterator(home / "veskery")) {
    if (entry.path().filename().string().starts_with("spool.db")) {
      fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - std::chrono::hours(1));
    }
  }
}

std::vector<std::string> found(const std::vector<std::string>& search_args) {
  std::vector<std::string> args{"log", "--search"};
  args.insert(args.end(), search_args.begin(), search_args.end());
  const VeskRun run = run_vesk(args);
  EXPECT_EQ(run.status, 0) << search_args[0] << ": " << run.err;
  return bodies_of(run.out);
}

// bob: "deploy the build" (3 h ago, delivered), "lunch at noon" (2 h);
// alpha: "Build failed again" (1 h, from carol), "rebuild later" (50 min);
// alpha's nested alpha-psyche: "the build is green" (30 min, from bob).
class LogSearch : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    now_ = now_unix_seconds().value();
    auto bob = open_spool(resolve_perch_dir("bob")).value();
    auto alpha = open_spool(resolve_perch_dir("alpha")).value();
    auto psyche = open_spool(resolve_perch_dir("alpha-psyche")).value();
    test::insert_row(bob, "deploy the build", now_ - 3 * 3600, 0, 1, "alpha");
    test::insert_row(alpha, "Build failed again", now_ - 3600, 0, 0, "carol");
    test::insert_row(bob, "lunch at noon", now_ - 2 * 3600, 0, 0, "carol");
    test::insert_row(psyche, "the build is green", now_ - 1800, 0, 0, "bob");
    test::insert_row(alpha, "rebuild later", now_ - 3000, 0, 0, "bob");
  }
  std::int64_t now_ = 0;
};

TEST_F(LogSearch, FindsWordsInEverySpoolInOrderOfTimeWithTheLogsFilters) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> bodies;
  } cases[] = {
      {{"build"}, {"deploy the build", "Build failed again", "the build is green"}},
      {{"BUILD"}, {"deploy the build", "Build failed again", "the build is green"}},
      {{"\"the build\""}, {"deploy the build", "the build is green"}},
      {{"build NOT failed"}, {"deploy the build", "the build is green"}},
      {{"reb*"}, {"rebuild later"}},
      {{"lunch OR green"}, {"lunch at noon", "the build is green"}},
      {{"zebra"}, {}},
      {{"build", "alpha"}, {"Build failed again"}},
      {{"build", "--with", "bob"}, {"the build is green"}},
      {{"build", "--since", "90m"}, {"Build failed again", "the build is green"}},
      {{"build", "--until", "2h"}, {"deploy the build"}},
      {{"build", "--limit", "2"}, {"Build failed again", "the build is green"}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.args), c.bodies) << c.args[0] << " " << c.args.size();

  // The record is the log's own; the text marks what matched.
  const VeskRun json = run_vesk({"log", "--search", "green"});
  EXPECT_EQ(json.out, R"({"perch":"alpha-psyche","id":1,"from":"bob","body":"the build is green","created_at":)" +
                          std::to_string(now_ - 1800) + R"(,"delivered":false})" + "\n");
  const VeskRun text = run_vesk({"log", "--text", "--search", "build", "--limit", "1"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  bob   pending  the \u00abbuild\u00bb is green\n"), std::string::npos) << text.out;
}

#ifndef _WIN32
// On a terminal the matches are in reverse video, written as such, while a
// body's own control characters stay escaped.
TEST_F(LogSearch, ATerminalShowsMatchesInReverseVideo) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script program to give vesk a terminal";
  auto carol = open_spool(resolve_perch_dir("carol")).value();
  test::insert_row(carol, "green \x1b[31mred\x1b[0m", now_ - 60, 0, 0, "bob");
  const std::string command = std::string(VESK_PROGRAM) + " --text log --search green";
  const auto run = run_child({.program = "/usr/bin/script", .args = {"-qec", command, "/dev/null"}, .input = std::nullopt});
  ASSERT_TRUE(run.has_value());
  EXPECT_NE(run->out.find("the build is \x1b[7mgreen\x1b[27m"), std::string::npos) << run->out;
  EXPECT_NE(run->out.find("\x1b[7mgreen\x1b[27m \\x1b[31mred"), std::string::npos) << run->out;
  EXPECT_EQ(run->out.find("\\x1b[7m"), std::string::npos) << run->out;
}
#endif

// Text written without spaces between words, and emoji, are found as they
// stand, short ones included, and marked; the word search is as it was.
TEST_F(LogSearch, FindsCjkAndEmojiAsTheyStand) {
  auto carol = open_spool(resolve_perch_dir("carol")).value();
  test::insert_row(carol, "\u65e5\u672c\u8a9e\u306e\u30c6\u30b9\u30c8", now_ - 40, 0, 0, "bob");  // 日本語のテスト
  test::insert_row(carol, "\u65e5\u672c", now_ - 30, 0, 0, "bob");                                  // 日本
  test::insert_row(carol, "\u6771\u4eac\u30bf\u30ef\u30fc", now_ - 20, 0, 0, "bob");              // 東京タワー
  test::insert_row(carol, "Deploy \U0001F680 done", now_ - 10, 0, 0, "bob");
  const struct {
    std::string words;
    std::vector<std::string> bodies;
  } cases[] = {
      {"\u65e5\u672c", {"\u65e5\u672c\u8a9e\u306e\u30c6\u30b9\u30c8", "\u65e5\u672c"}},
      {"\u30bf\u30ef\u30fc", {"\u6771\u4eac\u30bf\u30ef\u30fc"}},
      {"\U0001F680", {"Deploy \U0001F680 done"}},
      {"deploy \U0001F680", {"Deploy \U0001F680 done"}},
      {"lunch \U0001F680", {}},
      {"\u4eac\u90fd", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found({c.words}), c.bodies) << c.words;
  EXPECT_EQ(found({"lunch"}), std::vector<std::string>{"lunch at noon"});
  const VeskRun text = run_vesk({"log", "--text", "--search", "deploy \U0001F680"});
  EXPECT_NE(text.out.find("\u00abDeploy\u00bb \u00ab\U0001F680\u00bb done"), std::string::npos) << text.out;
}

// What FTS5 cannot read is a usage error; nothing is printed.
TEST_F(LogSearch, RefusesWhatIsNotAQuery) {
  for (const char* words : {"\"open", "build AND", "nosuch:column", "", "   "}) {
    const VeskRun run = run_vesk({"log", "--search", words});
    EXPECT_EQ(run.status, 2) << words << ": " << run.err;
    EXPECT_EQ(run.out, "") << words;
    EXPECT_TRUE(run.err.starts_with("vesk log: ")) << run.err;
  }
}

// Each search sees what the spools hold now: new rows (even one stored in the
// same instant as the search before), taken ones, rows retention removed, and
// a perch that is gone. Nothing in a perch is created or changed.
TEST_F(LogSearch, FollowsTheSpoolsAndOnlyReadsThem) {
  const fs::path quiet = resolve_perch_dir("quiet");
  fs::create_directories(quiet);
  const auto perches_before = test::snapshot(home() / "veskery");
  EXPECT_EQ(found({"build"}).size(), 3u);
  EXPECT_EQ(test::snapshot(home() / "veskery"), perches_before);
  EXPECT_FALSE(fs::exists(quiet / "spool.db"));

  // Spools last written long ago are passed over by their stamps, until they change.
  settle_spools(home());
  EXPECT_EQ(found({"build"}).size(), 3u);
  ASSERT_TRUE(enqueue(resolve_perch_dir("alpha"), "dana", "one more build"));
  EXPECT_EQ(found({"build"}).back(), "one more build");
  auto alpha = open_spool(resolve_perch_dir("alpha")).value();
  ASSERT_TRUE(alpha.exec("DELETE FROM messages WHERE body = 'one more build'"));

  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(enqueue(resolve_perch_dir("bob"), "dana", "quick build " + std::to_string(i)));
    EXPECT_EQ(found({"quick"}).size(), static_cast<std::size_t>(i + 1));
  }
  ASSERT_EQ(take_pending(resolve_perch_dir("bob")).value().messages.size(), 4u);
  auto bob = open_spool(resolve_perch_dir("bob")).value();
  ASSERT_TRUE(bob.exec("DELETE FROM messages WHERE body = 'deploy the build'"));
  fs::remove_all(resolve_perch_dir("alpha-psyche"));
  const VeskRun run = run_vesk({"log", "--search", "build"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = test::lines_in(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(bodies_of(run.out),
            (std::vector<std::string>{"Build failed again", "quick build 0", "quick build 1", "quick build 2"}));
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].ends_with(R"("delivered":true})")) << lines[i];
}

// An index of another layout (an older program's) is emptied and filled
// again: its stamps would pass over spools whose copies lack what this
// layout keeps.
TEST_F(LogSearch, RemakesAnIndexOfAnotherLayout) {
  settle_spools(home());
  EXPECT_EQ(found({"build"}).size(), 3u);
  {
    auto index = sqlite::Connection::open_existing(home() / "search" / "index.db").value();
    ASSERT_TRUE(index.exec("DELETE FROM messages; PRAGMA user_version = 1"));
  }
  EXPECT_EQ(found({"build"}).size(), 3u);
}

// An index that is no database at all (a crash, a stray file) is made again.
TEST_F(LogSearch, RemakesAnIndexThatIsNoDatabase) {
  settle_spools(home());
  EXPECT_EQ(found({"build"}).size(), 3u);
  const fs::path index = home() / "search" / "index.db";
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(fs::path(index.string() + suffix));
  test::write_file(index, std::string(4096, 'j'));
  EXPECT_EQ(found({"build"}).size(), 3u);
}

// A search that follows prints each new match once, and nothing else.
TEST_F(LogSearch, FollowPrintsNewMatchesOnce) {
  auto follower = test::VeskChild::start(home() / "log-io", {"log", "--follow", "--search", "green OR blue"});
  ASSERT_EQ(test::bodies_in(follower.lines(1)), std::vector<std::string>{"the build is green"}) << follower.errors();
  ASSERT_TRUE(enqueue(resolve_perch_dir("bob"), "alpha", "not this one"));
  ASSERT_TRUE(enqueue(resolve_perch_dir("zoe"), "bob", "blue sky"));
  const auto lines = follower.lines(2);
  ASSERT_EQ(lines.size(), 2u) << follower.errors();
  EXPECT_EQ(test::bodies_in({lines[1]}), std::vector<std::string>{"blue sky"});
  // A last match, stored after the others were printed: it comes after any
  // that came twice.
  ASSERT_TRUE(enqueue(resolve_perch_dir("bob"), "alpha", "green at last"));
  const auto all = follower.lines(3);
  ASSERT_EQ(all.size(), 3u) << follower.errors();
  EXPECT_EQ(test::bodies_in({all.back()}), std::vector<std::string>{"green at last"});
  follower.process.end_if_running();
  EXPECT_EQ(test::lines_of(follower.out).size(), 3u);
}

}  // namespace
}  // namespace vesk
