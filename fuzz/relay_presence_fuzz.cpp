// A machine's presence value and its key, as they arrive from the engine's
// bucket: whatever value is accepted names a machine and perches usable
// here, its leases each a first commit's id, a holder that can name a perch
// and at least one path, and writes back as a value that reads as the same
// one; a key read as a machine's is that machine's key.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/perch_path/perch_path.hpp"
#include "common/relay/presence.hpp"
#include "common/relay/remote_address.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto machine = presence_machine(bytes)) FUZZ_CHECK(presence_key(*machine) == bytes);
  const auto presence = parse_presence(bytes);
  if (!presence) return 0;
  FUZZ_CHECK(is_subject_token(presence->machine));
  FUZZ_CHECK(presence_machine(presence_key(presence->machine)) == presence->machine);
  for (const PerchInfo& perch : presence->perches) FUZZ_CHECK(can_name_perch_dir(perch.id) && is_subject_token(perch.id));
  const auto again = parse_presence(to_json(*presence));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->machine == presence->machine && again->perches.size() == presence->perches.size());
  for (std::size_t i = 0; i < presence->perches.size(); ++i) {
    const PerchInfo& a = presence->perches[i];
    const PerchInfo& b = again->perches[i];
    FUZZ_CHECK(a.id == b.id && a.state == b.state && a.online == b.online && a.is_live == b.is_live &&
               a.pending == b.pending);
  }
  FUZZ_CHECK(again->leases.size() == presence->leases.size());
  for (std::size_t i = 0; i < presence->leases.size(); ++i) {
    const MachineLease& a = presence->leases[i];
    const MachineLease& b = again->leases[i];
    FUZZ_CHECK(check_machine_lease(a).has_value() && can_name_perch_dir(a.holder) && !a.paths.empty() &&
               a.taken_at <= a.expires_at);
    FUZZ_CHECK(a.first_commit == b.first_commit && a.repo == b.repo && a.holder == b.holder && a.paths == b.paths &&
               a.exclusive == b.exclusive && a.reason == b.reason && a.taken_at == b.taken_at &&
               a.expires_at == b.expires_at);
  }
  return 0;
}
