// Who talks to whom: the pairs of sender and receiving perch over a time range.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vesk/log/log.hpp"
#include "vesk/web/log_query.hpp"
#include "vesk/web/replies.hpp"

namespace vesk::web {
namespace {

using Json = nlohmann::ordered_json;

struct Pair {
  std::uint64_t count = 0;
  std::int64_t last_at = 0;
};

Json bound_json(std::int64_t bound, std::int64_t open_value) {
  return bound == open_value ? Json(nullptr) : Json(bound);
}

}  // namespace

Reply graph_reply(const Query& query) {
  // Only the time range applies: the picture is of the whole home.
  const Query range = [&query](std::string_view name) -> std::optional<std::string> {
    if (name == "since" || name == "until") return query(name);
    return std::nullopt;
  };
  const auto request = log_request_of(range);
  if (!request) return request.error();
  const auto messages = read_log(*request);
  if (!messages) return log_error_reply(messages.error());

  std::map<std::pair<std::string, std::string>, Pair> pairs;
  std::set<std::string> perches;
  for (const LogMessage& m : *messages) {
    Pair& pair = pairs[{m.from, m.perch}];
    ++pair.count;
    pair.last_at = std::max(pair.last_at, m.created_at);
    perches.insert(m.from);
    perches.insert(m.perch);
  }
  std::vector<std::pair<std::pair<std::string, std::string>, Pair>> edges(pairs.begin(), pairs.end());
  std::ranges::stable_sort(edges, std::greater{}, [](const auto& edge) { return edge.second.count; });

  Json edge_list = Json::array();
  for (const auto& [ends, pair] : edges) {
    edge_list.push_back(Json{{"from", ends.first}, {"to", ends.second}, {"count", pair.count}, {"last_at", pair.last_at}});
  }
  const Json body{{"since", bound_json(request->since, std::numeric_limits<std::int64_t>::min())},
                  {"until", bound_json(request->until, std::numeric_limits<std::int64_t>::max())},
                  {"perches", perches},
                  {"edges", std::move(edge_list)}};
  return Reply{.status = 200, .body = body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace vesk::web
