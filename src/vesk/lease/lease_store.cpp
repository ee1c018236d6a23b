/*
 * Keeps leases and the known first commits of git directories in one SQLite database below the
 * home root. A caller opens a connection and passes it to the functions that read and write, which
 * start no transaction themselves: LeaseTransaction around them makes a check and the writes that
 * follow it one step. The lease reads share one column list and one loop, which counts a malformed
 * row instead of failing on it. Rows come back whether or not they have expired, and conflicts are
 * for the caller to decide.
 */
#include "vesk/lease/lease_store.hpp"

#include <system_error>

#include "common/types/json_dump.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/names.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// A row's first part, as plain_first_part takes it (in lower case: a grant
// reads the rows that could meet it, and compares them itself), and whether
// it is a glob. A query uses each as it is written here, so that it finds
// the rows through the index made on it.
#define VESK_HEAD "substr(pattern, 1, instr(pattern || '/', '/') - 1)"
#define VESK_FOLDED_HEAD "lower(" VESK_HEAD ")"
// True when the first part holds a "*", "?" or "[" anywhere: "*.cpp" and "a[bc]" do, "src" does
// not. An escaped "\*" counts as a glob too, as it does in plain_first_part; that can only add a
// row to compare.
#define VESK_GLOB_HEAD VESK_HEAD " GLOB '*[*?[]*'"
constexpr std::string_view kFoldedHead = VESK_FOLDED_HEAD;
constexpr std::string_view kGlobHead = VESK_GLOB_HEAD;

// IF NOT EXISTS lets this run again on a database that has it all, but also leaves what exists as
// it is: a changed column or index expression under an old name does not reach an existing
// database.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS leases ("
    "id INTEGER PRIMARY KEY, "
    "holder TEXT NOT NULL, "
    "holder_pid INTEGER, "
    "repo TEXT NOT NULL, "
    "repo_key TEXT NOT NULL, "
    "first_commit TEXT NOT NULL, "
    "in_repository INTEGER NOT NULL, "
    "pattern TEXT NOT NULL, "
    "exclusive INTEGER NOT NULL, "
    "reason TEXT NOT NULL, "
    "taken_at INTEGER NOT NULL, "
    "expires_at INTEGER NOT NULL); "
    "CREATE INDEX IF NOT EXISTS leases_by_repo ON leases (repo_key); "
    "CREATE INDEX IF NOT EXISTS leases_by_first_commit ON leases (first_commit); "
    "CREATE INDEX IF NOT EXISTS leases_by_holder ON leases (holder); "
    "CREATE INDEX IF NOT EXISTS leases_by_head ON leases (" VESK_FOLDED_HEAD "); "
    "CREATE INDEX IF NOT EXISTS leases_with_glob_head ON leases (id) WHERE " VESK_GLOB_HEAD "; "
    "CREATE TABLE IF NOT EXISTS first_commits ("
    "git_dir TEXT PRIMARY KEY, "
    "identity TEXT NOT NULL, "
    "first_commit TEXT NOT NULL);";
// Not to reach the files built with this one.
#undef VESK_GLOB_HEAD
#undef VESK_FOLDED_HEAD
#undef VESK_HEAD

// row_at reads these by position, 0 to 11, so a change of order or a new column must be made in
// both places.
constexpr std::string_view kColumnNames =
    "id, holder, holder_pid, repo, repo_key, first_commit, in_repository, pattern, exclusive, reason, "
    "taken_at, expires_at";

// `from` becomes part of the SQL, so it holds fixed text only; values are bound as parameters.
std::string select_rows(std::string_view from) {
  return "SELECT " + std::string(kColumnNames) + " FROM " + std::string(from);
}

// The row at the statement, or nullopt when a column does not hold its type.
std::optional<LeaseRow> row_at(const sqlite::Statement& s) {
  const auto id = s.column_integer(0);
  auto holder = s.column_text(1);
  const auto pid = s.column_integer(2);
  auto repo = s.column_text(3);
  auto key = s.column_text(4);
  auto commit = s.column_text(5);
  const auto in_repository = s.column_integer(6);
  auto pattern = s.column_text(7);
  const auto exclusive = s.column_integer(8);
  auto reason = s.column_text(9);
  const auto taken = s.column_integer(10);
  const auto expires = s.column_integer(11);
  // A missing pid is valid only when the column is NULL; text there makes the row corrupt. An
  // empty holder or pattern does too, while an empty first commit is an ordinary value.
  if (!id || !holder || holder->empty() || (!pid && !s.column_is_null(2)) || !repo || !key || !commit ||
      !in_repository || !pattern || pattern->empty() || !exclusive || !reason || !taken || !expires) {
    return std::nullopt;
  }
  return LeaseRow{.id = *id, .holder = std::move(*holder), .holder_pid = pid, .repo = std::move(*repo),
                  .repo_key = std::move(*key), .first_commit = std::move(*commit),
                  .in_repository = *in_repository != 0, .pattern = std::move(*pattern),
                  .exclusive = *exclusive != 0, .reason = std::move(*reason), .taken_at = *taken,
                  .expires_at = *expires};
}

