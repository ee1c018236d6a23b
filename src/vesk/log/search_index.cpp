#include "vesk/log/search_index.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "base/text/text.hpp"
#include "common/spool/spool_files.hpp"
#include "common/spool/spool_history.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/names.hpp"
#include "platform/private_files.hpp"
#include "vesk/log/spool_key.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// `messages` holds the copies; `bodies` indexes their bodies (external
// content, kept in step by the triggers). `row` only grows, so a reader can
// ask for what came in after the rows it has seen. `spools` holds each spool's
// file stamp as it was when the spool was last read. The other indexes serve
// the newest messages, one sender's (and who sent to whom, read from the
// index alone), and each spool's pending ones (likewise).
constexpr std::string_view kIndexSchema =
    "CREATE TABLE IF NOT EXISTS spools ("
    "key TEXT PRIMARY KEY, stamp TEXT NOT NULL, trusted INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS messages ("
    "row INTEGER PRIMARY KEY AUTOINCREMENT, spool TEXT NOT NULL, perch TEXT NOT NULL, id INTEGER NOT NULL, "
    "from_id TEXT NOT NULL, body TEXT NOT NULL, created_at INTEGER NOT NULL, delivered INTEGER NOT NULL, "
    "ttl_seconds INTEGER NOT NULL, arrived_us INTEGER, UNIQUE (spool, id));"
    "CREATE INDEX IF NOT EXISTS messages_by_time ON messages (created_at, arrived_us, perch, id);"
    "CREATE INDEX IF NOT EXISTS messages_by_pair ON messages (from_id, perch, created_at);"
    "CREATE INDEX IF NOT EXISTS messages_pending ON messages (spool, ttl_seconds, created_at) WHERE delivered = 0;"
    "CREATE VIRTUAL TABLE IF NOT EXISTS bodies USING fts5(body, content = 'messages', content_rowid = 'row');"
    "CREATE TRIGGER IF NOT EXISTS messages_added AFTER INSERT ON messages BEGIN "
    "INSERT INTO bodies (rowid, body) VALUES (new.row, new.body); END;"
    "CREATE TRIGGER IF NOT EXISTS messages_removed AFTER DELETE ON messages BEGIN "
    "INSERT INTO bodies (bodies, rowid, body) VALUES ('delete', old.row, old.body); END;";

// The layout kIndexSchema makes, kept as the database's user_version. An index
// of another one (or none: made before layouts were numbered) is dropped
// and made again; its stamps would otherwise pass over spools whose copies
// lack what this layout keeps.
constexpr std::int64_t kLayout = 3;
constexpr std::string_view kSetLayout = "PRAGMA user_version = 3";
constexpr std::string_view kDropAll =
    "DROP TABLE IF EXISTS bodies; DROP TABLE IF EXISTS messages; DROP TABLE IF EXISTS spools;";

constexpr std::string_view kSpoolStamps = "SELECT key, stamp, trusted FROM spools";
constexpr std::string_view kSpoolStamp = "SELECT stamp, trusted FROM spools WHERE key = ?1";
constexpr std::string_view kSetStamp =
    "INSERT INTO spools (key, stamp, trusted) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (key) DO UPDATE SET stamp = excluded.stamp, trusted = excluded.trusted";
constexpr std::string_view kForgetSpool = "DELETE FROM spools WHERE key = ?1";
constexpr std::string_view kForgetSpoolMessages = "DELETE FROM messages WHERE spool = ?1";
constexpr std::string_view kIndexedIds = "SELECT id FROM messages WHERE spool = ?1";
constexpr std::string_view kRemoveMessage = "DELETE FROM messages WHERE spool = ?1 AND id = ?2";
// A perch cleared and made again numbers its messages from 1 once more: a
// copy that differs from the row with its id is replaced, not kept.
constexpr std::string_view kRemoveIfChanged =
    "DELETE FROM messages WHERE spool = ?1 AND id = ?2 AND "
    "(perch IS NOT ?3 OR from_id IS NOT ?4 OR body IS NOT ?5 OR created_at IS NOT ?6 OR ttl_seconds IS NOT ?7 "
    "OR arrived_us IS NOT ?8)";
