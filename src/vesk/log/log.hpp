#pragma once
// The log command: the conversation of the home, read from every perch's
// spool (or one perch's), delivered messages included. It only reads: no
// perch, spool or marker is created, changed or consumed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"
#include "platform/file_identity.hpp"

namespace vesk {

struct LogRequest {
  std::optional<std::string> perch;  // one perch's spool instead of every one
  std::optional<std::string> from;   // only this sender's messages
  std::int64_t since = std::numeric_limits<std::int64_t>::min();  // created_at bounds, inclusive
  std::int64_t until = std::numeric_limits<std::int64_t>::max();
  std::optional<std::int64_t> limit;  // only the newest N
  std::optional<std::string> search;  // only messages whose bodies match this FTS5 query
  bool mark_matches = false;          // with a search: give each message its matches
  // Read through the search index (created under <home>/search when
  // missing) instead of every spool: for readers that ask again and again,
  // such as the web page. The answer is the same. A search always is.
  bool through_index = false;
};

// The log's order: by time (the second, then the arrival within it, a row
// without one first), then perch, then id. Every reader of the log sorts
// with it.
bool log_order(const LogMessage& a, const LogMessage& b);

// A log as a face asks for it, each argument as text as given.
struct LogArguments {
  std::optional<std::string> perch{};
  std::optional<std::string> with{};
  std::optional<std::string> search{};  // FTS5 query syntax
  std::optional<std::string> since{};   // an RFC 3339 time or a count of s, m, h or d before now
  std::optional<std::string> until{};
  std::optional<std::string> limit{};   // a whole number, 1 or more
};

// The request the arguments ask for (mark_matches and through_index are the
// face's to set), or a usage error: a perch id that cannot name a perch, a
// search of only white space, a limit or bound out of its form.
std::expected<LogRequest, Error> log_request_of(const LogArguments& arguments);

// The messages the request asks for, oldest first (by time, then perch, then
// id). A perch without a spool has none. Without a perch, a search or
// through_index, the messages sent from here to other machines that came
// back refused are among them (LogMessage::receipt). A perch without a spool has none. A search goes through the search
// index (search_index.hpp), brought up to date first, and gives each message
// its matches when asked; through_index reads the same way without a search.
// Errors: a perch id that cannot name a perch (usage); "no perch <id>" when
// its directory does not exist; a spool that cannot be read; a search FTS5
// cannot read (usage); a search index that cannot be opened or written.
std::expected<std::vector<LogMessage>, Error> read_log(const LogRequest& request);

// One perch's conversation: what its spool holds (sent to it) and what it
// sent to any perch, in the log's order, the request's limit keeping the
// newest. A usage error when the request names no perch; read_log's errors.
std::expected<std::vector<LogMessage>, Error> read_conversation(const LogRequest& request);

// How far a spool has been read: its newest id read, and which file it was
// (a perch removed and made again starts a new spool, its ids from 1).
struct FollowedSpool {
  std::int64_t newest = 0;
  std::optional<FileIdentity> file{};
};

// The log as it grows: the first poll answers what read_log would, each
// later one, oldest first, what was stored since the one before, in perches
// that appeared meanwhile too. No message is returned twice. Errors as read_log's.
class LogFollower {
 public:
  explicit LogFollower(LogRequest request) : request_(std::move(request)) {}
  std::expected<std::vector<LogMessage>, Error> poll();
  // The spools that the polls since the last call could not read, each once
  // until it can be read again: the others are followed all the same.
  std::vector<Error> take_troubles();

 private:
  LogRequest request_;
  std::map<std::filesystem::path, FollowedSpool> seen_;  // each spool's newest id read
  std::set<std::int64_t> seen_refused_;                 // the refused messages shown
  std::int64_t seen_row_ = 0;                           // through the index: its newest row read
  std::set<std::filesystem::path> unreadable_;          // the spools told of as unreadable
  std::vector<Error> troubles_;
};

}  // namespace vesk
