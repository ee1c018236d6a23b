#pragma once
// The person's web page: an HTTP server on 127.0.0.1 that serves one
// self-contained page (compiled into the program), the JSON the page reads
// (perches, the conversation feed, one perch's conversation, who talks to
// whom, sending as the person) and a stream of Server-Sent Events that pushes
// landed messages and changed perches. It only reads the home, except for
// the messages the person sends.
//
// Every request must come from a program of the server's own user, carry the
// server's token, name the server itself as its Host, and (when it says where
// it comes from) come from the page's own Origin; anything else is refused
// with 403 and nothing is done for it.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "base/error.hpp"

namespace vesk {

struct WebOptions {
  std::uint16_t port = 0;  // 0: a free port the system picks
};

class WebServer {
 public:
  // Makes a fresh token (128 bits from the system's random source), binds
  // 127.0.0.1:port and serves on threads of its own until stop().
  // Errors: the port cannot be bound, no random bytes.
  static std::expected<std::unique_ptr<WebServer>, Error> start(const WebOptions& options);

  ~WebServer();  // stop()
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  std::uint16_t port() const;
  const std::string& token() const;
  // The page's address with the token: http://127.0.0.1:PORT/?token=TOKEN
  std::string url() const;

  // Ends the event streams, stops accepting and waits for the requests under
  // way. Idempotent.
  void stop();

  struct State;

 private:
  explicit WebServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The line that says a server listens: {"url","port"}.
std::string readiness_json(const WebServer& server);

}  // namespace vesk