constexpr std::string_view kAddMessage =
    "INSERT INTO messages (spool, perch, id, from_id, body, created_at, ttl_seconds, arrived_us, delivered) "
    "VALUES (?1, ?3, ?2, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT (spool, id) DO UPDATE SET delivered = excluded.delivered WHERE delivered IS NOT excluded.delivered";

// A file whose last change is older than this has a stamp that tells every
// later change: file times advance in ticks of some milliseconds, so a change
// within the tick of the one before, at the same size, would look the same.
constexpr std::chrono::seconds kSettled{2};

struct SpoolStamp {
  std::string text;  // size and time of the spool and its log, "-" for a missing file
  bool settled = true;
};

SpoolStamp stamp_of(const fs::path& dir, fs::file_time_type now) {
  SpoolStamp stamp;
  for (const fs::path& file : spool_files(dir)) {
    const std::optional<SpoolFileState> state = spool_file_state(file);
    stamp.text += to_text(state) + ";";
    if (state && state->size && state->written > now - kSettled) stamp.settled = false;
  }
  return stamp;
}

struct KnownSpool {
  std::string stamp;
  bool trusted = false;
};

std::expected<std::map<std::string, KnownSpool>, Error> known_spools(sqlite::Connection& db) {
  auto query = db.prepare(kSpoolStamps);
  if (!query) return std::unexpected(query.error());
  std::map<std::string, KnownSpool> known;
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return known;
    known[query->column_text(0).value_or("")] =
        KnownSpool{.stamp = query->column_text(1).value_or(""), .trusted = query->column_integer(2).value_or(0) != 0};
  }
}

// The stamp noted for one spool, read inside the transaction that would
// copy it: another reader may have copied it meanwhile.
std::expected<std::optional<KnownSpool>, Error> known_spool(sqlite::Connection& db, std::string_view key) {
  auto query = db.prepare(kSpoolStamp);
  if (!query) return std::unexpected(query.error());
  if (auto bound = query->bind(1, key); !bound) return std::unexpected(bound.error());
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return KnownSpool{.stamp = query->column_text(0).value_or(""), .trusted = query->column_integer(1).value_or(0) != 0};
}

bool still_matches(const std::optional<KnownSpool>& known, const SpoolStamp& stamp) {
  return known && known->trusted && known->stamp == stamp.text;
}

std::expected<void, Error> run_with(sqlite::Connection& db, std::string_view sql, std::string_view key) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, key); !bound) return bound;
  return statement->run();
}

std::expected<std::set<std::int64_t>, Error> indexed_ids(sqlite::Connection& db, std::string_view key) {
  auto query = db.prepare(kIndexedIds);
  if (!query) return std::unexpected(query.error());
  if (auto bound = query->bind(1, key); !bound) return std::unexpected(bound.error());
  std::set<std::int64_t> ids;
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return ids;
    ids.insert(query->column_integer(0).value_or(0));
  }
}

// Makes the index's copy of one spool what the spool holds now.
std::expected<void, Error> copy_spool(sqlite::Connection& db, const SpoolRef& spool, std::string_view key) {
  auto history = read_history(spool.dir, HistoryFilter{});
  if (!history) {
    return std::unexpected(history.error().with_context("cannot read the spool of " + lossy_utf8(spool.perch) + ": "));
  }
  auto gone = indexed_ids(db, key);
  if (!gone) return std::unexpected(gone.error());
  auto remove_changed = db.prepare(kRemoveIfChanged);
  if (!remove_changed) return std::unexpected(remove_changed.error());
  auto add = db.prepare(kAddMessage);
  if (!add) return std::unexpected(add.error());
  for (const HistoryEntry& entry : history->entries) {
    const InboxMessage& m = entry.message;
    gone->erase(m.id);
    for (sqlite::Statement* statement : {&*remove_changed, &*add}) {
      statement->reset();
      auto bound =
          sqlite::bind_all(*statement, key, m.id, spool.perch, m.from, m.body, m.created_at, entry.ttl_seconds);
      if (bound) bound = entry.arrived_us ? statement->bind(8, *entry.arrived_us) : statement->bind_null(8);
      if (!bound) return bound;
    }
    if (auto removed = remove_changed->run(); !removed) return removed;
    if (auto bound = add->bind(9, std::int64_t{entry.delivered ? 1 : 0}); !bound) return bound;
    if (auto added = add->run(); !added) return added;
  }
  auto remove = db.prepare(kRemoveMessage);
  if (!remove) return std::unexpected(remove.error());
  for (const std::int64_t id : *gone) {
    remove->reset();
    if (auto bound = sqlite::bind_all(*remove, key, id); !bound) return bound;
    if (auto removed = remove->run(); !removed) return removed;
  }
  return {};
}

