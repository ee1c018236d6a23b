#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/spool/spool.hpp"
#include "common/veskery/home.hpp"
#include "helpers/child.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/list/list.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using ListCommand = test::TempHome;

constexpr std::nullopt_t kNoInfo = std::nullopt;
constexpr bool kNotReady = false;

// A perch directory with info.json in `state` (none for kNoInfo), and `ready`
// unless kNotReady. `pid` and `parent_pid` are JSON values.
void make_perch(const fs::path& dir, std::optional<std::string_view> state, bool ready = true,
                std::string_view pid = test::text_pid, std::optional<std::string_view> parent_pid = std::nullopt) {
  test::write_perch(dir, state ? std::optional(test::perch_info(pid, *state, parent_pid)) : std::nullopt, ready);
}

std::vector<std::string> ids(const std::vector<PerchInfo>& perches) {
  std::vector<std::string> out;
  for (const PerchInfo& p : perches) out.push_back(p.id);
  return out;
}

TEST_F(ListCommand, AnEmptyVeskeryDirectoryGivesTwoEmptyLists) {
  const ListOutcome outcome = list(false, false, false);
  EXPECT_TRUE(outcome.online.empty());
  EXPECT_TRUE(outcome.offline.empty());
  EXPECT_TRUE(fs::is_directory(home() / "veskery"));
}

TEST_F(ListCommand, SortsByNameBytesWithAFlatPerchBeforeANestedOneOfTheSameId) {
  const fs::path v = veskery_dir();
  // Nested perches "a" under several parents, so that some parent is listed
  // before the flat "a" whatever order the file system lists them in.
  for (const char* parent : {"0", "1", "2"}) {
    make_perch(v / parent, "listener");
    make_perch(v / parent / "nested" / "a", "capsule");
  }
  make_perch(v / "a", "listener");
  // Upper case sorts before lower case, and a prefix first. (Names that
  // differ only in case cannot both exist on Windows.)
  for (const char* id : {"c", "B", "ab"}) make_perch(v / id, "listener");
  for (const char* id : {"y", "X", "w"}) make_perch(v / id, "listener", kNotReady);

  const ListOutcome outcome = list(false, false, false);
  EXPECT_EQ(ids(outcome.online), (std::vector<std::string>{"0", "1", "2", "B", "a", "a", "a", "a", "ab", "c"}));
  ASSERT_EQ(outcome.online.size(), 10u);
  EXPECT_EQ(outcome.online[4].state, "listener");  // the flat one first
  for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(outcome.online[i].state, "capsule");
  EXPECT_EQ(ids(outcome.offline), (std::vector<std::string>{"X", "w", "y"}));
}

