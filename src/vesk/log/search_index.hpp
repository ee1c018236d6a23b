#pragma once
// The log's full-text index: <home>/search/index.db, a copy of the messages
// the spools hold, searchable with SQLite's FTS5. The log's readers keep it,
// never the senders: each search first brings it up to date with the spools
// that changed since the one before, so sending pays nothing for it. A spool
// is re-read when its files changed, and rows the spool no longer holds
// (retention, a cleared perch) leave the index then too. Private like the
// rest of the home; it can be removed at any time and is rebuilt on demand.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"
#include "common/sqlite/sqlite.hpp"

namespace vesk {

// A spool the log reads: the perch's id and its directory.
struct SpoolRef {
  std::string perch;
  std::filesystem::path dir;
};

struct SearchQuery {
  std::string words;  // FTS5 query syntax
  std::optional<std::filesystem::path> spool_dir;  // only this spool's messages
  std::optional<std::string> from;
  std::int64_t since = 0;
  std::int64_t until = 0;
  std::optional<std::int64_t> limit;  // only the newest N
  std::int64_t after_row = 0;         // only what the index took in after this row
};

struct SearchResult {
  std::vector<LogMessage> messages;  // oldest first, each with its matches
  std::int64_t newest_row = 0;       // at least every row the index held when read
};

class SearchIndex {
 public:
  // Opens the index, creating it (and its private directory) when missing.
  static std::expected<SearchIndex, Error> open();

  // Brings the index up to date with `spools`; with `whole_home`, they are
  // every spool there is and the others' messages are dropped. Errors: a spool
  // or the index that cannot be read or written.
  std::expected<void, Error> catch_up(const std::vector<SpoolRef>& spools, bool whole_home);

  // The indexed messages that match. Errors: a query FTS5 cannot parse
  // (InvalidData, with its reason), an index that cannot be read.
  std::expected<SearchResult, Error> search(const SearchQuery& query);

 private:
  explicit SearchIndex(sqlite::Connection db) : db_(std::move(db)) {}
  sqlite::Connection db_;
};

}  // namespace vesk
