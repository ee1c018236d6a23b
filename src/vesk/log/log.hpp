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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"

namespace vesk {

struct LogRequest {
  std::optional<std::string> perch;  // one perch's spool instead of every one
  std::optional<std::string> from;   // only this sender's messages
  std::int64_t since = std::numeric_limits<std::int64_t>::min();  // created_at bounds, inclusive
  std::int64_t until = std::numeric_limits<std::int64_t>::max();
  std::optional<std::int64_t> limit;  // only the newest N
  std::optional<std::string> search;  // only messages whose body matches this full-text query
};

// The messages the request asks for, oldest first (by time, then perch, then
// id). A perch without a spool has none.
// Errors: a perch id that cannot name a perch; "no perch <id>" when its
// directory does not exist; a spool that cannot be read.
std::expected<std::vector<LogMessage>, Error> read_log(const LogRequest& request);

// The log as it grows: the first poll answers what read_log would, each
// later one, oldest first, what was stored since the one before, in perches
// that appeared meanwhile too. No message is returned twice. Errors as read_log's.
class LogFollower {
 public:
  explicit LogFollower(LogRequest request) : request_(std::move(request)) {}
  std::expected<std::vector<LogMessage>, Error> poll();

 private:
  LogRequest request_;
  std::map<std::filesystem::path, std::int64_t> seen_;  // each spool's newest id read
};

}  // namespace vesk