std::expected<void, Error> set_stamp(sqlite::Connection& db, std::string_view key, const SpoolStamp& stamp) {
  auto statement = db.prepare(kSetStamp);
  if (!statement) return std::unexpected(statement.error());
  auto bound = sqlite::bind_all(*statement, key, stamp.text, std::int64_t{stamp.settled ? 1 : 0});
  if (!bound) return bound;
  return statement->run();
}

std::expected<void, Error> forget_spool(sqlite::Connection& db, std::string_view key) {
  if (auto forgotten = run_with(db, kForgetSpoolMessages, key); !forgotten) return forgotten;
  return run_with(db, kForgetSpool, key);
}

// A search reads each page of the index about once: a cache of a few pages
// keeps the top of the trees it walks, and spares the memory a bigger one
// takes (touching fresh memory costs more than reading a page again from the
// system's cache). Taking spools in changes the same pages again and again,
// and has SQLite's usual cache for it.
constexpr std::string_view kReadCache = "PRAGMA cache_size = 64";
constexpr std::string_view kWriteCache = "PRAGMA cache_size = -2000";

// The writing cache for as long as it lives, the reading one after. A cache
// size that cannot be set only costs time.
class WriteCache {
 public:
  explicit WriteCache(sqlite::Connection& db) : db_(db) { (void)db_.exec(kWriteCache); }
  ~WriteCache() { (void)db_.exec(kReadCache); }
  WriteCache(const WriteCache&) = delete;
  WriteCache& operator=(const WriteCache&) = delete;

 private:
  sqlite::Connection& db_;
};

// Runs `work` in a write transaction of its own.
template <class Work>
std::expected<void, Error> in_transaction(sqlite::Connection& db, Work work) {
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return begun;
  std::expected<void, Error> done = work();
  if (!done) {
    (void)db.exec("ROLLBACK");
    return done;
  }
  return db.exec("COMMIT");
}

// The write transactions of a catch-up: each takes in the spools that
// changed for up to kBatchTime, so that a reader in another process waits
// about that long at most, while each commit writes the index's pages once
// for many spools rather than once for each.
class WriteBatch {
 public:
  explicit WriteBatch(sqlite::Connection& db) : db_(db) {}
  ~WriteBatch() {
    if (open_) (void)db_.exec("ROLLBACK");
  }
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  // Runs `work` in the batch's transaction (begun when none is open); a
  // failure rolls the whole batch back.
  template <class Work>
  std::expected<void, Error> run(Work work) {
    if (!open_) {
      if (auto begun = db_.exec("BEGIN IMMEDIATE"); !begun) return begun;
      open_ = true;
      begun_at_ = std::chrono::steady_clock::now();
    }
    if (std::expected<void, Error> done = work(); !done) {
      open_ = false;
      (void)db_.exec("ROLLBACK");
      return done;
    }
    if (std::chrono::steady_clock::now() - begun_at_ < kBatchTime) return {};
    return commit();
  }

  std::expected<void, Error> commit() {
    if (!open_) return {};
    open_ = false;
    return db_.exec("COMMIT");
  }

 private:
  static constexpr std::chrono::milliseconds kBatchTime{100};
  sqlite::Connection& db_;
  bool open_ = false;
  std::chrono::steady_clock::time_point begun_at_;
};

std::expected<std::int64_t, Error> layout_of(sqlite::Connection& db) { return db.integer_of("PRAGMA user_version"); }

