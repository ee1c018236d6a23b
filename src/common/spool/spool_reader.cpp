#include "common/spool/spool_reader.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/time.hpp"
#include "common/spool/retention.hpp"
#include "common/spool/spool.hpp"
#include "common/spool/spool_sql.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// The columns a reader gets, in InboxMessage's order. The casts keep a row
// that another program stored with other types readable rather than lost.
constexpr std::string_view kColumns =
    "id, CAST(from_id AS TEXT), CAST(body AS TEXT), CAST(created_at AS INTEGER)";
// The filter: ?3 = 1 keeps only the sender ?4; ?5 is the id to come after.
constexpr std::string_view kFiltered = " AND (?3 = 0 OR from_id = ?4) AND id > ?5";
// Oldest first; a negative limit (?2) means none.
constexpr std::string_view kOldestFirst = " ORDER BY created_at, id LIMIT ?2";

const std::string kReadPending = std::string("SELECT ")
                                     .append(kColumns)
                                     .append(" FROM messages WHERE ")
                                     .append(spool_sql::kPendingAt)
                                     .append(kFiltered)
                                     .append(kOldestFirst);

// One statement, so one write transaction: the rows it picks are marked
// before any other writer can look, and those it returns are exactly the ones
// it changed from pending to delivered. With a limit, the oldest rows are
// picked first; without one every pending row is, and no order is needed.
const std::string kClaimOldestPending = std::string("UPDATE messages SET delivered = 1 WHERE delivered = 0 AND id IN ")
                                            .append("(SELECT id FROM messages WHERE ")
                                            .append(spool_sql::kPendingAt)
                                            .append(kFiltered)
                                            .append(kOldestFirst)
                                            .append(") RETURNING ")
                                            .append(kColumns);
const std::string kClaimAllPending = std::string("UPDATE messages SET delivered = 1 WHERE ")
                                         .append(spool_sql::kPendingAt)
                                         .append(kFiltered)
                                         .append(" RETURNING ")
                                         .append(kColumns);

constexpr std::string_view kNewestId = "SELECT COALESCE(MAX(id), 0) FROM messages";

// The newest row stays, whatever its age: a new row's id is one more than the
// largest, so keeping it means no id is ever given out twice, and a reader
// waiting for what comes after a given id never takes a new message for an
// old one.
constexpr std::string_view kPruneDelivered =
    "DELETE FROM messages WHERE delivered <> 0 AND created_at < ?1 AND id < (SELECT MAX(id) FROM messages)";

// Runs `sql` with ?1 = now, ?2 = the limit and ?3..?5 = the filter, collecting every row.
std::expected<std::vector<InboxMessage>, Error> messages_of(sqlite::Connection& db, std::string_view sql,
                                                            std::int64_t now, std::optional<std::int64_t> limit,
                                                            const MessageFilter& filter) {
  auto query = db.prepare(sql);
  if (!query) return std::unexpected(query.error());
  for (auto bound : {query->bind(1, now), query->bind(2, limit.value_or(-1)),
                     query->bind(3, std::int64_t{filter.from ? 1 : 0}), query->bind(4, filter.from.value_or("")),
                     query->bind(5, filter.after_id)}) {
    if (!bound) return std::unexpected(bound.error());
  }
  std::vector<InboxMessage> messages;
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    messages.push_back(InboxMessage{.id = query->column_integer(0).value_or(0),
                                    .from = query->column_text(1).value_or(""),
                                    .body = query->column_text(2).value_or(""),
                                    .created_at = query->column_integer(3).value_or(0)});
  }
  return messages;
}

std::expected<void, Error> prune_delivered(sqlite::Connection& db, std::int64_t now) {
  auto prune = db.prepare(kPruneDelivered);
  if (!prune) return std::unexpected(prune.error());
  if (auto bound = prune->bind(1, now - delivered_retention().count()); !bound) return bound;
  return prune->run();
}

}  // namespace

std::expected<std::vector<InboxMessage>, Error> read_pending(const fs::path& dir, std::optional<std::int64_t> limit,
                                                             const MessageFilter& filter) {
  auto db = open_spool(dir);
  if (!db) return std::unexpected(db.error());
  auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());
  return messages_of(*db, kReadPending, *now, limit, filter);
}

std::expected<std::int64_t, Error> newest_message_id(const fs::path& dir) {
  const auto exists = spool_exists(dir);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return 0;
  auto db = open_spool(dir);
  if (!db) return std::unexpected(db.error());
  return db->integer_of(kNewestId);
}

std::expected<TakenMessages, Error> take_pending(const fs::path& dir, std::optional<std::int64_t> limit,
                                                 const MessageFilter& filter) {
  auto db = open_spool(dir);
  if (!db) return std::unexpected(db.error());
  auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());
  auto claimed = messages_of(*db, limit ? kClaimOldestPending : kClaimAllPending, *now, limit, filter);
  if (!claimed) return std::unexpected(claimed.error());
  // RETURNING gives no order of its own.
  std::ranges::sort(*claimed, {}, [](const InboxMessage& m) { return std::pair(m.created_at, m.id); });
  TakenMessages taken{.messages = std::move(*claimed), .still_pending = 0};
  // Taken is taken: when the count fails, say something may be left.
  taken.still_pending = spool_sql::count_pending(*db, *now).value_or(1);
  (void)prune_delivered(*db, *now);
  return taken;
}

}  // namespace vesk
