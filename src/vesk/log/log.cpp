#include "vesk/log/log.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/relay/outbox.hpp"
#include "common/requests/argument.hpp"
#include "common/requests/ids.hpp"
#include "common/spool/spool_history.hpp"
#include "common/veskery/names.hpp"
#include "vesk/log/log_spools.hpp"
#include "vesk/log/search_index.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

HistoryFilter filter_of(const LogRequest& request, std::int64_t after_id) {
  return HistoryFilter{
      .from = request.from, .since = request.since, .until = request.until, .after_id = after_id, .newest = request.limit};
}

// The messages sent from this home that came back refused, which no spool
// holds: with the whole home's log (not one perch's), those not in `seen`,
// which then holds them.
std::expected<void, Error> add_refused(const LogRequest& request, std::set<std::int64_t>& seen,
                                       std::vector<LogMessage>& messages) {
  if (request.perch) return {};
  auto refused = refused_messages(request.since);
  if (!refused) return std::unexpected(refused.error().with_context("cannot read the relay's outbox: "));
  for (RefusedMessage& r : *refused) {
    if (r.created_at > request.until || (request.from && r.from != *request.from) || !seen.insert(r.seq).second) continue;
    messages.push_back(LogMessage{.perch = to_text(r.to),
                                  .id = r.seq,
                                  .from = std::move(r.from),
                                  .body = std::move(r.body),
                                  .created_at = r.created_at,
                                  .delivered = false,
                                  .receipt = std::move(r.receipt),
                                  .matches = {},
                                  .arrived_us = std::nullopt});
  }
  return {};
}

// Reads each spool after the id `seen` holds for it, noting the newest id
// read, and the refused messages not in `seen_refused`.
std::expected<std::vector<LogMessage>, Error> read_spools(const std::vector<SpoolRef>& spools,
                                                          const LogRequest& request,
                                                          std::map<fs::path, FollowedSpool>& seen,
                                                          std::set<std::int64_t>& seen_refused,
                                                          std::map<fs::path, Error>* unreadable = nullptr) {
  std::vector<LogMessage> messages;
  if (auto added = add_refused(request, seen_refused, messages); !added) return std::unexpected(added.error());
  for (const SpoolRef& spool : spools) {
    FollowedSpool& followed = seen[spool.dir];
    // A spool made anew (another file, or one whose ids fell back) is read
    // from its start.
    const std::optional<FileIdentity> file = file_identity(spool.dir / names::kSpool);
    if (followed.file && file && *followed.file != *file) followed.newest = 0;
    followed.file = file;
    auto history = read_history(spool.dir, filter_of(request, followed.newest));
    if (history && history->newest_id < followed.newest) {
      followed.newest = 0;
      history = read_history(spool.dir, filter_of(request, 0));
    }
    if (!history) {
      Error why("cannot read the spool of " + lossy_utf8(spool.perch) + ": " + history.error().message);
      // A follower goes on with the others, and looks at this one again next time.
      if (unreadable != nullptr) {
        unreadable->insert_or_assign(spool.dir, std::move(why));
        continue;
      }
      return std::unexpected(why);
    }
    if (unreadable != nullptr) unreadable->erase(spool.dir);
    // Rows the filter or the limit left out are passed over for good.
    followed.newest = std::max(followed.newest, history->newest_id);
    for (HistoryEntry& entry : history->entries) {
      messages.push_back(LogMessage{.perch = spool.perch,
                                    .id = entry.message.id,
                                    .from = std::move(entry.message.from),
                                    .body = std::move(entry.message.body),
                                    .created_at = entry.message.created_at,
                                    .delivered = entry.delivered,
                                    .receipt = std::nullopt,
                                    .matches = {},
                                    .arrived_us = entry.arrived_us});
    }
  }
  std::ranges::sort(messages, log_order);
  // Each spool gave its newest N; of all of them, the newest N overall.
  if (request.limit && messages.size() > static_cast<std::size_t>(*request.limit)) {
    messages.erase(messages.begin(), messages.end() - *request.limit);
  }
  return messages;
}

// The messages the request asks for that the index took in after
// `seen_row`, which becomes the newest row read.
std::expected<std::vector<LogMessage>, Error> read_index(const std::vector<SpoolRef>& spools,
                                                         const LogRequest& request, std::int64_t& seen_row) {
  // Nothing to read: no index is made for it.
  if (spools.empty()) return std::vector<LogMessage>{};
  auto index = caught_up_index(spools, !request.perch);
  if (!index) return std::unexpected(index.error());
  auto found = index->search(SearchQuery{.words = request.search,
                                         .mark_matches = request.mark_matches,
                                         .spool_dir = request.perch ? std::optional(spools.front().dir) : std::nullopt,
                                         .from = request.from,
                                         .since = request.since,
                                         .until = request.until,
                                         .limit = request.limit,
                                         .after_row = seen_row});
  if (!found) return std::unexpected(found.error());
  seen_row = std::max(seen_row, found->newest_row);
  return std::move(found->messages);
}

