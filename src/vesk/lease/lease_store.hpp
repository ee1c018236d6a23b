#pragma once
// The lease database of the home: one row per leased pattern, with its
// holder, its place (repository), its mode, reason and times; beside them,
// the first commit of each repository seen, by its git directory. Every change
// is made inside one transaction of the caller's (BEGIN IMMEDIATE), so that
// what it read is still true when it writes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "common/sqlite/sqlite.hpp"

namespace vesk {

struct LeaseRow {
  std::int64_t id = 0;
  std::string holder;
  std::optional<std::int64_t> holder_pid;  // the holder's agent when granted; none: it had no pid
  std::string repo;                        // the place's top level, as shown
  std::string repo_key;                    // as compared (place_key)
  std::string first_commit;                // empty: none
  bool in_repository = false;
  std::string pattern;                     // stored form (lease_pattern)
  bool exclusive = true;
  std::string reason;
  std::int64_t taken_at = 0;               // Unix seconds
  std::int64_t expires_at = 0;
  std::string machine{};                   // empty: this machine's (a row of the database); else
                                           // another machine's, from the presence mirror (id 0)
};

// The rows read, and how many were skipped as not a lease (a value of the
// wrong type or a missing one): such a row is never trusted.
struct LeaseRows {
  std::vector<LeaseRow> rows;
  std::int64_t corrupt = 0;
};

// <home>/leases.db.
std::filesystem::path lease_db_file();

// Opens the lease database, creating it (private) when missing.
std::expected<sqlite::Connection, Error> open_lease_db();
// Opens it only when it exists (nullopt then): for readers that must not create it.
std::expected<std::optional<sqlite::Connection>, Error> open_existing_lease_db();

// Every row, or those of one place (its key or, when not empty, its first commit).
std::expected<LeaseRows, Error> read_lease_rows(sqlite::Connection& db);
std::expected<LeaseRows, Error> read_lease_rows(sqlite::Connection& db, std::string_view repo_key,
                                                std::string_view first_commit);

// The rows of one place that a grant must look at: `holder`'s own, and
// those that could meet a path whose first part is one of `first_parts`
// (plain_first_part of each path asked for): a row whose first part is a
// plain name other than those cannot. The rest are not read at all.
struct GrantScope {
  std::string holder;
  std::vector<std::string> first_parts;  // plain names, each without "/", in lower case: case does not count here
};
std::expected<LeaseRows, Error> read_lease_rows(sqlite::Connection& db, std::string_view repo_key,
                                                std::string_view first_commit, const GrantScope& scope);

std::expected<void, Error> insert_lease_row(sqlite::Connection& db, const LeaseRow& row);
std::expected<void, Error> delete_lease_rows(sqlite::Connection& db, const std::vector<std::int64_t>& ids);
// Removes every row of `holder`; the number removed.
std::expected<std::int64_t, Error> delete_leases_of(sqlite::Connection& db, std::string_view holder);

// The first commit kept for a repository's git directory, with the identity
// of that directory (file_identity) when it was learnt.
struct KnownFirstCommit {
  std::string identity;
  std::string first_commit;
};
std::expected<std::optional<KnownFirstCommit>, Error> read_known_first_commit(sqlite::Connection& db,
                                                                              std::string_view git_dir);
// Keeps (or replaces) the first commit of `git_dir`.
std::expected<void, Error> keep_first_commit(sqlite::Connection& db, std::string_view git_dir,
                                             std::string_view identity, std::string_view first_commit);

// A write transaction that rolls back unless committed.
class LeaseTransaction {
 public:
  static std::expected<LeaseTransaction, Error> begin(sqlite::Connection& db);
  LeaseTransaction(LeaseTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  LeaseTransaction& operator=(LeaseTransaction&&) = delete;
  ~LeaseTransaction();
  std::expected<void, Error> commit();

 private:
  explicit LeaseTransaction(sqlite::Connection* db) : db_(db) {}
  sqlite::Connection* db_ = nullptr;
};

}  // namespace vesk
