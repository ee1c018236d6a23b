#include <gtest/gtest.h>

#include <optional>

#include "common/text/text.hpp"
#include "common/veskery/home.hpp"
#include "helpers/temp_home.hpp"
#include "platform/environment.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// Sets the variables of one resolution case, restoring them afterwards.
class EnvScope {
 public:
  explicit EnvScope(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) {
      auto old = env_var(name);
      saved_.push_back({name, old ? std::optional<std::string>(*old) : std::nullopt});
      if (value) set_env_var(name, *value); else unset_env_var(name);
    }
  }
  ~EnvScope() {
    for (const auto& [name, value] : saved_) {
      if (value) set_env_var(name, *value); else unset_env_var(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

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
  EXPECT_EXIT(home_root(), ::testing::ExitedWithCode(1), "^Failed to create ZANT_HOME directory: .+\n$");
  EnvScope env2{{"ZANT_HOME", path_to_text_lossy(home() / "file")}};
  EXPECT_EXIT(veskery_dir(), ::testing::ExitedWithCode(1), "^Failed to create veskery directory: .+\n$");
  EXPECT_EXIT(tracked_dir(), ::testing::ExitedWithCode(1), "^Failed to create psyche directory: .+\n$");
  EXPECT_EXIT(status_dir(), ::testing::ExitedWithCode(1), "^Failed to create status directory: .+\n$");
}

#ifndef _WIN32
TEST_F(Home, PosixDefaultRoot) {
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
      {"\xFF", std::nullopt, h, home() / ".local" / "share" / "zant"},  // not text: unset
  };
  for (const auto& c : cases) {
    EnvScope env{{"ZANT_HOME", c.zant_home}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home_var}};
    EXPECT_EQ(home_root(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
  }
}

TEST_F(Home, PosixWithoutHomeIsFatal) {
  EnvScope env{{"ZANT_HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}};
  EXPECT_EXIT(home_root(), ::testing::ExitedWithCode(1), "^HOME must be set: environment variable not found\n$");
}
#endif

}  // namespace
}  // namespace vesk