bool reads_index(const LogRequest& request) { return request.search || request.through_index; }

}  // namespace

bool log_order(const LogMessage& a, const LogMessage& b) {
  constexpr std::int64_t kStartOfSecond = std::numeric_limits<std::int64_t>::min();
  using Key = std::tuple<std::int64_t, std::int64_t, const std::string&, std::int64_t>;
  return Key(a.created_at, a.arrived_us.value_or(kStartOfSecond), a.perch, a.id) <
         Key(b.created_at, b.arrived_us.value_or(kStartOfSecond), b.perch, b.id);
}

std::expected<LogRequest, Error> log_request_of(const LogArguments& arguments) {
  LogRequest request;
  if (arguments.perch) {
    if (auto checked = check_perch_id(*arguments.perch); !checked) return std::unexpected(checked.error());
  }
  request.perch = arguments.perch;
  request.from = arguments.with;
  if (arguments.search && trim_unicode_whitespace(*arguments.search).empty()) {
    return std::unexpected(Error::usage("needs the words to look for", "search"));
  }
  request.search = arguments.search;
  if (arguments.limit) {
    auto limit = read_whole_number("limit", *arguments.limit, 1);
    if (!limit) return std::unexpected(limit.error());
    request.limit = *limit;
  }
  if (!arguments.since && !arguments.until) return request;
  const auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());
  for (const auto& [name, text, bound] : {std::tuple{"since", &arguments.since, &request.since},
                                          std::tuple{"until", &arguments.until, &request.until}}) {
    if (!*text) continue;
    auto time = read_point_in_time(name, **text, *now);
    if (!time) return std::unexpected(time.error());
    *bound = *time;
  }
  return request;
}

std::expected<std::vector<LogMessage>, Error> read_log(const LogRequest& request) {
  const auto spools = spools_of(request.perch);
  if (!spools) return std::unexpected(spools.error());
  if (reads_index(request)) {
    std::int64_t seen_row = 0;
    return read_index(*spools, request, seen_row);
  }
  std::map<fs::path, FollowedSpool> seen;
  std::set<std::int64_t> seen_refused;
  return read_spools(*spools, request, seen, seen_refused);
}

std::expected<std::vector<LogMessage>, Error> read_conversation(const LogRequest& request) {
  if (!request.perch) return std::unexpected(Error::usage("is missing: whose conversation?", "perch"));
  auto received = read_log(request);
  if (!received) return std::unexpected(received.error());
  LogRequest sent_request = request;
  sent_request.from = std::exchange(sent_request.perch, std::nullopt);
  auto sent = read_log(sent_request);
  if (!sent) return std::unexpected(sent.error());
  std::vector<LogMessage> messages = std::move(*received);
  // A message it sent to itself is in both.
  std::ranges::copy_if(std::move(*sent), std::back_inserter(messages),
                       [&](const LogMessage& m) { return m.perch != *request.perch; });
  std::ranges::sort(messages, log_order);
  if (request.limit && messages.size() > static_cast<std::size_t>(*request.limit)) {
    messages.erase(messages.begin(), messages.end() - *request.limit);
  }
  return messages;
}

std::expected<std::vector<LogMessage>, Error> LogFollower::poll() {
  const auto spools = spools_of(request_.perch);
  if (!spools) return std::unexpected(spools.error());
  std::map<fs::path, Error> unreadable;
  auto messages = reads_index(request_) ? read_index(*spools, request_, seen_row_)
                                        : read_spools(*spools, request_, seen_, seen_refused_, &unreadable);
  // Each spool that cannot be read is told once, until it can be again.
  for (auto it = unreadable_.begin(); it != unreadable_.end();) {
    it = unreadable.contains(*it) ? std::next(it) : unreadable_.erase(it);
  }
  for (auto& [dir, why] : unreadable) {
    if (unreadable_.insert(dir).second) troubles_.push_back(std::move(why));
  }
  // A limit only shapes the first read; whatever lands later is shown.
  if (messages) request_.limit.reset();
  return messages;
}

std::vector<Error> LogFollower::take_troubles() { return std::exchange(troubles_, {}); }

}  // namespace vesk
