/*
 * Runs the doctor's checks of the home layout, of two environment variables and of wrapper pid
 * files against real directories, real variables and real processes. An entry is compared as the
 * single line describe() makes of it, so its status, name and detail are pinned together. Both
 * fixtures are aliases of TempHome, and the pid tests fill the status directory under its home().
 * The layout table instead points ZANT_HOME at a scratch directory of its own for each row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text/text.hpp"
#include "helpers/child.hpp"
#include "helpers/check_entries.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/doctor/checks.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace vesk {
namespace {

using EnvironmentChecks = test::TempHome;

TEST_F(EnvironmentChecks, LayoutOfAFreshHomeMissesAllFivePathsAndCreatesNone) {
  EXPECT_EQ(test::describe(check_zant_layout()),
            "fail | zant layout | missing: veskery, psyches/tracked, pulses, status, logs_latest");
  // The check must only look: a directory made as a side effect would let the next run pass on a
  // home that was never set up.
  EXPECT_TRUE(fs::is_empty(home()));
}

TEST_F(EnvironmentChecks, LayoutListsWhatIsMissingInLayoutOrder) {
  const struct {
    const char* label;
    std::vector<const char*> dirs;
    std::vector<const char*> files;
    std::string detail;  // empty: pass
  } cases[] = {
      {"all present, one as a file", {"veskery", "psyches/tracked", "status", "logs_latest"}, {"pulses"}, ""},
      {"psyches without tracked",
       {"veskery", "psyches", "pulses", "status", "logs_latest"},
       {},
       "missing: psyches/tracked"},
      {"two of five", {"veskery", "status"}, {}, "missing: psyches/tracked, pulses, logs_latest"},
      {"only the last missing", {"veskery", "psyches/tracked", "pulses", "status"}, {}, "missing: logs_latest"},
  };
  for (const auto& c : cases) {
    // A root for each row keeps the directories of one row from satisfying the next.
    const fs::path root = test::make_scratch_dir("layout");
    test::EnvScope scope{{"ZANT_HOME", path_to_text_lossy(root)}};
    // Parents are created too, so "psyches/tracked" also makes psyches. The row that makes psyches
    // alone still has to report the nested path.
    for (const char* dir : c.dirs) fs::create_directories(root / dir);
    // An empty regular file is enough for pulses: the check asks whether the path exists, not what
    // kind it is.
    for (const char* file : c.files) test::write_file(root / file, "");
    const CheckEntry entry = check_zant_layout();
    if (c.detail.empty()) {
      EXPECT_EQ(test::describe(entry), "pass | zant layout | all subdirectories present at " + path_to_text_lossy(root))
          << c.label;
    } else {
      EXPECT_EQ(test::describe(entry), "fail | zant layout | " + c.detail) << c.label;
    }
    fs::remove_all(root);
  }
}

#ifndef _WIN32
TEST_F(EnvironmentChecks, LayoutCountsADanglingLinkAsMissing) {
  for (const char* dir : {"veskery", "psyches/tracked", "status", "logs_latest"}) fs::create_directories(home() / dir);
  // The link itself is there but its target is not, so the existence test has to follow links to
  // report pulses.
  fs::create_symlink(home() / "nowhere", home() / "pulses");
  EXPECT_EQ(test::describe(check_zant_layout()), "fail | zant layout | missing: pulses");
}
#endif

TEST(EnvVarsCheck, ReportsMissingVariablesInOrder) {
  const std::string hint = " (restart Claude Code to re-run the SessionStart hook)";
  const struct {
    std::optional<std::string> vesk, live;
    std::string expected;
  } cases[] = {
      {"alpha", "1", "pass | env vars | $VESK and $LIVE both set"},
      {"", "", "pass | env vars | $VESK and $LIVE both set"},  // empty counts as set
      {"alpha", std::nullopt, "warn | env vars | missing: $LIVE" + hint},
      {std::nullopt, "1", "warn | env vars | missing: $VESK" + hint},
      {std::nullopt, std::nullopt, "warn | env vars | missing: $VESK, $LIVE" + hint},
  };
  for (const auto& c : cases) {
    // A nullopt leaves the variable unset for the row, while "" sets it to an empty value; the
    // table needs the two kept apart.
    test::EnvScope scope{{"VESK", c.vesk}, {"LIVE", c.live}};
    EXPECT_EQ(test::describe(check_env_vars()), c.expected);
  }
}

TEST(EnvVarsCheck, AValueThatIsNotTextCountsAsMissing) {
  test::EnvScope scope{{"VESK", "alpha"}, {"LIVE", "1"}};
  // This comes after the scope, which has just given LIVE a readable "1". VESK stays readable, so
  // only LIVE may be named.
  test::set_env_var_not_text("LIVE");
  EXPECT_EQ(test::describe(check_env_vars()),
            "warn | env vars | missing: $LIVE (restart Claude Code to re-run the SessionStart hook)");
}

using PidFilesCheck = test::TempHome;

TEST_F(PidFilesCheck, ReadsWrapperPidFilesAndRemovesOnlyTheDeadOnesUnderFix) {
  // The sleeper has to stay alive until the last check below, since the destructor kills it and
  // its pid file would then count as dead.
  auto wrapper = test::ChildProcess::sleeper();
  const std::string live = std::to_string(wrapper.pid());
  const std::string dead = std::to_string(test::dead_pid());
  const fs::path status = home() / "status";

  // Files whose process is gone, with the pid each one reads as.
  const std::vector<std::pair<std::string, std::string>> dead_files = {
      {".psyche-wrapper-a.pid", " " + dead + "\n"},
      {".psyche-wrapper-plus.pid", "+" + dead},
      {".psyche-wrapper-.pid", "\t" + dead + "\r\n"},
      {".psyche-wrapper-zeros.pid", "000" + dead},
      {".psyche-wrapper-max.pid", "4294967295"},
  };
  // Files the check ignores: not a process id, or not a wrapper pid file.
  const std::vector<std::pair<std::string, std::string>> ignored_files = {
      {".psyche-wrapper-letters.pid", "abc"},
      {".psyche-wrapper-negative.pid", "-" + dead},
      {".psyche-wrapper-empty.pid", ""},
      {".psyche-wrapper-sign.pid", "+"},
      {".psyche-wrapper-two-signs.pid", "++" + dead},
      {".psyche-wrapper-too-big.pid", "4294967296"},
      {".psyche-wrapper-trailing.pid", dead + " x"},
      {".psyche-wrapper-not-utf8.pid", "\xFF" + dead},
      {"psyche-wrapper-no-dot.pid", dead},
      {".psyche-wrapper-b.pidx", dead},
      {"x.psyche-wrapper-c.pid", dead},
      {".psyche-wrapper-live.pid", live},
  };
  // Both lists lie side by side in one directory, so a single run has to sort them. The live file
  // is among the ignored ones because it must be kept, although its content is a valid pid.
  for (const auto& files : {dead_files, ignored_files}) {
    for (const auto& [name, content] : files) test::write_file(status / name, content);
  }
  // The name fits the pattern but the entry is a directory, which must be neither reported nor
  // removed.
  fs::create_directories(status / ".psyche-wrapper-dir.pid");

  auto expected = [&](const std::string& suffix) {
    std::vector<std::string> out;
    for (const auto& [name, content] : dead_files) {
      // The entry shows the number as parsed, not the text of the file: with a dead pid of 4321,
      // both "+4321" and "0004321" are reported as 4321. The max file holds the largest 32-bit
      // value, and one more than that is ignored as no pid.
      const std::string pid = name == ".psyche-wrapper-max.pid" ? "4294967295" : dead;
      out.push_back("warn | pid:" + name + " | dead pid " + pid + suffix);
    }
    return out;
  };

  // The run without removal goes first, as it needs the files that the next run deletes. The order
  // is left open because directory listings promise none.
  EXPECT_THAT(test::describe(check_pid_files(false)), UnorderedElementsAreArray(expected("")));
  for (const auto& [name, content] : dead_files) EXPECT_TRUE(fs::exists(status / name)) << name;

  EXPECT_THAT(test::describe(check_pid_files(true)), UnorderedElementsAreArray(expected(" -- removed")));
  for (const auto& [name, content] : dead_files) EXPECT_FALSE(fs::exists(status / name)) << name;
  for (const auto& [name, content] : ignored_files) EXPECT_TRUE(fs::exists(status / name)) << name;
  EXPECT_TRUE(fs::is_directory(status / ".psyche-wrapper-dir.pid"));

  // The count of 1 is the live file alone: names and contents that were ignored are still on disk
  // but are not counted.
  EXPECT_THAT(test::describe(check_pid_files(true)), ElementsAre("pass | pid files | 1 wrapper pid files, all alive"));
}

TEST_F(PidFilesCheck, EmptyStatusDirectoryPassesWithNoneAlive) {
  EXPECT_THAT(test::describe(check_pid_files(false)), ElementsAre("pass | pid files | 0 wrapper pid files, all alive"));
  EXPECT_TRUE(fs::is_directory(home() / "status"));  // created on demand
}

TEST_F(PidFilesCheck, UnlistableStatusDirectoryGivesNoEntry) {
  // A regular file in the place of the directory makes listing fail. The result is then empty, not
  // a failing entry.
  test::write_file(home() / "status", "not a directory");
  EXPECT_THAT(check_pid_files(true), IsEmpty());
}

}  // namespace
}  // namespace vesk
