// Installing the guard as the repository's pre-commit hook, beside whatever
// hook was there: that one moves to pre-commit.before-vesk and runs first.

#include <system_error>

#include "base/text/text.hpp"
#include "common/git/git.hpp"
#include "platform/private_files.hpp"
#include "vesk/guard/guard.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

constexpr std::string_view kHookName = "pre-commit";
constexpr std::string_view kChainedName = "pre-commit.before-vesk";
// The line that marks a hook as the guard's own.
constexpr std::string_view kMark = "# vesk guard: refuses a commit into another perch's exclusive lease";

std::string hook_script(const fs::path& program) {
  return "#!/bin/sh\n" + std::string(kMark) +
         "\n"
         "# The hook that was here before runs first; its failure still refuses the commit.\n"
         "before=\"$(dirname \"$0\")/" + std::string(kChainedName) + "\"\n"
         "if [ -x \"$before\" ]; then \"$before\" \"$@\" || exit $?; fi\n"
         "# The vesk that installed it, else the one on the path; with none, the\n"
         "# guard (which only advises) lets the commit go, and says so.\n"
         "vesk=" + shell_quoted(path_to_text_lossy(program.generic_string())) + "\n"
         "if [ ! -x \"$vesk\" ]; then vesk=\"$(command -v vesk)\"; fi\n"
         "if [ -z \"$vesk\" ]; then\n"
         "  echo \"no vesk to run the guard (was it moved?): the commit is not checked against the leases\" >&2\n"
         "  exit 0\n"
         "fi\n"
         "exec \"$vesk\" guard\n";
}

Error cannot(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return Error("cannot " + std::string(what) + " " + path_to_text_lossy(path) + ": " + ec.message(), ErrorKind::Io);
}

}  // namespace

std::expected<GuardInstallOutcome, Error> install_guard(const fs::path& directory, const fs::path& program) {
  const std::string dir = path_to_text_lossy(directory);
  // Where git runs hooks from (core.hooksPath, a worktree's common directory).
  auto hooks = run_git({"-C", dir, "rev-parse", "--path-format=absolute", "--git-path", "hooks"}, std::nullopt,
                       GIT_TIMEOUT);
  if (!hooks) {
    if (hooks.error().is_refused()) return std::unexpected(Error(dir + " is in no git repository", ErrorKind::NotFound));
    return std::unexpected(hooks.error().with_context("cannot find the hooks of " + dir + ": "));
  }
  const fs::path hooks_dir = path_from_text(*hooks);
  const fs::path hook = hooks_dir / fs::path(std::string(kHookName));
  const fs::path chained = hooks_dir / fs::path(std::string(kChainedName));
  GuardInstallOutcome outcome{.hook = path_to_text_lossy(hook), .change = FileChange::Created, .chained = {}};

  std::error_code ec;
  if (fs::exists(fs::symlink_status(hook, ec))) {
    const std::optional<std::string> present = read_utf8_file(hook);
    if (present && present->find(kMark) != std::string::npos) {
      if (fs::exists(chained, ec)) outcome.chained = path_to_text_lossy(chained);
      // The guard's own hook, as this vesk writes it: nothing to do. One that
      // runs another vesk (moved, or of an older install) is written anew.
      if (*present == hook_script(program)) {
        outcome.change = FileChange::Unchanged;
        return outcome;
      }
      outcome.change = FileChange::Updated;
      if (auto written = replace_file(hook, hook_script(program)); !written) return std::unexpected(written.error());
      fs::permissions(hook, fs::perms::owner_all, fs::perm_options::replace, ec);
      if (ec) return std::unexpected(cannot("make executable", hook, ec));
      return outcome;
    }
    // Never over another kept hook: that one would be lost.
    if (fs::exists(fs::symlink_status(chained, ec))) {
      return std::unexpected(Error("both " + outcome.hook + " and " + path_to_text_lossy(chained) +
                                       " exist: move one away, then install again",
                                   ErrorKind::Refused));
    }
    fs::rename(hook, chained, ec);
    if (ec) return std::unexpected(cannot("move", hook, ec));
    outcome.change = FileChange::Updated;
    outcome.chained = path_to_text_lossy(chained);
  }
  fs::create_directories(hooks_dir, ec);
  if (ec) return std::unexpected(cannot("create", hooks_dir, ec));
  if (auto written = replace_file(hook, hook_script(program)); !written) return std::unexpected(written.error());
  fs::permissions(hook, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected(cannot("make executable", hook, ec));
  return outcome;
}

}  // namespace vesk
