#include "vesk/mcp/jsonrpc.hpp"

#include "common/types/bounded_json.hpp"
#include "common/types/json_dump.hpp"
#include "common/types/strict_json.hpp"
namespace vesk::mcp {
namespace {

Incoming parse_object(const Json& message);

bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

// A request's or notification's params: absent means none; anything but an
// object is wrong for every method we serve.
bool read_params(const Json& message, Json& params) {
  const auto found = message.find("params");
  if (found == message.end()) {
    params = Json::object();
    return true;
  }
  if (!found->is_object()) return false;
  params = *found;
  return true;
}

}  // namespace

namespace {

// The line as JSON, nested no deeper than any request needs.
std::optional<Json> parse_line(std::string_view line) { return parse_bounded_json<Json>(line, strict_json::kMaxDepth); }

}  // namespace

Incoming parse_message(std::string_view line) {
  std::optional<Json> parsed = parse_line(line);
  if (!parsed) return BadMessage{nullptr, kParseError, "Parse error: the line is not JSON, or nests too deep"};
  Json message = std::move(*parsed);
  if (!message.is_object()) {
    return BadMessage{nullptr, kInvalidRequest, "Invalid Request: one JSON-RPC object per line (no batches)"};
  }
  return parse_object(message);
}

std::optional<std::vector<Incoming>> parse_batch(std::string_view line) {
  const std::optional<Json> parsed = parse_line(line);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  const Json& batch = *parsed;
  std::vector<Incoming> messages;
  if (batch.empty()) {
    messages.emplace_back(BadMessage{nullptr, kInvalidRequest, "Invalid Request: an empty batch", /*alone=*/true});
  }
  for (const Json& message : batch) {
    if (message.is_object()) {
      messages.push_back(parse_object(message));
    } else {
      messages.emplace_back(BadMessage{nullptr, kInvalidRequest, "Invalid Request: a batch holds JSON-RPC objects"});
    }
  }
  return messages;
}

namespace {

Incoming parse_object(const Json& message) {
  const auto version = message.find("jsonrpc");
  const auto id = message.find("id");
  const auto method = message.find("method");
  const bool has_id = id != message.end();
  if (has_id && !valid_id(*id)) {
    return BadMessage{nullptr, kInvalidRequest, "Invalid Request: an id must be a string or an integer"};
  }
  const Json reply_id = has_id ? *id : Json(nullptr);
  if (version == message.end() || *version != "2.0") {
    return BadMessage{reply_id, kInvalidRequest, "Invalid Request: \"jsonrpc\" must be \"2.0\""};
  }
  if (method == message.end()) {
    if (has_id && (message.contains("result") || message.contains("error"))) return ClientResponse{};
    return BadMessage{reply_id, kInvalidRequest, "Invalid Request: no method"};
  }
  if (!method->is_string()) return BadMessage{reply_id, kInvalidRequest, "Invalid Request: the method must be a string"};
  Json params;
  if (!read_params(message, params)) {
    if (!has_id) return Notification{method->get<std::string>(), Json::object()};
    return BadMessage{reply_id, kInvalidParams, "Invalid params: \"params\" must be an object"};
  }
  if (!has_id) return Notification{method->get<std::string>(), std::move(params)};
  return Request{*id, method->get<std::string>(), std::move(params)};
}

}  // namespace


std::string result_line(const Json& id, const Json& result) {
  Json line = Json::object();
  line["jsonrpc"] = "2.0";
  line["id"] = id;
  line["result"] = result;
  return compact_json(line);
}

std::string error_line(const Json& id, int code, std::string_view message, const Json& data) {
  Json line = Json::object();
  line["jsonrpc"] = "2.0";
  line["id"] = id;
  line["error"] = {{"code", code}, {"message", std::string(message)}};
  if (!data.is_null()) line["error"]["data"] = data;
  return compact_json(line);
}

std::string notification_line(std::string_view method, const Json& params) {
  Json line = Json::object();
  line["jsonrpc"] = "2.0";
  line["method"] = std::string(method);
  line["params"] = params;
  return compact_json(line);
}

}  // namespace vesk::mcp
