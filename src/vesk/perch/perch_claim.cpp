#include "vesk/perch/perch_claim.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <system_error>

#include "common/perch_path/perch_path.hpp"
#include "platform/process.hpp"
#include "common/registry/registry.hpp"
#include "common/spool/spool.hpp"
#include "base/text/text.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/info_file.hpp"
#include "common/veskery/liveness.hpp"
#include "common/veskery/names.hpp"
#include "common/veskery/perch.hpp"
#include "base/time.hpp"
#include "platform/claim_lock.hpp"
#include "platform/private_files.hpp"

namespace fs = std::filesystem;

namespace vesk::perch {
namespace {

constexpr std::array<std::string_view, 2> kReadyMarkers{names::kReady, names::kIdleReady};

// How long a host waits for another that is taking the same perch.
constexpr std::chrono::seconds kClaimWait{15};

std::string fresh_session_id() {
  std::random_device random;
  std::string id;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    id += part;
  }
  return id;
}

}  // namespace

std::optional<std::uint32_t> other_host_of(const fs::path& dir, std::uint32_t self,
                                           std::optional<std::uint32_t> own_parent) {
  const InfoPids pids = read_info_pids(dir);
  if (!send_rule(ready_marker_present(dir), pids, process_alive) || !pids.pid) return std::nullopt;
  // Up by that rule: its pid runs, or else its parent does.
  const std::uint32_t host = process_alive(*pids.pid) ? *pids.pid : pids.parent_pid.value_or(0);
  if (host == 0 || host == self || host == own_parent) return std::nullopt;
  return host;
}

}  // namespace vesk::perch

namespace vesk {

std::optional<std::uint32_t> hosted_elsewhere(std::string_view id, std::optional<std::uint32_t> own_parent) {
  const std::optional<fs::path> dir = checked_perch_dir(id);
  if (!dir) return std::nullopt;
  return perch::other_host_of(*dir, current_process_id(), own_parent);
}

}  // namespace vesk

namespace vesk::perch {

std::expected<PerchClaim, Error> claim_perch(const HostOptions& options) {
  const std::optional<fs::path> dir = checked_perch_dir(options.id);
  if (!dir) return std::unexpected(Error(lossy_utf8(options.id) + " cannot name a perch", ErrorKind::InvalidData));
  PerchClaim claim{.id = options.id, .dir = *dir, .veskery = veskery_dir(), .pid = current_process_id(),
                   .started = now_rfc3339()};
  const auto refuse_if_hosted = [&]() -> std::expected<void, Error> {
    const auto other = other_host_of(claim.dir, claim.pid, options.parent_pid);
    if (!other) return {};
    return std::unexpected(
        Error(lossy_utf8(options.id) + " is already hosted by process " + std::to_string(*other), ErrorKind::Refused));
  };
  if (auto free = refuse_if_hosted(); !free) return std::unexpected(free.error());
  if (auto made = create_private_directories(claim.dir); !made) {
    return std::unexpected(made.error().with_context("cannot create " + path_to_text_lossy(claim.dir) + ": "));
  }
  // Hosts that start together take the perch one at a time, each until it is
  // ready: the next one then finds it hosted.
  auto lock = ClaimLock::acquire(claim.dir, kClaimWait);
  if (!lock) return std::unexpected(lock.error().with_context("cannot take " + lossy_utf8(options.id) + ": "));
  claim.claiming = std::move(*lock);
  if (auto free = refuse_if_hosted(); !free) return std::unexpected(free.error());

  InfoJson info;
  info.vesk_id = options.id;
  info.started = claim.started;
  info.mode = options.mode;
  info.pid = PidValue{PidValue::Number{claim.pid}};
  info.session_id = options.session_id ? *options.session_id : fresh_session_id();
  info.state = options.state;
  info.parent_pid = options.parent_pid;
  const PerchKind kind = classify_perch_id(options.id);
  if (kind == PerchKind::Psyche || kind == PerchKind::Worker) info.parent_id = infer_parent_id(options.id, kind);
  std::error_code ec;
  if (const fs::path cwd = fs::current_path(ec); !ec) info.cwd = path_to_text(cwd);
  if (auto written = replace_file(info_path(claim.dir), info_json_text(info)); !written) {
    return std::unexpected(written.error());
  }
  return claim;
}

std::expected<void, Error> record_session_id(const fs::path& dir, std::uint32_t pid, const std::string& session_id) {
  std::optional<InfoJson> info = read_info(dir);
  if (!info) return std::unexpected(Error("the perch's info.json cannot be read", ErrorKind::InvalidData));
  if (info->pid.number() != pid) return std::unexpected(Error("the perch is hosted by another process", ErrorKind::Refused));
  if (info->session_id == session_id) return {};
  info->session_id = session_id;
  return replace_file(info_path(dir), info_json_text(*info));
}

std::expected<void, Error> announce(PerchClaim& claim, std::string_view address) {
  if (auto registered = registry_register(claim.id, address, claim.pid, claim.started, claim.veskery); !registered) {
    return std::unexpected(registered.error().with_context("cannot register " + lossy_utf8(claim.id) + ": "));
  }
  for (const std::string_view marker : kReadyMarkers) {
    if (auto written = replace_file(claim.dir / marker, {}); !written) {
      give_up(claim);
      return written;
    }
  }
  // What waits from before (a stop takes the marker, not the messages) is
  // marked again, for the readers that look at the marker first.
  if (const auto pending = pending_count_if_any(claim.dir); pending && *pending > 0) mark_has_messages(claim.dir);
  claim.claiming.reset();
  return {};
}

void give_up(const PerchClaim& claim) {
  if (read_pid(claim.dir) == claim.pid) {
    for (const std::string_view marker : kReadyMarkers) {
      std::error_code ignored;
      fs::remove(claim.dir / marker, ignored);
    }
  }
  (void)registry_delete_if_pid(claim.id, claim.pid, claim.veskery);
}

}  // namespace vesk::perch