// The rows `statement` gives; with `reserve`, room made first for as many
// as the table has (growing a vector of a thousand rows step by step costs
// more than a count).
std::expected<LeaseRows, Error> rows_of(sqlite::Connection& db, sqlite::Statement& statement, bool reserve = true) {
  LeaseRows read;
  if (reserve) {
    // Counts the whole table even when the statement filters, so this may reserve more than is
    // needed.
    auto count = db.integer_of("SELECT count(*) FROM leases");
    if (!count) return std::unexpected(count.error());
    read.rows.reserve(static_cast<std::size_t>(*count));
  }
  for (;;) {
    auto more = statement.step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return read;
    if (auto row = row_at(statement)) {
      read.rows.push_back(std::move(*row));
    } else {
      // The row is skipped but reported in the count, so one bad row does not hide the others. An
      // error from step, in contrast, discards everything read so far.
      ++read.corrupt;
    }
  }
}

}  // namespace

fs::path lease_db_file() { return home_root() / names::kLeases; }

std::expected<sqlite::Connection, Error> open_lease_db() {
  auto db = sqlite::open_shared(lease_db_file(), kSchema);
  if (!db) return std::unexpected(db.error().with_context("cannot open the lease database: "));
  return db;
}

// Tells "no database yet" (nullopt) from one that cannot be opened (an error).
std::expected<std::optional<sqlite::Connection>, Error> open_existing_lease_db() {
  std::error_code ec;
  if (!fs::exists(lease_db_file(), ec)) return std::nullopt;
  auto db = open_lease_db();
  if (!db) return std::unexpected(db.error());
  return std::optional(std::move(*db));
}

std::expected<LeaseRows, Error> read_lease_rows(sqlite::Connection& db) {
  auto statement = db.prepare(select_rows("leases") + " ORDER BY id");
  if (!statement) return std::unexpected(statement.error());
  return rows_of(db, *statement);
}

// Gives candidates, a wider set than same_place accepts: a row with the same key but a different
// first commit is returned too. The test for '' keeps a place without a first commit from matching
// every row that has none.
std::expected<LeaseRows, Error> read_lease_rows(sqlite::Connection& db, std::string_view repo_key,
                                                std::string_view first_commit) {
  // A scan in the table's order: cheaper than joining what two indexes
  // find and sorting it, for the thousands of rows a home holds.
  auto statement = db.prepare(select_rows("leases") +
                              " NOT INDEXED WHERE repo_key = ?1 OR (?2 <> '' AND first_commit = ?2) ORDER BY id");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = sqlite::bind_all(*statement, repo_key, first_commit); !bound) return std::unexpected(bound.error());
  return rows_of(db, *statement);
}

// A row found by two of the lookups, such as the holder's own "*.cpp", still comes out once, since
// IN only tests membership.
std::expected<LeaseRows, Error> read_lease_rows(sqlite::Connection& db, std::string_view repo_key,
                                                std::string_view first_commit, const GrantScope& scope) {
  // Three lookups, each by an index of its own: the holder's rows, those
  // whose first part is one asked for, and those whose first part is a glob.
  auto statement = db.prepare(select_rows("leases") +
                              " WHERE (repo_key = ?1 OR (?2 <> '' AND first_commit = ?2)) AND id IN ("
                              "SELECT id FROM leases WHERE holder = ?3 "
                              "UNION ALL SELECT id FROM leases WHERE " + std::string(kFoldedHead) +
                              " IN (SELECT value FROM json_each(?4)) "
                              "UNION ALL SELECT id FROM leases WHERE " + std::string(kGlobHead) + ") ORDER BY id");
  if (!statement) return std::unexpected(statement.error());
  // One JSON array lets a single parameter carry any number of parts. They are compared as literal
  // text with the lowered first part, so they must be plain names in lower case; with none, only
  // the holder's rows and those starting with a glob are found.
  nlohmann::json parts = nlohmann::json::array();
  for (const std::string& part : scope.first_parts) parts.push_back(part);
  if (auto bound = sqlite::bind_all(*statement, repo_key, first_commit, scope.holder, compact_json(parts)); !bound) {
    return std::unexpected(bound.error());
  }
  // No count first: it would walk the whole table, which the index lookups avoid.
  return rows_of(db, *statement, false);
}

