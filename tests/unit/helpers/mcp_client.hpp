#pragma once
// A `vesk mcp` server in a child process, spoken to through its standard
// input and output as an assistant would: requests written a line each, and
// every line it answers collected by a reader thread, in order.

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helpers/child.hpp"

namespace vesk::test {

using Json = nlohmann::ordered_json;

class McpClient {
 public:
  // Starts `vesk mcp args...` (the test's environment; standard error into a
  // file under `io`, created); through `launcher` (a program and its first
  // arguments, which start the server as their child) when one is given.
  McpClient(const std::filesystem::path& io, const std::vector<std::string>& args,
            const std::vector<std::string>& launcher = {});
  ~McpClient();

  // Writes one line (a line feed is added).
  void write_raw(const std::string& line);
  // Sends a request and returns its id.
  std::int64_t send_request(const std::string& method, const Json& params = Json::object());
  void notify(const std::string& method, const Json& params = Json::object());
  // The response to `id`, once it comes (at most 30 s; null when none came).
  Json response(std::int64_t id, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // A request and its response.
  Json call(const std::string& method, const Json& params = Json::object());
  // initialize (with `version`) and notifications/initialized; the result.
  Json handshake(const std::string& version = "2025-11-25");
  // A tools/call and its result (the response's "result", or its "error" member).
  Json tool(const std::string& name, const Json& arguments = Json::object());
  // The next notification of `method` not yet taken, within `limit`; null when none.
  Json notification(const std::string& method, std::chrono::milliseconds limit);
  // Every line received so far, parsed; once there are at least `at_least`
  // of them (at most 30 s).
  std::vector<Json> received(std::size_t at_least = 0);

  void close_input();
  // The exit status once the server has ended, within `limit`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit) { return process_.wait_for(limit); }
  // The process started: the server, or its launcher.
  std::uint32_t pid() const { return process_.pid(); }
  void kill_process() { process_.kill_and_reap(); }
  std::string errors() const;

 private:
  void read_lines();

  std::filesystem::path err_;
  std::intptr_t to_server_ = -1, from_server_ = -1;
  ChildProcess process_;
  std::thread reader_;
  std::int64_t next_id_ = 1;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Json> lines_;
  std::vector<bool> taken_;
};

}  // namespace vesk::test