// Gives the index kIndexSchema's layout, dropping one of another. Looked at again
// inside the transaction: another reader may be laying it out at once.
std::expected<void, Error> lay_out(sqlite::Connection& db) {
  auto layout = layout_of(db);
  if (!layout) return std::unexpected(layout.error());
  if (*layout == kLayout) return {};
  return in_transaction(db, [&]() -> std::expected<void, Error> {
    auto current = layout_of(db);
    if (!current) return std::unexpected(current.error());
    if (*current == kLayout) return {};
    if (auto dropped = db.exec(kDropAll); !dropped) return dropped;
    if (auto made = db.exec(kIndexSchema); !made) return made;
    return db.exec(kSetLayout);
  });
}

std::expected<sqlite::Connection, Error> open_laid_out(const fs::path& file) {
  auto db = sqlite::open_shared(file, "");
  if (!db) return std::unexpected(db.error());
  if (auto laid_out = lay_out(*db); !laid_out) return std::unexpected(laid_out.error());
  return db;
}

// Removes the index and its journal files; false when any stays.
bool remove_index(const fs::path& file) {
  bool removed = true;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ec;
    fs::path part = file;
    part += suffix;
    fs::remove(part, ec);
    removed = removed && !ec;
  }
  return removed;
}

}  // namespace

std::expected<SearchIndex, Error> SearchIndex::open() {
  const fs::path dir = home_root() / names::kSearch;
  if (auto made = create_private_directories(dir); !made) {
    return std::unexpected(made.error().with_context("cannot create " + path_to_text_lossy(dir) + ": "));
  }
  const fs::path file = dir / names::kSearchIndex;
  auto db = open_laid_out(file);
  // The index is a copy of the spools: one that is no database (a crash,
  // a disk's fault, a stray file) is made again rather than kept failing.
  if (!db && db.error().is_invalid_data() && remove_index(file)) db = open_laid_out(file);
  if (!db) return std::unexpected(db.error().with_context("cannot open the search index: "));
  // A copy that can be made again: a power cut may lose its last catch-up, never corrupt it.
  if (auto relaxed = db->exec("PRAGMA synchronous = NORMAL"); !relaxed) return std::unexpected(relaxed.error());
  // Each copied row journals the pages it changes, for its statement (its
  // trigger could fail): kept in memory, not written to a file row by row.
  if (auto in_memory = db->exec("PRAGMA temp_store = MEMORY"); !in_memory) return std::unexpected(in_memory.error());
  (void)db->exec(kReadCache);
  return SearchIndex(std::move(*db));
}

std::expected<void, Error> SearchIndex::catch_up(const std::vector<SpoolRef>& spools, bool whole_home,
                                                 const std::function<bool()>& cancelled) {
  // The catch-ups of one process take turns: one that waited then finds the
  // spools taken in, rather than copying them again or polling for the lock.
  static std::mutex turns;
  std::lock_guard turn(turns);
  auto known = known_spools(db_);
  if (!known) return std::unexpected(known.error());
  const auto now = fs::file_time_type::clock::now();
  std::optional<WriteCache> cache;  // made at the first write
  WriteBatch batch(db_);
  for (const SpoolRef& spool : spools) {
    if (cancelled && cancelled()) return batch.commit();
    const std::string key = spool_key(spool.dir);
    // Taken before the read: a change made meanwhile shows at the next look.
    const SpoolStamp stamp = stamp_of(spool.dir, now);
    const auto found = known->find(key);
    const bool unchanged = found != known->end() && still_matches(found->second, stamp);
    if (found != known->end()) known->erase(found);
    if (unchanged) continue;
    if (!cache) cache.emplace(db_);
    auto copied = batch.run([&]() -> std::expected<void, Error> {
      // Another process may have taken it in since the stamps were read.
      auto noted = known_spool(db_, key);
      if (!noted) return std::unexpected(noted.error());
      if (still_matches(*noted, stamp)) return {};
      if (auto copy = copy_spool(db_, spool, key); !copy) return copy;
      return set_stamp(db_, key, stamp);
    });
    if (!copied) return copied;
  }
  if (auto committed = batch.commit(); !committed) return committed;
  if (!whole_home || known->empty()) return {};
  if (!cache) cache.emplace(db_);
  return in_transaction(db_, [&]() -> std::expected<void, Error> {
    for (const auto& [key, spool] : *known) {
      if (auto forgotten = forget_spool(db_, key); !forgotten) return forgotten;
    }
    return {};
  });
}

}  // namespace vesk
