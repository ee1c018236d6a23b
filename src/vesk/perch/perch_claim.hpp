#pragma once
// Internal to the host: taking a perch directory over at start-up and giving
// it up at the end.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/claim_lock.hpp"
#include "vesk/perch/host.hpp"

namespace vesk::perch {

struct PerchClaim {
  std::string id;
  std::filesystem::path dir;
  std::filesystem::path veskery;
  std::uint32_t pid = 0;  // this process
  std::string started;    // RFC 3339, UTC
  // Held from before the perch is looked at until it is announced: no other
  // host takes it meanwhile.
  std::optional<ClaimLock> claiming{};
};

// The live process that already hosts the perch in `dir`, by the rule send
// uses: `ready` exists and the record's pid is alive, or that pid is dead and
// its parent pid alive. A record without a usable pid names no process, and
// neither `self` nor `own_parent` (the same agent starting its host again) is
// another host.
std::optional<std::uint32_t> other_host_of(const std::filesystem::path& dir, std::uint32_t self,
                                           std::optional<std::uint32_t> own_parent);

// Refuses a perch that another process hosts, then makes the perch directory
// (nested under the parent its id names, when it names one) and writes
// info.json atomically, holding the claim until announce.
std::expected<PerchClaim, Error> claim_perch(const HostOptions& options);

// The registry row (inserted or replaced), then `ready` and `.idle-ready`;
// then lets the claim go.
std::expected<void, Error> announce(PerchClaim& claim, std::string_view address);

// Writes `session_id` into the info.json of the perch in `dir`, which the
// process `pid` hosts: for a host that learns its agent's session after it
// started. A record that names another process is left as it is (an error).
std::expected<void, Error> record_session_id(const std::filesystem::path& dir, std::uint32_t pid,
                                             const std::string& session_id);

// Removes `ready` and `.idle-ready` while info.json still names this process,
// and the registry row while it does; info.json and the spool stay.
void give_up(const PerchClaim& claim);

}  // namespace vesk::perch
