#include "common/veskery/liveness.hpp"

#include <system_error>

#include "common/perch_path/perch_path.hpp"
#include "platform/process.hpp"
#include "common/veskery/info_file.hpp"
#include "common/veskery/perch.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

bool runs(const std::optional<std::uint32_t>& pid, const ProcessAlive& alive) { return pid && alive(*pid); }

}  // namespace

bool send_rule(bool ready, const InfoPids& pids, const ProcessAlive& alive) {
  if (!ready) return false;
  if (!pids.pid || alive(*pids.pid)) return true;
  return runs(pids.parent_pid, alive);
}

bool list_rule(bool ready, const InfoPids& pids, const ProcessAlive& alive) { return send_rule(ready, pids, alive); }

bool stale_check_rule(bool ready, const InfoPids& pids, const ProcessAlive& alive) {
  return ready && (runs(pids.pid, alive) || runs(pids.parent_pid, alive));
}

bool perch_is_live_rule(bool ready, const std::optional<PidValue>& record_pid, const ProcessAlive& alive) {
  if (!ready || !record_pid) return false;
  const std::optional<std::uint32_t> number = record_pid->number();
  return !number || alive(*number);
}

bool duplicate_in_use_rule(bool ready, const std::optional<PidValue>& record_pid, const InfoPids& pids,
                           const ProcessAlive& alive) {
  return perch_is_live_rule(ready, record_pid, alive) || runs(pids.pid, alive);
}

bool ready_marker_present(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(ready_path(dir), ec);
}

bool ready_entry_present(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(ready_path(dir), ec));
}

bool perch_is_live(const fs::path& dir) {
  if (!ready_marker_present(dir)) return false;
  const std::optional<InfoJson> info = read_info(dir);
  return perch_is_live_rule(true, info ? std::optional<PidValue>(info->pid) : std::nullopt, process_alive);
}

bool perch_id_is_live(std::string_view id) { return is_safe_perch_id(id) && perch_is_live(perch_dir(id)); }

}  // namespace vesk
