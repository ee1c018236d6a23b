#pragma once
// The JSON-RPC 2.0 layer of the agents' interface: what one line from the
// client is (a request, a notification, a response to us, or something to
// answer with an error), and the lines we write back. It knows nothing of
// methods or tools.

#include <nlohmann/json.hpp>

#include "common/types/json_dump.hpp"

#include <string>
#include <string_view>
#include <optional>
#include <variant>
#include <vector>

namespace vesk::mcp {

using Json = nlohmann::ordered_json;

// The JSON-RPC error codes we answer with.
enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kResourceNotFound = -32002,
};

struct Request {
  Json id;  // a string or an integer
  std::string method;
  Json params;  // an object (empty when the request had none)
};

struct Notification {
  std::string method;
  Json params;  // an object (empty when it had none)
};

// A response to a request of ours: we send none, so it is ignored.
struct ClientResponse {};

// Something that must be answered with an error: `id` is the request's when
// it could be read, else null.
struct BadMessage {
  Json id;
  int code = kInvalidRequest;
  std::string message;
  bool alone = false;  // answered as itself, never inside a batch's array (an empty batch)
};

using Incoming = std::variant<Request, Notification, ClientResponse, BadMessage>;

// One line as the client sent it. Never throws. A batch (an array) is a
// BadMessage here; parse_batch reads one where the revision allows it.
Incoming parse_message(std::string_view line);

// The messages of a batch line (a JSON array of them, in order); nullopt
// when the line is no array. An empty array is one BadMessage, `alone`.
std::optional<std::vector<Incoming>> parse_batch(std::string_view line);

// The lines we send, without their line feed. Text that is not valid UTF-8
// is replaced (U+FFFD), never escaped into something else.
std::string result_line(const Json& id, const Json& result);
std::string error_line(const Json& id, int code, std::string_view message, const Json& data = nullptr);
std::string notification_line(std::string_view method, const Json& params);

}  // namespace vesk::mcp
