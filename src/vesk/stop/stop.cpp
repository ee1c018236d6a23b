#include "vesk/stop/stop.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/perch_path/perch_path.hpp"
#include "platform/process.hpp"
#include "common/requests/ids.hpp"
#include "common/spool/spool.hpp"
#include "common/types/info_json.hpp"
#include "common/veskery/info_file.hpp"
#include "common/veskery/names.hpp"
#include "common/veskery/perch.hpp"
#include "common/veskery/perch_walk.hpp"
#include "common/veskery/session_cache.hpp"
#include "platform/links.hpp"
#include "platform/private_files.hpp"
#include "vesk/lease/lease.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// How much later than its record was last written the perch's own process
// may seem to have started: start times are known only to about a second.
constexpr std::chrono::seconds kStartSlack{5};

// Whether the process `pid` may be the one the record written at `written`
// names. Never this process, its parent, or the system's first process. A
// process that started after the record was last written cannot be the one
// it names (that one has ended and its id was reused): it is another
// program's. When either time is unknown, the pid stands.
bool may_be_perch_process(std::uint32_t pid, const std::optional<fs::file_time_type>& written) {
  if (pid == 1 || pid == current_process_id() || pid == parent_process_id()) return false;
  if (!written) return true;
  const auto process_started = process_start_time(pid);
  if (!process_started) return true;
  const auto record_age = fs::file_time_type::clock::now() - *written;
  const auto process_age = std::chrono::system_clock::now() - *process_started;
  return std::chrono::duration_cast<std::chrono::milliseconds>(process_age) + kStartSlack >=
         std::chrono::duration_cast<std::chrono::milliseconds>(record_age);
}

void terminate_perch_process(const fs::path& dir) {
  const std::optional<std::string> text = read_info_text(dir);
  if (!text) return;
  const std::optional<std::uint32_t> pid = parse_info_pids(*text).pid;
  if (!pid) return;
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(info_path(dir), error);
  if (may_be_perch_process(*pid, error ? std::nullopt : std::optional(written))) terminate_process(*pid);
}

// The last step of both modes. A perch directory that is a link is settled by
// removing the link alone: neither its target's markers nor its contents are
// touched; one reached through a linked parent or `nested` (`link_above`) is
// left as it is. Failures are ignored.
void settle(const fs::path& dir, bool link_above) {
  if (link_above) return;
  if (is_link(dir)) {
    (void)remove_tree(dir);  // removes the link itself, never its target
    return;
  }
  // Only a directory is a perch: a file of the veskery directory's own (the
  // registry, the session cache) stays whatever id names it.
  std::error_code error;
  if (!fs::is_directory(dir, error)) return;
  const std::optional<InfoJson> info = read_info(dir);
  if (!info || info->state == PerchState::Working) {
    (void)remove_tree(dir);
  } else {
    clear_markers(dir);
  }
}

// An empty `poison` in `dir`, replacing any existing one (a link planted
// under that name is replaced, never written through). Nothing is created
// when `dir` is missing.
void write_poison(const fs::path& dir) { (void)replace_file(dir / names::kPoison, {}); }

}  // namespace

std::expected<StopOutcome, Error> stop(std::optional<std::string_view> id, bool all) {
  if (all) return stop_all();
  if (id) return stop_one(*id);
  return std::unexpected(Error("stop requires an ID or --all"));
}

StopOutcome stop_one(std::string_view id) {
  StopOutcome outcome{{std::string(id)}, StopMode::Single};
  // An id such as "..", "a/b" or "" would name the veskery directory itself or
  // a place outside it.
  if (!is_safe_perch_id(id)) return outcome;

  const fs::path dir = perch_dir(id);
  terminate_perch_process(dir);  // the parent pid is never used here
  if (!is_link(dir)) write_poison(dir);
  forget_session(id);
  settle(dir, /*link_above=*/false);  // a flat directory has only V above it
  // Its process has ended, so its leases count no longer anyway; a failure
  // here leaves rows that the next look removes.
  (void)release_all_leases_of(id);
  return outcome;
}

StopOutcome stop_all() {
  // The second pass, after a pause, ends what an agent started or recorded in
  // its info.json while the first one ran.
  for (const fs::path& dir : list_perch_dirs()) terminate_perch_process(dir);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const fs::path& dir : list_perch_dirs()) terminate_perch_process(dir);

  clear_session_cache();

  StopOutcome outcome{{}, StopMode::All};
  for (const PerchDir& walked : walk_perch_dirs().value_or(std::vector<PerchDir>{})) {
    settle(walked.dir, walked.link_above);
    outcome.stopped.push_back(path_to_text_lossy(walked.dir.filename()));
    (void)release_all_leases_of(outcome.stopped.back());
  }
  return outcome;
}

namespace {

struct Unread {
  fs::path dir;
  std::int64_t count = 0;
};

// The unread messages of the directories stop is about to settle, counted
// before it does; a directory without a spool is not given one.
std::vector<Unread> unread_in(const std::vector<fs::path>& dirs) {
  std::vector<Unread> unread;
  for (const fs::path& dir : dirs) {
    const auto count = pending_count_if_any(dir);
    if (count && *count > 0) unread.push_back({dir, *count});
  }
  return unread;
}

}  // namespace

std::expected<StopReport, Error> stop_perches(const StopRequest& request) {
  if (request.id && request.all) return std::unexpected(Error::usage("give an id or --all, not both"));
  if (!request.id && !request.all) return std::unexpected(Error::usage("stop requires an ID or --all"));
  if (request.id) {
    if (auto checked = check_perch_id(*request.id); !checked) return std::unexpected(checked.error());
  }
  // Stopping one perch settles its flat directory only.
  std::error_code ec;
  const std::optional<fs::path> single = request.id ? std::optional(perch_dir(*request.id)) : std::nullopt;
  StopReport report{.outcome = {}, .removed_unread = {}, .found = !single || fs::is_directory(*single, ec)};
  const std::vector<Unread> unread = single ? unread_in(perch_dir_and_nested(*single)) : unread_in(list_perch_dirs());
  if (!report.found) {
    for (const fs::path& dir : list_perch_dirs()) {
      if (dir.filename() != single->filename() || dir.parent_path() == single->parent_path()) continue;
      report.nested_under = path_to_text_lossy(dir.parent_path().parent_path().filename());
      break;
    }
  }
  auto outcome = stop(request.id, request.all);
  if (!outcome) return std::unexpected(outcome.error());
  report.outcome = std::move(*outcome);
  for (const Unread& perch : unread) {
    if (fs::exists(perch.dir, ec)) continue;  // only its markers were cleared: the messages wait
    report.removed_unread.push_back({path_to_text_lossy(perch.dir.filename()), perch.count});
  }
  return report;
}

}  // namespace vesk
