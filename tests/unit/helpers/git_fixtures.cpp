#include "helpers/git_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "base/text/text.hpp"
#include "common/git/git.hpp"
#include "platform/process.hpp"
#include "common/veskery/tracked_layout.hpp"
#include "helpers/temp_home.hpp"
#include "helpers/wait.hpp"
#include "platform/environment.hpp"

namespace fs = std::filesystem;

namespace vesk::test {

fs::path fake_git_dir() {
  const fs::path program = VESK_TEST_FAKE_GIT;
  const fs::path dir = make_scratch_dir("bin");
  fs::copy_file(program, dir / ("git" + program.extension().string()));
  return dir;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> wait_for_hang_pids(const fs::path& file) {
  std::optional<std::string> text;
  if (!wait_until([&] { return (text = read_file(file)) && text->ends_with('\n'); })) {
    ADD_FAILURE() << "the fake git never wrote " << file;
    return std::nullopt;
  }
  std::uint32_t own = 0, copy = 0;
  std::istringstream(*text) >> own >> copy;
  return std::pair{own, copy};
}

namespace {

bool running(std::uint32_t pid) {
  if (!process_alive(pid)) return false;
#ifdef __linux__
  // A killed process whose parent has not reaped it still answers kill(pid, 0).
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return false;
#endif
  return true;
}

}  // namespace

bool ends_soon(std::uint32_t pid) {
  return wait_until([&] { return !running(pid); }, std::chrono::seconds(5));
}

void lay_out_repository(const fs::path& dir) {
  const fs::path git_dir = dir / ".git";
  write_file(git_dir / "HEAD", "ref: refs/heads/main\n");
  fs::create_directories(git_dir / "objects");
  fs::create_directories(git_dir / "refs" / "heads");
  write_file(git_dir / "config", "[core]\n\tbare = false\n");
}

std::optional<fs::path> find_on_path(std::string_view name) {
  const auto path = env_var("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(path_list_separator), rest.size());
    if (end > 0) {
      for (const char* suffix : {"", ".exe"}) {
        const fs::path candidate = path_from_text(rest.substr(0, end)) / path_from_text(std::string(name) + suffix);
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
      }
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return std::nullopt;
}

GitSandbox::GitSandbox() {
  const fs::path empty_config = make_scratch_dir("gitconfig") / "config";
  write_file(empty_config, "");
  const std::pair<const char*, std::string> vars[] = {
      {"GIT_CONFIG_GLOBAL", path_to_text_lossy(empty_config)},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_AUTHOR_NAME", "Test"},
      {"GIT_AUTHOR_EMAIL", "test@example.invalid"},
      {"GIT_COMMITTER_NAME", "Test"},
      {"GIT_COMMITTER_EMAIL", "test@example.invalid"},
  };
  for (const auto& [name, value] : vars) vars_.push_back(std::make_unique<EnvScope>(name, value));
}

std::string setup_git(const std::vector<std::string>& args) {
  auto result = run_git(args, std::nullopt, git_limit_for_tests);
  EXPECT_TRUE(result.has_value()) << "git setup step failed: " << (result ? "" : result.error().message);
  return result.value_or("");
}

void make_seed() {
  const std::string seed = path_to_text_lossy(seed_dir());
  setup_git({"init", "--bare", "--initial-branch=main", seed});
  auto tree = run_git({"-C", seed, "mktree"}, "", git_limit_for_tests);
  ASSERT_TRUE(tree.has_value());
  const std::string commit = setup_git({"-C", seed, "commit-tree", *tree, "-m", "initial"});
  setup_git({"-C", seed, "update-ref", "refs/heads/main", commit});
}

void add_worktree(const fs::path& dir, const std::string& branch) {
  setup_git({"-C", path_to_text_lossy(seed_dir()), "worktree", "add", "-b", branch, path_to_text_lossy(dir), "main"});
}

void commit_empty(const fs::path& dir) {
  setup_git({"-C", path_to_text_lossy(dir), "commit", "--allow-empty", "-m", "work"});
}

}  // namespace vesk::test
