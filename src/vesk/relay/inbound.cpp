/*
 * Turns envelopes into rows and appends them to the spool of the perch they address. The batch
 * function does the work: it finds the directory, builds the rows, borrows a connection and maps
 * the store's answers to results. The single-message function wraps it with a connection cache of
 * its own.
 */
#include "vesk/relay/inbound.hpp"

#include <optional>

#include "common/perch_path/perch_path.hpp"
#include "common/relay/remote_address.hpp"
#include "common/spool/spool_relayed.hpp"

namespace fs = std::filesystem;

namespace vesk {

std::expected<std::vector<InboundResult>, Error> deliver_inbound_all(KeptSpools& spools,
                                                                     std::span<const Envelope* const> messages) {
  // Must come before front(), which is undefined on an empty span.
  if (messages.empty()) return std::vector<InboundResult>{};
  // Only the first message's `to` is looked up, so a message for another perch would land in this
  // one.
  const std::optional<fs::path> dir = existing_perch_dir(messages.front()->to);
  if (!dir) return std::vector<InboundResult>(messages.size(), InboundResult::NoPerch);
  std::vector<RelayedMessage> rows;
  rows.reserve(messages.size());
  for (const Envelope* m : messages) {
    // An empty `from` stays empty instead of becoming a bare "@machine".
    rows.push_back(RelayedMessage{m->id, m->from.empty() ? std::string() : to_text(RemoteAddress{m->from, m->from_machine}),
                                  m->body});
  }
  auto db = spools.get(*dir);
  if (!db) return std::unexpected(db.error());
  auto stored = append_relayed_all(**db, *dir, rows);
  if (!stored) {
    spools.drop(*dir);  // the next try opens afresh
    return std::unexpected(stored.error());
  }
  std::vector<InboundResult> results;
  for (const RelayedStore s : *stored) results.push_back(s == RelayedStore::Stored ? InboundResult::Stored : InboundResult::AlreadyStored);
  return results;
}

std::expected<InboundResult, Error> deliver_inbound(const Envelope& message) {
  const Envelope* one = &message;
  KeptSpools spools;
  auto delivered = deliver_inbound_all(spools, std::span(&one, 1));
  if (!delivered) return std::unexpected(delivered.error());
  // A successful batch of one holds one result, so front() is valid.
  return delivered->front();
}

}  // namespace vesk
