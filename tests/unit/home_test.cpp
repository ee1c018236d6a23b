#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text/text.hpp"
#include "common/veskery/home.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::EnvScope;
using Home = test::TempHome;

TEST_F(Home, ZantHomeIsCreatedWithParentsAndReturnedUnchanged) {
  const fs::path root = home() / "a" / "b" / "zant";
  EnvScope env{{"ZANT_HOME", path_to_text_lossy(root)}};
  EXPECT_EQ(home_root(), root);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(home_root(), root);
}

TEST_F(Home, ChangingZantHomeMovesEverything) {
  const fs::path one = home() / "one", two = home() / "two";
  {
    EnvScope env{{"ZANT_HOME", path_to_text_lossy(one)}};
    EXPECT_EQ(veskery_dir(), one / "veskery");
  }
  EnvScope env{{"ZANT_HOME", path_to_text_lossy(two)}};
  EXPECT_EQ(veskery_dir(), two / "veskery");
}

TEST_F(Home, StandingDirectoriesCreateOnlyTheirOwnPaths) {
  const fs::path root = home() / "fresh";
  EnvScope env{{"ZANT_HOME", path_to_text_lossy(root)}};
  EXPECT_EQ(veskery_dir(), root / "veskery");
  EXPECT_TRUE(fs::is_directory(root / "veskery"));
  for (const char* absent : {"psyches", "status", "pulses", "logs_latest"}) {
    EXPECT_FALSE(fs::exists(root / absent)) << absent;
  }
  EXPECT_EQ(tracked_dir(), root / "psyches" / "tracked");
  EXPECT_EQ(status_dir(), root / "status");
  EXPECT_TRUE(fs::is_directory(root / "psyches" / "tracked"));
  EXPECT_TRUE(fs::is_directory(root / "status"));
  EXPECT_FALSE(fs::exists(root / "pulses"));
  EXPECT_FALSE(fs::exists(root / "logs_latest"));
}

TEST_F(Home, AFileAtTheRootIsReturnedUnchanged) {
  const fs::path file = home() / "file";
  test::write_file(file, "x");
  EnvScope env{{"ZANT_HOME", path_to_text_lossy(file)}};
  EXPECT_EQ(home_root(), file);
  EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(Home, UncreatableDirectoryIsFatal) {
  test::write_file(home() / "file", "x");
  EnvScope env{{"ZANT_HOME", path_to_text_lossy(home() / "file" / "below")}};
  // The fixed message, then the path that could not be created, then the system's error.
  EXPECT_EXIT(home_root(), ::testing::ExitedWithCode(1), "^Failed to create ZANT_HOME directory: '.*file.below': .+\n$");
  EnvScope env2{{"ZANT_HOME", path_to_text_lossy(home() / "file")}};
  EXPECT_EXIT(veskery_dir(), ::testing::ExitedWithCode(1), "^Failed to create veskery directory: '.*file.veskery': .+\n$");
  EXPECT_EXIT(tracked_dir(), ::testing::ExitedWithCode(1), "^Failed to create psyche directory: .+\n$");
  EXPECT_EXIT(status_dir(), ::testing::ExitedWithCode(1), "^Failed to create status directory: '.*file.status': .+\n$");
}

TEST_F(Home, PosixDefaultRoot) {
#ifdef _WIN32
  GTEST_SKIP() << "XDG_DATA_HOME and HOME locate the default root on POSIX only";
#endif
  const std::string h = path_to_text_lossy(home());
  const struct {
    std::optional<std::string> zant_home, xdg, home_var;
    fs::path expected;
  } cases[] = {
      {"", h + "/xdg", h, home() / "xdg" / "zant"},           // empty ZANT_HOME is unset
      {std::nullopt, h + "/xdg", h, home() / "xdg" / "zant"},
      {std::nullopt, "relative/xdg", h, home() / ".local" / "share" / "zant"},
      {std::nullopt, "", h, home() / ".local" / "share" / "zant"},
      {std::nullopt, std::nullopt, h, home() / ".local" / "share" / "zant"},
  };
  for (const auto& c : cases) {
    EnvScope env{{"ZANT_HOME", c.zant_home}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home_var}};
    EXPECT_EQ(home_root(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
  }
  EnvScope env{{"XDG_DATA_HOME", std::nullopt}, {"HOME", h}};
  test::set_env_var_not_text("ZANT_HOME");  // not text: as if unset
  EXPECT_EQ(home_root(), home() / ".local" / "share" / "zant");
}

TEST_F(Home, PosixWithoutHomeIsFatal) {
#ifdef _WIN32
  GTEST_SKIP() << "HOME locates the default root on POSIX only";
#endif
  EnvScope env{{"ZANT_HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}};
  EXPECT_EXIT(home_root(), ::testing::ExitedWithCode(1), "^HOME must be set: environment variable not found\n$");
}

TEST_F(Home, WindowsDefaultRoot) {
#ifndef _WIN32
  GTEST_SKIP() << "LOCALAPPDATA and USERPROFILE locate the default root on Windows only";
#endif
  const std::string h = path_to_text_lossy(home());
  const fs::path from_profile = home() / "AppData" / "Local" / "zant";
  const struct {
    std::optional<std::string> zant_home, local, profile;
    fs::path expected;
  } cases[] = {
      {"", h + "\\local", h, home() / "local" / "zant"},  // empty ZANT_HOME is unset
      {std::nullopt, h + "\\local", h + "\\elsewhere", home() / "local" / "zant"},
      {std::nullopt, "", h, from_profile},  // empty LOCALAPPDATA is unset
      {std::nullopt, std::nullopt, h, from_profile},
  };
  for (const auto& c : cases) {
    EnvScope env{{"ZANT_HOME", c.zant_home}, {"LOCALAPPDATA", c.local}, {"USERPROFILE", c.profile}};
    EXPECT_EQ(home_root(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
  }
  {
    EnvScope env{{"ZANT_HOME", std::nullopt}, {"LOCALAPPDATA", std::nullopt}, {"USERPROFILE", h}};
    test::set_env_var_not_text("ZANT_HOME");
    test::set_env_var_not_text("LOCALAPPDATA");
    EXPECT_EQ(home_root(), from_profile);  // neither is text: both as if unset
  }
  // An empty USERPROFILE gives a root relative to the working directory.
  EnvScope env{{"ZANT_HOME", std::nullopt}, {"LOCALAPPDATA", std::nullopt}, {"USERPROFILE", ""}};
  const fs::path cwd = fs::current_path();
  fs::current_path(home());
  EXPECT_EQ(home_root(), fs::path("AppData") / "Local" / "zant");
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_directory(from_profile));
}

TEST_F(Home, WindowsWithoutHomeIsFatal) {
#ifndef _WIN32
  GTEST_SKIP() << "LOCALAPPDATA and USERPROFILE locate the default root on Windows only";
#endif
  EnvScope env{{"ZANT_HOME", std::nullopt}, {"LOCALAPPDATA", std::nullopt}, {"USERPROFILE", std::nullopt}};
  EXPECT_EXIT(home_root(), ::testing::ExitedWithCode(1),
              "^LOCALAPPDATA or USERPROFILE must be set on Windows: environment variable not found\r?\n$");
  test::set_env_var_not_text("USERPROFILE");
  EXPECT_EXIT(home_root(), ::testing::ExitedWithCode(1),
              "^LOCALAPPDATA or USERPROFILE must be set on Windows: "
              "environment variable was not valid unicode\r?\n$");
}

}  // namespace
}  // namespace vesk