// `row.id` is ignored: SQLite assigns the id, which is not handed back. Equal leases are not
// merged; each call adds a row.
std::expected<void, Error> insert_lease_row(sqlite::Connection& db, const LeaseRow& row) {
  auto statement = db.prepare(
      "INSERT INTO leases (holder, holder_pid, repo, repo_key, first_commit, in_repository, pattern, exclusive, "
      "reason, taken_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  if (!statement) return std::unexpected(statement.error());
  // Each bind runs only if the one before succeeded, so the first error is the one returned.
  auto bound = statement->bind(1, row.holder);
  if (bound) bound = row.holder_pid ? statement->bind(2, *row.holder_pid) : statement->bind_null(2);
  if (bound) bound = statement->bind(3, row.repo);
  if (bound) bound = statement->bind(4, row.repo_key);
  if (bound) bound = statement->bind(5, row.first_commit);
  if (bound) bound = statement->bind(6, std::int64_t{row.in_repository ? 1 : 0});
  if (bound) bound = statement->bind(7, row.pattern);
  if (bound) bound = statement->bind(8, std::int64_t{row.exclusive ? 1 : 0});
  if (bound) bound = statement->bind(9, row.reason);
  if (bound) bound = statement->bind(10, row.taken_at);
  if (bound) bound = statement->bind(11, row.expires_at);
  if (!bound) return std::unexpected(bound.error());
  return statement->run();
}

// An id that no longer exists is no error. If one delete fails, the earlier ones stand unless the
// caller's transaction is rolled back.
std::expected<void, Error> delete_lease_rows(sqlite::Connection& db, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return {};
  auto statement = db.prepare("DELETE FROM leases WHERE id = ?1");
  if (!statement) return std::unexpected(statement.error());
  for (const std::int64_t id : ids) {
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    statement->reset();
    if (auto bound = statement->bind(1, id); !bound) return std::unexpected(bound.error());
    if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  }
  return {};
}

std::expected<std::int64_t, Error> delete_leases_of(sqlite::Connection& db, std::string_view holder) {
  auto statement = db.prepare("DELETE FROM leases WHERE holder = ?1");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, holder); !bound) return std::unexpected(bound.error());
  if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  // Read at once, as the next write on this connection replaces the number.
  return db.changes();
}

std::expected<std::optional<KnownFirstCommit>, Error> read_known_first_commit(sqlite::Connection& db,
                                                                              std::string_view git_dir) {
  // `git_dir` is the primary key, so there is one row at most and a single step is enough.
  auto statement = db.prepare("SELECT identity, first_commit FROM first_commits WHERE git_dir = ?1");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, git_dir); !bound) return std::unexpected(bound.error());
  auto found = statement->step();
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::nullopt;
  auto identity = statement->column_text(0);
  auto first_commit = statement->column_text(1);
  if (!identity || !first_commit || first_commit->empty()) return std::nullopt;  // not trusted: asked again
  return KnownFirstCommit{.identity = std::move(*identity), .first_commit = std::move(*first_commit)};
}

std::expected<void, Error> keep_first_commit(sqlite::Connection& db, std::string_view git_dir,
                                             std::string_view identity, std::string_view first_commit) {
  // A git directory made again at the same path has a new identity but the same key; the update
  // replaces its old row where a plain insert would fail.
  auto statement = db.prepare(
      "INSERT INTO first_commits (git_dir, identity, first_commit) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (git_dir) DO UPDATE SET identity = excluded.identity, first_commit = excluded.first_commit");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = sqlite::bind_all(*statement, git_dir, identity, first_commit); !bound) {
    return std::unexpected(bound.error());
  }
  return statement->run();
}

std::expected<LeaseTransaction, Error> LeaseTransaction::begin(sqlite::Connection& db) {
  // IMMEDIATE takes the write lock now. A plain BEGIN would wait until the first write, and
  // another process could add a lease between the caller's read and its insert.
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) {
    return std::unexpected(begun.error().with_context("cannot lock the lease database: "));
  }
  return LeaseTransaction(&db);
}

LeaseTransaction::~LeaseTransaction() {
  // Still set only when commit was not called, as on an early return with an error. A destructor
  // cannot report a failure, so the result is dropped.
  if (db_ != nullptr) (void)db_->exec("ROLLBACK");
}

std::expected<void, Error> LeaseTransaction::commit() {
  // Cleared first so that the destructor does not roll back as well. It also means commit may be
  // called only once.
  sqlite::Connection* db = std::exchange(db_, nullptr);
  // A failed COMMIT can leave the transaction open, and the next BEGIN on this connection would
  // then fail, hence the rollback.
  if (auto done = db->exec("COMMIT"); !done) {
    (void)db->exec("ROLLBACK");
    return std::unexpected(done.error().with_context("cannot write the lease database: "));
  }
  return {};
}

}  // namespace vesk
