#include "common/spool/spool_reader.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/time.hpp"
#include "common/spool/spool.hpp"
#include "common/spool/spool_sql.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// The columns a reader gets, in InboxMessage's order. The casts keep a row
// that another program stored with other types readable rather than lost.
constexpr std::string_view kColumns =
    "id, CAST(from_id AS TEXT), CAST(body AS TEXT), CAST(created_at AS INTEGER)";
// Oldest first; a negative limit (?2) means none.
constexpr std::string_view kOldestFirst = " ORDER BY created_at, id LIMIT ?2";

const std::string kReadPending = std::string("SELECT ")
                                     .append(kColumns)
                                     .append(" FROM messages WHERE ")
                                     .append(spool_sql::kPendingAt)
                                     .append(kOldestFirst);

// One statement, so one write transaction: the rows it picks are marked
// before any other writer can look, and those it returns are exactly the ones
// it changed from pending to delivered.
const std::string kClaimPending = std::string("UPDATE messages SET delivered = 1 WHERE delivered = 0 AND id IN ")
                                      .append("(SELECT id FROM messages WHERE ")
                                      .append(spool_sql::kPendingAt)
                                      .append(kOldestFirst)
                                      .append(") RETURNING ")
                                      .append(kColumns);

constexpr std::string_view kPruneDelivered = "DELETE FROM messages WHERE delivered <> 0 AND created_at < ?1";

// Runs `sql` with ?1 = now and ?2 = the limit, collecting every row.
std::expected<std::vector<InboxMessage>, Error> messages_of(sqlite::Connection& db, std::string_view sql,
                                                            std::int64_t now, std::optional<std::int64_t> limit) {
  auto query = db.prepare(sql);
  if (!query) return std::unexpected(query.error());
  for (auto bound : {query->bind(1, now), query->bind(2, limit.value_or(-1))}) {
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
  if (auto bound = prune->bind(1, now - kDeliveredKept.count()); !bound) return bound;
  return prune->run();
}

}  // namespace

std::expected<std::vector<InboxMessage>, Error> read_pending(const fs::path& dir, std::optional<std::int64_t> limit) {
  auto db = open_spool(dir);
  if (!db) return std::unexpected(db.error());
  auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());
  return messages_of(*db, kReadPending, *now, limit);
}

std::expected<TakenMessages, Error> take_pending(const fs::path& dir, std::optional<std::int64_t> limit) {
  auto db = open_spool(dir);
  if (!db) return std::unexpected(db.error());
  auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());
  auto claimed = messages_of(*db, kClaimPending, *now, limit);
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