TEST_F(ListCommand, FiltersByStateAndOnlineness) {
  const fs::path v = veskery_dir();
  make_perch(v / "capsule", "capsule");
  make_perch(v / "listener-off", "listener", kNotReady);
  make_perch(v / "live", "live");
  make_perch(v / "live-off", "live", kNotReady);
  make_perch(v / "no-info", kNoInfo);
  make_perch(v / "no-info-off", kNoInfo, kNotReady);
  make_perch(v / "psyche", "psyche");
  make_perch(v / "psyche-off", "psyche", kNotReady);
  for (const char* hidden : {"spine", "touch", "working"}) {
    make_perch(v / hidden, hidden);
    make_perch(v / (std::string(hidden) + "-off"), hidden, kNotReady);
  }

  const struct {
    bool online_only, live_only, include_psyches;
    std::vector<std::string> online, offline;
  } cases[] = {
      {false, false, false, {"capsule", "live", "no-info"}, {"listener-off", "live-off"}},
      {true, false, false, {"capsule", "live", "no-info"}, {}},
      {false, true, false, {"live"}, {"live-off"}},
      {false, false, true, {"capsule", "live", "no-info", "psyche"}, {"listener-off", "live-off", "psyche-off"}},
      {false, true, true, {"live"}, {"live-off"}},
      {true, true, true, {"live"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "online_only=" << c.online_only << " live_only=" << c.live_only
                                    << " include_psyches=" << c.include_psyches);
    const ListOutcome outcome = list(c.online_only, c.live_only, c.include_psyches);
    EXPECT_EQ(ids(outcome.online), c.online);
    EXPECT_EQ(ids(outcome.offline), c.offline);
    for (const PerchInfo& p : outcome.online) EXPECT_TRUE(p.online) << p.id;
    for (const PerchInfo& p : outcome.offline) EXPECT_FALSE(p.online) << p.id;
  }

  const ListOutcome outcome = list(false, false, false);
  const PerchInfo& live = outcome.online[1];
  EXPECT_EQ(live.state, "live");
  EXPECT_TRUE(live.is_live);
  const PerchInfo& no_info = outcome.online[2];
  EXPECT_EQ(no_info.state, "unknown");
  EXPECT_FALSE(no_info.is_live);
  EXPECT_EQ(outcome.offline[0].state, "listener");
  EXPECT_FALSE(outcome.offline[0].is_live);
}

TEST_F(ListCommand, OnlineNeedsReadyAndARunningPidOrParent) {
  test::ChildProcess agent = test::ChildProcess::sleeper();
  test::ChildProcess parent = test::ChildProcess::sleeper();
  const std::string running = std::to_string(agent.pid());
  const std::string running_parent = std::to_string(parent.pid());
  const std::string dead = std::to_string(test::dead_pid());
  const fs::path v = veskery_dir();
  make_perch(v / "p-running", "listener", true, running);
  make_perch(v / "p-parent-runs", "listener", true, dead, running_parent);
  make_perch(v / "p-text-pid", "listener", true, '"' + dead + '"');
  make_perch(v / "p-both-dead", "listener", true, dead, dead);
  make_perch(v / "p-no-parent", "listener", true, dead);
  make_perch(v / "p-not-ready", "listener", kNotReady, running);

  const ListOutcome outcome = list(false, false, false);
  EXPECT_EQ(ids(outcome.online), (std::vector<std::string>{"p-parent-runs", "p-running", "p-text-pid"}));
  EXPECT_EQ(ids(outcome.offline), (std::vector<std::string>{"p-both-dead", "p-no-parent", "p-not-ready"}));
}

TEST_F(ListCommand, CountsPendingMessagesInTheInferredDirectory) {
  const fs::path v = veskery_dir();
  make_perch(v / "alpha", "listener");
  ASSERT_TRUE(enqueue(v / "alpha", "s", "fresh").has_value());
  {
    auto db = open_spool(v / "alpha");
    ASSERT_TRUE(db.has_value());
    const std::int64_t now = now_unix_seconds().value();
    // (created_at, ttl_seconds, delivered): an hour-long TTL still running,
    // a run-out TTL and a delivered row; only the first counts.
    const std::int64_t rows[][3] = {{now - 60, 3600, 0}, {now - 100, 10, 0}, {now, 0, 1}};
    for (const auto& row : rows) {
      auto insert = db->prepare(
          "INSERT INTO messages (from_id, body, created_at, ttl_seconds, delivered) VALUES ('s', 'b', ?1, ?2, ?3)");
      ASSERT_TRUE(insert && insert->bind(1, row[0]) && insert->bind(2, row[1]) && insert->bind(3, row[2]));
      ASSERT_TRUE(insert->run().has_value());
    }
  }
  // A worker's id names its parent, so its nested spool is the one counted.
  make_perch(v / "alpha" / "nested" / "alpha-w1", "capsule");
  ASSERT_TRUE(enqueue(v / "alpha" / "nested" / "alpha-w1", "s", "one").has_value());
  // "bob" names no parent: the flat directory of that id is counted, and
  // opening its spool creates it.
  make_perch(v / "alpha" / "nested" / "bob", "capsule");
  ASSERT_TRUE(enqueue(v / "alpha" / "nested" / "bob", "s", "unseen").has_value());
  // The parent this id names ("..") would lead out of the veskery directory.
  make_perch(v / "alpha" / "nested" / "..-w1", kNoInfo);

  const std::set<std::string> before = test::names_under(home());
  const ListOutcome outcome = list(false, false, false);
  ASSERT_EQ(ids(outcome.online), (std::vector<std::string>{"..-w1", "alpha", "alpha-w1", "bob"}));
  EXPECT_EQ(outcome.online[0].pending, 0u);
  EXPECT_EQ(outcome.online[1].pending, 2u);
  EXPECT_EQ(outcome.online[2].pending, 1u);
  EXPECT_EQ(outcome.online[3].pending, 0u);

  std::set<std::string> created = test::names_under(home());
  std::erase_if(created, [&](const std::string& name) { return before.contains(name); });
  EXPECT_EQ(created, (std::set<std::string>{"veskery/bob", "veskery/bob/spool.db"}));
}

TEST_F(ListCommand, FromTheCommandLine) {
  const fs::path v = veskery_dir();
  make_perch(v / "alpha", "live");
  ASSERT_TRUE(enqueue(v / "alpha", "s", "waiting").has_value());
  make_perch(v / "beta-psyche", "psyche");
  make_perch(v / path_from_text("b\xC3\xA9ta"), "listener", kNotReady);

  const test::VeskRun json = test::run_vesk({"list"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out,
            R"({"online":[{"id":"alpha","pending":1,"state":"live","online":true,"is_live":true}],)"
            R"("offline":[{"id":"b)" "\xC3\xA9" R"(ta","pending":0,"state":"listener","online":false,"is_live":false}]})"
            "\n");
  EXPECT_EQ(test::run_vesk({"list", "--online", "--psyches"}).out,
            R"({"online":[{"id":"alpha","pending":1,"state":"live","online":true,"is_live":true},)"
            R"({"id":"beta-psyche","pending":0,"state":"psyche","online":true,"is_live":false}],"offline":[]})"
            "\n");
  EXPECT_EQ(test::run_vesk({"list", "--live"}).out,
            R"({"online":[{"id":"alpha","pending":1,"state":"live","online":true,"is_live":true}],"offline":[]})"
            "\n");

  const test::VeskRun text = test::run_vesk({"list", "--text"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out,
            "ID     STATE     PENDING  ONLINE  LIVE\n"
            "alpha  live      1        yes     yes\n"
            "b\xC3\xA9ta   listener  0        no      no\n");
}

}  // namespace
}  // namespace vesk
