#include "helpers/mcp_client.hpp"

#include <gtest/gtest.h>

#include "helpers/pipe.hpp"
#include "helpers/temp_home.hpp"

namespace vesk::test {
namespace {

ChildProcess start_server(const std::filesystem::path& err, const std::vector<std::string>& args,
                          const std::vector<std::string>& launcher, Pipe& input, Pipe& output) {
  input = make_pipe(true);
  output = make_pipe(false);
  std::vector<std::string> full{"mcp"};
  full.insert(full.end(), args.begin(), args.end());
  std::filesystem::path program = VESK_PROGRAM;
  if (!launcher.empty()) {
    full.insert(full.begin(), VESK_PROGRAM);
    full.insert(full.begin(), launcher.begin() + 1, launcher.end());
    program = launcher.front();
  }
  const StandardFiles files{.input = std::nullopt, .output = std::nullopt, .error = err};
  ChildProcess child = ChildProcess::start(program, full, files, StandardPipes{input.read_end, output.write_end});
  close_pipe_end(input.read_end);
  close_pipe_end(output.write_end);
  return child;
}

}  // namespace

McpClient::McpClient(const std::filesystem::path& io, const std::vector<std::string>& args,
                     const std::vector<std::string>& launcher)
    : err_((std::filesystem::create_directories(io), io / "mcp-err.txt")),
      process_([&] {
        Pipe input, output;
        ChildProcess child = start_server(err_, args, launcher, input, output);
        to_server_ = input.write_end;
        from_server_ = output.read_end;
        return child;
      }()),
      reader_([this] { read_lines(); }) {}

McpClient::~McpClient() {
  close_input();
  if (!process_.wait_for(std::chrono::seconds(5))) process_.kill_and_reap();
  if (reader_.joinable()) reader_.join();
  close_pipe_end(from_server_);
}

void McpClient::read_lines() {
  std::string pending;
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t got = read_pipe(from_server_, buffer, sizeof buffer);
    if (got == 0) return;
    pending.append(buffer, got);
    std::size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      Json parsed = Json::parse(line, nullptr, false);
      EXPECT_FALSE(parsed.is_discarded()) << "the server wrote a line that is not JSON: " << line;
      {
        const std::scoped_lock lock(mutex_);
        lines_.push_back(std::move(parsed));
        taken_.push_back(false);
      }
      arrived_.notify_all();
    }
  }
}

void McpClient::write_raw(const std::string& line) { EXPECT_TRUE(write_pipe(to_server_, line + "\n")); }

std::int64_t McpClient::send_request(const std::string& method, const Json& params) {
  const std::int64_t id = next_id_++;
  write_raw(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
  return id;
}

void McpClient::notify(const std::string& method, const Json& params) {
  write_raw(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
}

Json McpClient::response(std::int64_t id, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  Json found;
  arrived_.wait_for(lock, limit, [&] {
    for (const Json& line : lines_) {
      if (line.is_object() && line.contains("id") && line["id"] == id && !line.contains("method")) {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

Json McpClient::call(const std::string& method, const Json& params) {
  return response(send_request(method, params));
}

Json McpClient::handshake(const std::string& version) {
  const Json answer = call("initialize", {{"protocolVersion", version},
                                          {"capabilities", Json::object()},
                                          {"clientInfo", {{"name", "vesk-test"}, {"version", "1"}}}});
  notify("notifications/initialized");
  return answer.value("result", Json());
}

Json McpClient::tool(const std::string& name, const Json& arguments) {
  const Json answer = call("tools/call", {{"name", name}, {"arguments", arguments}});
  return answer.contains("result") ? answer["result"] : answer.value("error", Json());
}

Json McpClient::notification(const std::string& method, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  Json found;
  arrived_.wait_for(lock, limit, [&] {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!taken_[i] && lines_[i].value("method", "") == method) {
        taken_[i] = true;
        found = lines_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<Json> McpClient::received(std::size_t at_least) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return lines_.size() >= at_least; });
  return lines_;
}

void McpClient::close_input() { close_pipe_end(to_server_); }

std::string McpClient::errors() const { return read_file(err_).value_or(""); }

}  // namespace vesk::test
