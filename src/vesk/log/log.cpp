#include "vesk/log/log.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/spool/spool_history.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/perch_walk.hpp"
#include "vesk/log/search_index.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// The spools the request reads: its perch's, or every walked perch's whose
// name is text (any other cannot be named on the command line either).
std::expected<std::vector<SpoolRef>, Error> spools_of(const LogRequest& request) {
  if (request.perch) {
    if (!can_name_perch_dir(*request.perch)) {
      return std::unexpected(Error("\"" + lossy_utf8(*request.perch) + "\" cannot name a perch", ErrorKind::InvalidData));
    }
    const std::optional<fs::path> dir = existing_perch_dir(*request.perch);
    if (!dir) return std::unexpected(Error("no perch " + lossy_utf8(*request.perch), ErrorKind::NotFound));
    return std::vector<SpoolRef>{{*request.perch, *dir}};
  }
  std::vector<SpoolRef> spools;
  // A home without perches stays as it is: the walk would create its veskery directory.
  if (!existing_veskery_dir()) return spools;
  for (PerchDir& walked : walk_perch_dirs().value_or(std::vector<PerchDir>{})) {
    if (auto name = file_name_text(walked.dir)) spools.push_back({std::move(*name), std::move(walked.dir)});
  }
  return spools;
}

HistoryFilter filter_of(const LogRequest& request, std::int64_t after_id) {
  return HistoryFilter{
      .from = request.from, .since = request.since, .until = request.until, .after_id = after_id, .newest = request.limit};
}

// Reads each spool after the id `seen` holds for it, noting the newest id read.
std::expected<std::vector<LogMessage>, Error> read_spools(const std::vector<SpoolRef>& spools,
                                                          const LogRequest& request,
                                                          std::map<fs::path, std::int64_t>& seen) {
  std::vector<LogMessage> messages;
  for (const SpoolRef& spool : spools) {
    std::int64_t& newest = seen[spool.dir];
    auto history = read_history(spool.dir, filter_of(request, newest));
    if (!history) {
      return std::unexpected(Error("cannot read the spool of " + lossy_utf8(spool.perch) + ": " + history.error().message));
    }
    // Rows the filter or the limit left out are passed over for good.
    newest = std::max(newest, history->newest_id);
    for (HistoryEntry& entry : history->entries) {
      messages.push_back(LogMessage{.perch = spool.perch,
                                    .id = entry.message.id,
                                    .from = std::move(entry.message.from),
                                    .body = std::move(entry.message.body),
                                    .created_at = entry.message.created_at,
                                    .delivered = entry.delivered,
                                    .matches = {}});
    }
  }
  std::ranges::sort(messages, {}, [](const LogMessage& m) { return std::tie(m.created_at, m.perch, m.id); });
  // Each spool gave its newest N; of all of them, the newest N overall.
  if (request.limit && messages.size() > static_cast<std::size_t>(*request.limit)) {
    messages.erase(messages.begin(), messages.end() - *request.limit);
  }
  return messages;
}

// The matches of the request's search stored in the index after `seen_row`,
// which becomes the newest row read.
std::expected<std::vector<LogMessage>, Error> search_spools(const std::vector<SpoolRef>& spools,
                                                            const LogRequest& request, std::int64_t& seen_row) {
  // Nothing to search: no index is made for it.
  if (spools.empty()) return std::vector<LogMessage>{};
  auto index = SearchIndex::open();
  if (!index) return std::unexpected(index.error());
  if (auto caught_up = index->catch_up(spools, !request.perch); !caught_up) return std::unexpected(caught_up.error());
  auto found = index->search(SearchQuery{.words = *request.search,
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

}  // namespace

std::expected<std::vector<LogMessage>, Error> read_log(const LogRequest& request) {
  const auto spools = spools_of(request);
  if (!spools) return std::unexpected(spools.error());
  if (request.search) {
    std::int64_t seen_row = 0;
    return search_spools(*spools, request, seen_row);
  }
  std::map<fs::path, std::int64_t> seen;
  return read_spools(*spools, request, seen);
}

std::expected<std::vector<LogMessage>, Error> LogFollower::poll() {
  const auto spools = spools_of(request_);
  if (!spools) return std::unexpected(spools.error());
  auto messages = request_.search ? search_spools(*spools, request_, seen_row_) : read_spools(*spools, request_, seen_);
  // A limit only shapes the first read; whatever lands later is shown.
  if (messages) request_.limit.reset();
  return messages;
}

}  // namespace vesk
