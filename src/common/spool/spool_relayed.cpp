#include "common/spool/spool_relayed.hpp"

#include "base/time.hpp"
#include "common/spool/spool.hpp"

namespace vesk {
namespace {

constexpr std::string_view kFind = "SELECT 1 FROM messages WHERE relay_id = ?1";
constexpr std::string_view kInsert =
    "INSERT INTO messages (from_id, body, created_at, ttl_seconds, deferred, relay_id) VALUES (?1, ?2, ?3, 0, 0, ?4)";

std::expected<RelayedStore, Error> store(sqlite::Connection& db, std::string_view relay_id, std::string_view from,
                                         std::string_view body) {
  auto find = db.prepare(kFind);
  if (!find) return std::unexpected(find.error());
  if (auto bound = find->bind(1, relay_id); !bound) return std::unexpected(bound.error());
  auto found = find->step();
  if (!found) return std::unexpected(found.error());
  if (*found) return RelayedStore::AlreadyStored;
  auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());
  auto insert = db.prepare(kInsert);
  if (!insert) return std::unexpected(insert.error());
  for (auto bound : {insert->bind(1, from), insert->bind(2, body), insert->bind(3, *now), insert->bind(4, relay_id)}) {
    if (!bound) return std::unexpected(bound.error());
  }
  if (auto done = insert->run(); !done) return std::unexpected(done.error());
  return RelayedStore::Stored;
}

}  // namespace

std::expected<RelayedStore, Error> append_relayed(const std::filesystem::path& dir, std::string_view relay_id,
                                                  std::string_view from, std::string_view body) {
  std::expected<RelayedStore, Error> result;
  {
    auto db = open_spool(dir);
    if (!db) return std::unexpected(db.error());
    // The look and the insert under one write lock: two relays of one home
    // cannot both miss the row and both store it.
    if (auto begun = db->exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    result = store(*db, relay_id, from, body);
    if (result) {
      if (auto committed = db->exec("COMMIT"); !committed) result = std::unexpected(committed.error());
    }
    if (!result) (void)db->exec("ROLLBACK");
  }  // closed before the marker tells the reader to look
  if (result && *result == RelayedStore::Stored) mark_has_messages(dir);
  return result;
}

}  // namespace vesk
