// Who talks to whom: the pairs of sender and receiving perch over a time range.

#include <optional>
#include <string>

#include "common/outcomes/outcomes.hpp"
#include "vesk/log/log_overview.hpp"
#include "vesk/web/log_query.hpp"
#include "vesk/web/replies.hpp"

namespace vesk::web {

JsonReply graph_reply(const Query& query) {
  // Only the time range applies: the picture is of the whole home.
  const Query range = [&query](std::string_view name) -> std::optional<std::string> {
    if (name == "since" || name == "until") return query(name);
    return std::nullopt;
  };
  const auto request = log_request_of(range);
  if (!request) return request.error();
  const auto graph = talk_graph(request->since, request->until);
  if (!graph) return error_reply(graph.error());
  return record_reply(to_json(*graph));
}

}  // namespace vesk::web
