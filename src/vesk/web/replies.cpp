#include "vesk/web/replies.hpp"

#include "common/types/json_dump.hpp"

namespace vesk::web {

JsonReply error_reply(int status, std::string_view message) {
  return JsonReply{.status = status, .body = compact_json(nlohmann::ordered_json{{"error", message}})};
}

JsonReply error_reply(const Error& error) {
  const int status = error.is_usage() ? 400 : error.is_not_found() ? 404 : 500;
  if (error.argument.empty()) return error_reply(status, error.message);
  return error_reply(status, error.argument + " " + error.message);
}

JsonReply record_reply(std::expected<std::string, Error> record) {
  if (!record) return error_reply(record.error());
  return JsonReply{.status = 200, .body = std::move(*record)};
}

}  // namespace vesk::web
