/*
 * Covers where the tracked directories lie, which worktrees are found under them, and how the
 * summary of one agent is put together. agent_summary prefers the tracked record and, if that is
 * absent or invalid, reads the info.json of the agent's perch, taking the machine from
 * machine_name(). The tests write such files under the fixture's directories first and then ask
 * for the result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/text/text.hpp"
#include "common/git/machine_name.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/tracked_layout.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using TrackedLayout = test::TempHome;

TEST_F(TrackedLayout, PathsAndTheirDirectory) {
  const fs::path tracked = home() / "psyches" / "tracked";
  EXPECT_EQ(seed_dir(), tracked / "seed");
  EXPECT_EQ(tracked_agent_info_path("scout"), tracked / "agents" / "scout" / "info.json");
  EXPECT_TRUE(fs::is_directory(tracked));
  // Working out the paths above must not create seed or agents; only their parent exists
  // afterwards.
  EXPECT_FALSE(fs::exists(tracked / "seed"));
  EXPECT_FALSE(fs::exists(tracked / "agents"));
}

TEST_F(TrackedLayout, ListsWorktreesOfAgentsThenProjects) {
  EXPECT_TRUE(list_tracked_repos().empty());  // neither directory exists

  const fs::path tracked = tracked_dir();
  // The .git may be a file, as git leaves in a linked worktree, or a directory, as for scout
  // below; either marks a worktree. The project is written first, so the agents-first order
  // expected below cannot come from the order of creation.
  test::write_file(tracked / "projects" / "site" / ".git", "gitdir: somewhere\n");
  test::write_file(tracked / "agents" / "scout" / ".git" / "HEAD", "ref: refs/heads/a-scout\n");
  test::write_file(tracked / "agents" / "plain" / "notes.md", "no .git here\n");
  test::write_file(tracked / "projects" / "file", "a plain file\n");
  test::write_file(tracked / "projects" / "nested" / "deeper" / ".git", "too deep\n");
  test::write_file(tracked / "elsewhere" / ".git", "not under agents or projects\n");

  const std::vector<fs::path> expected = {tracked / "agents" / "scout", tracked / "projects" / "site"};
  EXPECT_EQ(list_tracked_repos(), expected);
}

class AgentSummaryTest : public test::TempHome {
 protected:
  void tracked_record(std::string_view id, const std::string& json) {
    test::write_file(tracked_agent_info_path(id), json);
  }
  // The id may hold slashes: owner/nested/kid makes a perch several levels down.
  void perch_record(std::string_view id, const std::string& json) {
    test::write_file(veskery_dir() / path_from_text(id) / "info.json", json);
  }
  // Gives machine_name() a known value, so that fallback summaries compare equal on any host.
  test::EnvScope machine_{"COMPUTERNAME", "this-box"};
};

TEST_F(AgentSummaryTest, FromTheTrackedRecord) {
  // Both records exist and the tracked one wins as a whole; nothing is merged in from the perch.
  // The unknown colour key does not make it invalid.
  tracked_record("scout", R"({"agent_id":"scout","last_started":"2024-05-01T08:30:00Z","last_machine_name":"vm",)"
                          R"("last_project_name":"site","colour":1})");
  perch_record("scout", R"({"started":"ignored","project_history":["ignored"]})");
  auto summary = agent_summary("scout");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->started, "2024-05-01T08:30:00Z");
  EXPECT_EQ(summary->machine, "vm");
  EXPECT_EQ(summary->project, "site");

  tracked_record("quiet", R"({"agent_id":"quiet","last_started":"t","last_machine_name":"vm"})");
  summary = agent_summary("quiet");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->project, std::nullopt);
}

// Without a valid tracked record the perch's info.json serves, read loosely.
TEST_F(AgentSummaryTest, FallsBackToThePerchRecord) {
  // Only the first project_history entry counts: a string is the project itself, an object gives
  // its name. With [3,"later"] there is no project, because nothing after an unusable first entry
  // is tried, and an empty name counts as none. A started of the wrong type, or a top level that
  // is no object, still yields a summary, with started empty.
  const struct {
    std::string perch;  // the perch's info.json
    std::string started;
    std::optional<std::string> project;
  } cases[] = {
      {R"({"started":"s1","project_history":["first","second"]})", "s1", "first"},
      {R"({"started":"s2","project_history":[{"name":"named","branch":"b"},"second"]})", "s2", "named"},
      {R"({"project_history":[{"branch":"b"}]})", "", std::nullopt},
      {R"({"started":7,"project_history":[""]})", "", std::nullopt},
      {R"({"started":"s","project_history":[3,"later"]})", "s", std::nullopt},
      {R"({"started":"s","project_history":"site"})", "s", std::nullopt},
      {R"({"started":"s","project_history":[]})", "s", std::nullopt},
      {R"(["not", "an", "object"])", "", std::nullopt},
      {R"("text")", "", std::nullopt},
  };
  // A tracked record that is not valid (no last_machine_name) counts as none.
  tracked_record("scout", R"({"agent_id":"scout","last_started":"t"})");
  for (const auto& c : cases) {
    perch_record("scout", c.perch);
    const auto summary = agent_summary("scout");
    ASSERT_TRUE(summary) << c.perch;
    EXPECT_EQ(summary->started, c.started) << c.perch;
    EXPECT_EQ(summary->machine, "this-box") << c.perch;
    EXPECT_EQ(summary->project, c.project) << c.perch;
  }
}

TEST_F(AgentSummaryTest, AbsentWithoutAReadableRecord) {
  EXPECT_EQ(agent_summary("nobody"), std::nullopt);

  // Text that is not exactly one JSON value gives no summary at all, unlike the loose cases above:
  // here it is cut short, empty, led by a byte order mark, or followed by a second value.
  for (const char* broken : {"{\"started\":", "", "\xEF\xBB\xBF{}", "{} {}"}) {
    perch_record("broken", broken);
    EXPECT_EQ(agent_summary("broken"), std::nullopt) << broken;
  }
  // Only the flat perch counts, not a nested one of the same id.
  perch_record("owner/nested/kid", R"({"started":"s"})");
  EXPECT_EQ(agent_summary("kid"), std::nullopt);

  // An id that is no single path component reads nothing outside its place.
  test::write_file(tracked_dir() / "info.json", R"({"agent_id":"x","last_started":"t","last_machine_name":"m"})");
  perch_record("x", R"({"started":"s"})");
  // If ids were joined unchecked, ".." would turn agents/../info.json into the valid record just
  // written, and "x/" would reach the perch of x, so both would wrongly find a summary.
  for (const char* id : {"", ".", "..", "agents/../x", "x/"}) EXPECT_EQ(agent_summary(id), std::nullopt) << id;
}

TEST(MachineName, FromComputernameElseTheHostName) {
  {
    test::EnvScope env("COMPUTERNAME", "  Box-7 ");
    EXPECT_EQ(machine_name(), "  Box-7 ");  // unchanged, not trimmed
  }
  test::EnvScope unset("COMPUTERNAME", std::nullopt);
  // The test cannot know the host's name, so it is read once with the variable unset and becomes
  // the expected value for the cases below.
  const std::string host = machine_name();
  EXPECT_NE(host, "unknown");  // every test machine has a host name
  EXPECT_FALSE(host.empty());
  // A host name comes without surrounding white space, whereas COMPUTERNAME is passed on with its
  // blanks.
  EXPECT_EQ(trim_unicode_whitespace(host), host);
  // An empty value, or one that is not text, is passed over.
  {
    test::EnvScope empty("COMPUTERNAME", "");
    EXPECT_EQ(machine_name(), host);
  }
  test::set_env_var_not_text("COMPUTERNAME");
  EXPECT_EQ(machine_name(), host);
}

}  // namespace
}  // namespace vesk
