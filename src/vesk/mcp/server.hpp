#pragma once
// Internal to the tool server: the server layer, which maps methods to
// handlers, runs the calls that may wait on threads of their own, and keeps
// the calls in flight (for cancellation and progress) and the subscriptions
// (server.cpp; what it tells the client unasked, server_updates.cpp).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cancellation.hpp"
#include "common/spool/spool_watcher.hpp"
#include "vesk/mcp/jsonrpc.hpp"
#include "vesk/mcp/line_reader.hpp"
#include "vesk/mcp/mcp.hpp"
#include "vesk/mcp/session.hpp"
#include "vesk/mcp/tools.hpp"
#include "vesk/mcp/workers.hpp"

namespace vesk::mcp {

// What a handler answers: a result, or a JSON-RPC error.
struct RpcReply {
  Json result;
  int error_code = 0;  // 0: the result stands
  std::string error_message;
  Json error_data;        // the error's data member, when not null
  bool deferred = false;  // no answer now: the request stays open (a listen)
  // Set when the answer holds messages taken for it: a call the client
  // cancelled puts them back instead of answering.
  std::function<void()> give_back;
};

// The answers of one batch of requests (server.cpp).
struct ServerBatch;

inline RpcReply error_reply(int code, std::string message) {
  RpcReply reply;
  reply.error_code = code;
  reply.error_message = std::move(message);
  return reply;
}

inline RpcReply result_reply(Json result) {
  RpcReply reply;
  reply.result = std::move(result);
  return reply;
}

// The "uri" of a request's params, or empty.
inline std::string uri_of(const Json& params) {
  const auto uri = params.find("uri");
  return uri != params.end() && uri->is_string() ? uri->get<std::string>() : std::string();
}

// A request being served, on a thread of its own when it may wait.
struct InFlight {
  Json id;
  bool modern = false;  // of the stateless revision: its result says its type
  std::shared_ptr<ServerBatch> batch;  // the batch it came in, if any
  Json progress_token;  // null: the client asked for no progress
  Cancellation cancellation;
  bool dropped = false;  // the client cancelled it: it wants no answer (guarded by the server's mutex)
  std::chrono::steady_clock::time_point last_progress;
  std::int64_t progress = 0;
};

class Server {
 public:
  explicit Server(const McpOptions& options);

  // Serves until the input ends or a reason to stop comes up; then cancels
  // what is in flight and gives the perch up.
  void run();

  // One line from the client (the reader thread calls this).
  void handle_line(Line line);
  // The client's input has ended.
  void input_ended();

  // Writes one protocol line to standard output, whole, flushed; false when
  // it could not be.
  bool write_line(const std::string& line);

 private:
  struct Method;
  using Batch = ServerBatch;
  // A subscriptions/listen request, open until the client cancels it.
  struct Listen {
    Json id;
    std::map<std::string, std::string, std::less<>> fingerprints;  // uri -> its last fingerprint
  };

  void handle_message(Incoming message, const std::shared_ptr<Batch>& batch);
  void handle_batch(std::vector<Incoming> messages);
  bool batches_allowed() const;
  void handle_request(Request request, const std::shared_ptr<Batch>& batch);
  void handle_notification(const Notification& notification);
  void run_in_flight(std::shared_ptr<InFlight> call, Json params, RpcReply (Server::*handler)(const Json&, InFlight&));
  // Answers `call`: false when its answer could not be written.
  bool answer(const InFlight& call, const RpcReply& reply);
  std::string answer_line(const InFlight& call, const RpcReply& reply) const;
  // Hands one answer (or none) of `batch` on: written at once without one.
  void deliver(const std::shared_ptr<Batch>& batch, std::optional<std::string> line);
  Json capabilities() const;
  bool subscribed(std::string_view uri) const;  // the server's mutex held

  RpcReply initialize(const Json& params, InFlight&);
  RpcReply discover(const Json& params, InFlight&);
  RpcReply listen(const Json& params, InFlight& call);
  RpcReply ping(const Json& params, InFlight&);
  RpcReply list_tools(const Json& params, InFlight&);
  RpcReply call_tool(const Json& params, InFlight& call);
  RpcReply list_resources(const Json& params, InFlight&);
  RpcReply list_resource_templates(const Json& params, InFlight&);
  RpcReply read_resource(const Json& params, InFlight&);
  RpcReply subscribe(const Json& params, InFlight&);
  RpcReply unsubscribe(const Json& params, InFlight&);

  std::string instructions() const;
  bool should_end();
  void send_progress();
  void announce_updates();
  // Sends the session a notice of the messages that landed since the last.
  void wake_session();
  void shut_down();

  const std::optional<std::uint32_t> parent_pid_;
  const bool wake_notices_;
  Session session_;
  KeptSends sends_;
  Workers workers_;
  std::mutex out_mutex_;

  mutable std::mutex mutex_;  // guards what follows
  std::string negotiated_;    // the revision initialize settled on
  std::map<std::string, Listen> listens_;  // by the request id's JSON
  std::condition_variable wake_;
  bool input_ended_ = false;
  bool host_ended_ = false;
  bool stop_asked_ = false;
  bool inbox_landed_ = false;
  bool spools_changed_ = false;  // the watcher saw a change under the perches
  std::map<std::string, std::shared_ptr<InFlight>> in_flight_;  // by the request id's JSON
  std::size_t running_ = 0;
  std::map<std::string, std::string, std::less<>> subscriptions_;  // uri -> its last fingerprint
  std::chrono::steady_clock::time_point inbox_read_{}, perches_looked_{};
  std::string inbox_files_;  // inbox_files_look at the last look
  bool wake_due_ = false;    // the inbox changed since the last notice
  std::optional<std::int64_t> woken_up_to_;  // the newest message announced (or there at the start)
  std::chrono::steady_clock::time_point woken_at_{};
  SpoolWatcher watcher_;  // last: it ends before what it wakes
};

}  // namespace vesk::mcp
