#pragma once
// The log's index: <home>/search/index.db, a copy of the messages the spools
// hold, searchable with SQLite's FTS5 and cheap to read across every spool
// at once. The log's readers keep it, never the senders: each reader first
// brings it up to date with the spools that changed since the one before, so
// sending pays nothing for it. A spool is re-read when its files changed, and
// rows the spool no longer holds (retention, a cleared perch) leave the index
// then too. Private like the rest of the home; it can be removed at any time
// and is rebuilt on demand.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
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
  std::optional<std::string> words;  // FTS5 query syntax; none: every message
  bool mark_matches = false;         // with words: each message's matches (read from its body again)
  std::optional<std::filesystem::path> spool_dir;  // only this spool's messages
  std::optional<std::string> from;
  std::int64_t since = 0;
  std::int64_t until = 0;
  std::optional<std::int64_t> limit;  // only the newest N
  std::int64_t after_row = 0;         // only what the index took in after this row
};

struct SearchResult {
  std::vector<LogMessage> messages;  // oldest first (by time, perch, id), with matches when asked
  std::int64_t newest_row = 0;       // at least every row the index held when read
};

class SearchIndex {
 public:
  // Opens the index, creating it (and its private directory) when missing;
  // an index of an older layout is emptied, to be filled again.
  static std::expected<SearchIndex, Error> open();

  // Brings the index up to date with `spools`; with `whole_home`, they are
  // every spool there is and the others' messages are dropped. Each spool is
  // taken in on its own, so `cancelled` (asked before each) can end it early
  // and leave what was done. Errors: a spool or the index that cannot be
  // read or written.
  std::expected<void, Error> catch_up(const std::vector<SpoolRef>& spools, bool whole_home,
                                      const std::function<bool()>& cancelled = {});

  // The indexed messages that match. Errors: a query FTS5 cannot parse
  // (a usage error, with its reason), an index that cannot be read.
  std::expected<SearchResult, Error> search(const SearchQuery& query);

  // The messages of each of `spools` still pending at `now` (not delivered,
  // a time to live not run out), by the spool's directory; one without any
  // is left out. Errors: an index that cannot be read.
  std::expected<std::map<std::filesystem::path, std::int64_t>, Error> pending_counts(
      const std::vector<SpoolRef>& spools, std::int64_t now);

  // Every pair of sender and receiving perch with messages stored between
  // `since` and `until` (inclusive), ordered by sender, then perch.
  // Errors: an index that cannot be read.
  std::expected<std::vector<TalkPair>, Error> talk_pairs(std::int64_t since, std::int64_t until);

 private:
  explicit SearchIndex(sqlite::Connection db) : db_(std::move(db)) {}
  sqlite::Connection db_;
};

}  // namespace vesk
