#pragma once
// A small HTTP client for tests of the web server, over a real loopback TCP
// connection: whole requests with chosen headers, raw bytes for malformed
// ones, and an event stream read as it arrives. Every call gives up after a
// few seconds instead of hanging the test.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test {

struct HttpReply {
  int status = 0;  // 0: the connection closed without an answer
  std::map<std::string, std::string> headers{};  // names in lowercase
  std::string body{};
};

struct HttpCall {
  std::string method = "GET";
  std::string target = "/";
  // Sent as they are; Host is added as 127.0.0.1:<port> unless given here
  // (an empty value leaves it out).
  std::map<std::string, std::string> headers{};
  std::string body{};
};

HttpReply http_call(std::uint16_t port, const HttpCall& call);

// Writes `bytes` as they are, then reads until the server closes (or the
// limit): the raw answer, empty when none came.
std::string raw_exchange(std::uint16_t port, const std::string& bytes);

// One server-sent event.
struct ServerEvent {
  std::string name;
  std::string data;
};

// An open event stream: GET `target` and read events as they come.
class EventReader {
 public:
  EventReader(std::uint16_t port, const std::string& target);
  ~EventReader();
  int status() const;  // of the answer's header
  // The next event for which `wanted` holds (others are skipped), within `limit`.
  std::optional<ServerEvent> next(const std::function<bool(const ServerEvent&)>& wanted,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vesk::test
