#include "vesk/relay/inbound.hpp"

#include <optional>

#include "common/perch_path/perch_path.hpp"
#include "common/relay/remote_address.hpp"
#include "common/spool/spool_relayed.hpp"

namespace fs = std::filesystem;

namespace vesk {

std::expected<InboundResult, Error> deliver_inbound(const Envelope& message) {
  const std::optional<fs::path> dir = existing_perch_dir(message.to);
  if (!dir) return InboundResult::NoPerch;
  const std::string from = message.from.empty() ? std::string() : to_text(RemoteAddress{message.from, message.from_machine});
  auto stored = append_relayed(*dir, message.id, from, message.body);
  if (!stored) return std::unexpected(stored.error());
  return *stored == RelayedStore::Stored ? InboundResult::Stored : InboundResult::AlreadyStored;
}

}  // namespace vesk
