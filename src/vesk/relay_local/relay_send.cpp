#include "vesk/relay_local/relay_send.hpp"

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/protocol/message_limit.hpp"
#include "common/relay/envelope.hpp"
#include "common/relay/outbox.hpp"
#include "common/relay/presence.hpp"
#include "common/relay/relay_settings.hpp"
#include "common/relay/remote_address.hpp"
#include "vesk/relay_local/relay_program.hpp"

namespace vesk {

std::expected<SendOutcome, Error> send_remote(std::string_view target, std::string_view sender, std::string_view body) {
  if (!relay_built()) return std::unexpected(Error(std::string(kRelayNotBuilt)));
  auto address = parse_remote_address(target);
  if (!address) return std::unexpected(address.error());
  if (!sender.empty() && !can_name_relayed_perch(sender)) {
    return std::unexpected(Error("the sender '" + lossy_utf8(sender) + "' cannot be named on another machine",
                                 ErrorKind::InvalidData));
  }
  auto settings = load_relay_settings();
  if (!settings) return std::unexpected(settings.error());
  if (!*settings) return std::unexpected(Error("the relay is not set up here (see `vesk relay setup`)", ErrorKind::NotFound));

  // The one answer presence gives without the network: the machine is
  // there (fresh heartbeat) and has no such perch. Anything less certain
  // goes to the outbox: a machine that is down must not turn messages away.
  if (remote_perch(*address) == RemotePerch::Absent) {
    return SendOutcome{.target = std::string(target), .status = SendStatus::NoPerch, .queued = false};
  }
  SendOutcome outcome{.target = std::string(target), .status = SendStatus::EmptyMessage, .queued = false};
  const std::string_view trimmed = trim_unicode_whitespace(body);
  if (trimmed.empty()) return outcome;
  if (auto too_long = message_too_long(trimmed)) return std::unexpected(*too_long);
  // Measured as it will travel, so that escaping counts too.
  const Envelope envelope = message_envelope(new_relay_message_id(), relay_machine(**settings), std::string(sender),
                                             address->id, std::string(trimmed));
  if (to_json(envelope).size() > kMaxEnvelopeBytes) {
    return std::unexpected(Error("the message is too large for the relay (at most about " +
                                     std::to_string(kMaxEnvelopeBytes / 1024) + " KiB)", ErrorKind::InvalidData));
  }
  if (auto stored = add_to_outbox(envelope.id, *address, sender, trimmed); !stored) {
    return std::unexpected(stored.error().with_context("cannot store the message for " + lossy_utf8(target) + ": "));
  }
  outcome.status = SendStatus::Relayed;
  outcome.queued = true;
  return outcome;
}

}  // namespace vesk
