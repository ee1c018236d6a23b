#include "vesk/relay/presence_mirror.hpp"

#include <vector>

namespace vesk {

PresenceMirror::PresenceMirror(const std::string& own_machine) : own_key_(presence_key(own_machine)) {
  auto known = mirrored_presence();
  if (!known) return;
  for (MachinePresence& m : *known) {
    std::string key = presence_key(m.machine);
    by_key_.insert_or_assign(std::move(key), std::move(m));
  }
}

std::expected<void, Error> PresenceMirror::apply(const PresenceChange& change) {
  if (change.key == own_key_) return {};
  if (!change.value) {
    due_ = by_key_.erase(change.key) > 0 || due_;
    return {};
  }
  auto presence = parse_presence(*change.value);
  if (!presence) return std::unexpected(presence.error());
  if (presence_key(presence->machine) != change.key) {
    return std::unexpected(Error("the record names another machine than its key", ErrorKind::InvalidData));
  }
  presence->heartbeat = change.put_at;
  by_key_.insert_or_assign(change.key, std::move(*presence));
  due_ = true;
  return {};
}

std::expected<void, Error> PresenceMirror::flush() {
  if (!due_) return {};
  std::vector<MachinePresence> machines;
  machines.reserve(by_key_.size());
  for (const auto& [key, presence] : by_key_) machines.push_back(presence);
  if (auto written = write_presence_mirror(std::move(machines)); !written) return written;
  due_ = false;
  return {};
}

}  // namespace vesk
