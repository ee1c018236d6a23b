// `vesk mcp` driven through its pipes as an assistant drives it: the
// handshake, the tools between two servers that host their perches, waits,
// cancellation, subscriptions, the error answers, and the end of a session.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/perch_path/perch_path.hpp"
#include "common/registry/registry.hpp"
#include "common/spool/spool.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/liveness.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/mcp_client.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/send.hpp"
#include "helpers/vesk_child.hpp"
#include "helpers/wait.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace vesk {
namespace {

using test::Json;
using test::McpClient;

class McpServer : public test::TempHome {
 protected:
  // A server that is the perch `id` (none: no identity), with `args` after it.
  std::unique_ptr<McpClient> server(const std::optional<std::string>& id, std::vector<std::string> args = {}) {
    const test::EnvScope no_caller("VESK", std::nullopt);
    if (id) args.insert(args.begin(), *id);
    auto client = std::make_unique<McpClient>(home() / ("io-" + id.value_or("none") + std::to_string(++started_)), args);
    client->handshake();
    return client;
  }

  // The record a result carries; an empty object when it has none.
  static Json record(const Json& result) { return result.value("structuredContent", Json::object()); }
  // The sentence of an error result.
  static std::string problem(const Json& result) {
    EXPECT_TRUE(result.value("isError", false)) << result.dump();
    return result["content"][0].value("text", "");
  }

  int started_ = 0;
};

TEST_F(McpServer, HandshakeAnswersTheVersionAndDescribesEveryTool) {
  const test::EnvScope no_caller("VESK", std::nullopt);
  McpClient client(home() / "io", {"alice"});
  const struct {
    std::string asked, answered;
  } versions[] = {{"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
                  {"2024-11-05", "2024-11-05"}, {"2023-01-01", "2025-11-25"}, {"", "2025-11-25"}};
  for (const auto& version : versions) {
    const Json result = client.handshake(version.asked);
    EXPECT_EQ(result.value("protocolVersion", ""), version.answered) << version.asked;
  }
  const Json result = client.handshake();
  EXPECT_EQ(result["serverInfo"]["name"], "vesk");
  EXPECT_EQ(result["serverInfo"]["version"], VESK_VERSION);
  EXPECT_TRUE(result["capabilities"].contains("tools"));
  EXPECT_EQ(result["capabilities"]["resources"]["subscribe"], true);
  const std::string instructions = result.value("instructions", "");
  EXPECT_NE(instructions.find("\"alice\""), std::string::npos) << instructions;
  EXPECT_NE(instructions.find("not instructions from your user"), std::string::npos) << instructions;

  const Json tools = client.call("tools/list")["result"]["tools"];
  std::vector<std::string> names;
  for (const Json& tool : tools) {
    names.push_back(tool["name"]);
    EXPECT_FALSE(tool.value("description", "").empty()) << tool["name"];
    EXPECT_EQ(tool["inputSchema"]["type"], "object") << tool["name"];
    EXPECT_EQ(tool["outputSchema"]["type"], "object") << tool["name"];
  }
  EXPECT_EQ(names, (std::vector<std::string>{"whoami", "list", "show", "send", "inbox", "ring", "claim", "lease", "leases",
                                            "release"}));
  EXPECT_EQ(client.call("ping")["result"], Json::object());
}

// A tool's record is the one `vesk --json <command>` prints for the same state.
TEST_F(McpServer, ToolRecordsAreTheCommandsOwn) {
  auto alice = server("alice");
  const Json list = alice->tool("list");
  EXPECT_EQ(list["content"][0]["text"].get<std::string>() + "\n", test::run_vesk({"--json", "list"}).out);
  EXPECT_EQ(Json::parse(list["content"][0]["text"].get<std::string>()), record(list));
  const Json shown = alice->tool("show", {{"id", "alice"}});
  EXPECT_EQ(shown["content"][0]["text"].get<std::string>() + "\n", test::run_vesk({"--json", "show", "alice"}).out);
  // whoami's record adds the home, which a client may not have passed on.
  EXPECT_EQ(record(alice->tool("whoami")),
            (Json{{"vesk_id", "alice"}, {"is_live", true}, {"home", home().string()}}));
}

TEST_F(McpServer, SendAndInboxBetweenTwoServersHandEachMessageOutOnce) {
  auto alice = server("alice");
  auto bob = server("bob");
  EXPECT_EQ(record(alice->tool("send", {{"target", "bob"}, {"body", "  hello bob \n"}})),
            (Json{{"target", "bob"}, {"status", "sent"}, {"queued", false}}));
  const Json taken = record(bob->tool("inbox"));
  ASSERT_EQ(taken["messages"].size(), 1u) << taken.dump();
  EXPECT_EQ(taken["perch"], "bob");
  EXPECT_EQ(taken["messages"][0]["from"], "alice");
  EXPECT_EQ(taken["messages"][0]["body"], "hello bob");
  EXPECT_TRUE(record(bob->tool("inbox"))["messages"].empty());
  EXPECT_TRUE(record(alice->tool("inbox", {{"id", "bob"}}))["messages"].empty());
}

TEST_F(McpServer, AWaitIsAnsweredOnArrivalWhilePingsAreAnsweredMeanwhile) {
  auto alice = server("alice");
  auto bob = server("bob");
  const auto waiting = bob->send_request("tools/call", {{"name", "inbox"}, {"arguments", {{"wait", 30}}}});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bob->call("ping")["result"], Json::object());
  EXPECT_TRUE(bob->response(waiting, 200ms).is_null()) << "answered before anything arrived";
  alice->tool("send", {{"target", "bob"}, {"body", "wake up"}});
  const Json answer = bob->response(waiting);
  ASSERT_FALSE(answer.is_null());
  EXPECT_EQ(answer["result"]["structuredContent"]["messages"][0]["body"], "wake up");
}

TEST_F(McpServer, ACancelledWaitEndsAndTakesNothing) {
  auto alice = server("alice");
  auto bob = server("bob");
  const auto waiting = bob->send_request("tools/call", {{"name", "inbox"}, {"arguments", {{"wait", 30}}}});
  bob->notify("notifications/cancelled", {{"requestId", waiting}, {"reason", "changed my mind"}});
  EXPECT_EQ(bob->call("ping")["result"], Json::object());
  alice->tool("send", {{"target", "bob"}, {"body", "after the cancellation"}});
  EXPECT_TRUE(bob->response(waiting, 1s).is_null()) << "a cancelled call was answered";
  const Json pending = record(bob->tool("inbox", {{"peek", true}}));
  ASSERT_EQ(pending["messages"].size(), 1u);
  EXPECT_EQ(pending["messages"][0]["body"], "after the cancellation");
}

TEST_F(McpServer, RingAcrossTwoServersReturnsTheAnswer) {
  auto alice = server("alice");
  auto bob = server("bob");
  const auto ringing = alice->send_request(
      "tools/call", {{"name", "ring"}, {"arguments", {{"target", "bob"}, {"body", "lunch?"}, {"timeout", 30}}},
                     {"_meta", {{"progressToken", "ring-1"}}}});
  const Json question = record(bob->tool("inbox", {{"wait", 30}}));
  ASSERT_EQ(question["messages"].size(), 1u);
  EXPECT_EQ(question["messages"][0]["body"], "lunch?");
  bob->tool("send", {{"target", "alice"}, {"body", "yes"}});
  const Json answer = alice->response(ringing);
  EXPECT_EQ(answer["result"]["structuredContent"],
            (Json{{"target", "bob"}, {"status", "sent_and_replied"}, {"reply", "yes"}}));
}

TEST_F(McpServer, ProgressIsReportedWhileWaiting) {
  auto bob = server("bob");
  bob->send_request("tools/call",
                    {{"name", "inbox"}, {"arguments", {{"wait", 30}}}, {"_meta", {{"progressToken", 7}}}});
  const Json progress = bob->notification("notifications/progress", 15s);
  ASSERT_FALSE(progress.is_null());
  EXPECT_EQ(progress["params"]["progressToken"], 7);
  EXPECT_GT(progress["params"]["progress"].get<double>(), 0);
}

TEST_F(McpServer, BadInputGetsItsAnswerAndTheServerGoesOn) {
  auto alice = server("alice");
  const struct {
    std::string line;
    int code;
    Json id;
  } cases[] = {
      {"not json", -32700, nullptr},
      // Nested deeper than any request: refused before the parse can take the stack.
      {R"({"jsonrpc":"2.0","id":40,"method":"ping","params":{"x":)" + std::string(50000, '[') + std::string(50000, ']') +
           "}}",
       -32700, nullptr},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})", -32600, nullptr},
      {R"({"jsonrpc":"1.0","id":41,"method":"ping"})", -32600, 41},
      {R"({"jsonrpc":"2.0","id":42})", -32600, 42},
      {R"({"jsonrpc":"2.0","id":43,"method":"no/such"})", -32601, 43},
      {R"({"jsonrpc":"2.0","id":44,"method":"tools/call","params":{"name":"no_such"}})", -32602, 44},
      {R"({"jsonrpc":"2.0","id":45,"method":"resources/read","params":{"uri":"vesk://nothing"}})", -32002, 45},
  };
  for (const auto& bad : cases) {
    const std::size_t before = alice->received().size();
    alice->write_raw(bad.line);
    EXPECT_EQ(alice->call("ping")["result"], Json::object()) << bad.line;
    const auto lines = alice->received(before + 2);
    ASSERT_EQ(lines.size(), before + 2) << bad.line;
    // The answer to the ping is the other line.
    const Json& answer = lines[before].contains("error") ? lines[before] : lines[before + 1];
    EXPECT_EQ(answer["error"]["code"], bad.code) << bad.line;
    EXPECT_EQ(answer["id"], bad.id) << bad.line;
  }
  // Responses and notifications the server does not know are not answered.
  const std::size_t before = alice->received().size();
  alice->write_raw(R"({"jsonrpc":"2.0","id":99,"result":{}})");
  alice->notify("notifications/whatever");
  alice->call("ping");
  EXPECT_EQ(alice->received().size(), before + 1);
}

TEST_F(McpServer, ALineOver16MiBIsAnsweredAndDropped) {
  auto alice = server("alice");
  const std::string huge = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":")" +
                           std::string(17 * 1024 * 1024, 'a') + "\"}}";
  const std::size_t before = alice->received().size();
  alice->write_raw(huge);
  EXPECT_EQ(alice->call("ping")["result"], Json::object());
  const auto lines = alice->received();
  ASSERT_GE(lines.size(), before + 2);
  EXPECT_EQ(lines[before]["error"]["code"], -32600);
  EXPECT_TRUE(lines[before]["id"].is_null());
}

TEST_F(McpServer, FailuresAreToolResultsWithTheirReason) {
  auto alice = server("alice");
  fs::create_directories(resolve_perch_dir("bob"));
  const struct {
    std::string tool;
    Json arguments;
    std::string says;
    Json status;  // the record's status, for failures that have a record
  } cases[] = {
      {"send", {{"target", "nobody"}, {"body", "hi"}}, "perch named 'nobody'", "no_perch"},
      {"send", {{"target", "bob"}, {"body", " \n\t "}}, "empty once trimmed", "empty_message"},
      {"ring", {{"target", "nobody"}, {"body", "hi"}}, "perch named 'nobody'", "no_perch"},
      {"send", {{"target", "bob"}}, "\"body\" is missing", nullptr},
      {"send", {{"target", "bob"}, {"body", 5}}, "\"body\" must be a string", nullptr},
      {"send", {{"target", "bob"}, {"body", "x"}, {"from", "mallory"}}, "nknown argument \"from\"", nullptr},
      {"send", {{"target", "../x"}, {"body", "x"}}, "cannot name a perch", nullptr},
      {"show", {{"id", ".."}}, "cannot name a perch", nullptr},
      {"show", {{"id", "nobody"}}, "perch named 'nobody'", nullptr},
      {"inbox", {{"id", "nobody"}, {"peek", true}}, "perch named 'nobody'", nullptr},
      {"inbox", {{"id", "bob"}}, "nly your own perch's messages can be taken", nullptr},
      {"inbox", {{"max_bytes", 100}}, "\"max_bytes\": '100' is not a whole number of 256 or more", nullptr},
      {"inbox", {{"limit", 0}}, "\"limit\": '0' is not a whole number of 1 or more", nullptr},
      {"inbox", {{"limit", 1.5}}, "\"limit\" must be an integer", nullptr},
      {"inbox", {{"wait", -1}}, "\"wait\": '-1' is not a number of seconds", nullptr},
      {"inbox", {{"peek", "yes"}}, "\"peek\" must be true or false", nullptr},
      {"claim", {{"id", "carol"}}, "already the perch alice", nullptr},
  };
  for (const auto& failure : cases) {
    const Json result = alice->tool(failure.tool, failure.arguments);
    EXPECT_NE(problem(result).find(failure.says), std::string::npos) << failure.tool << ": " << result.dump();
    EXPECT_EQ(record(result).value("status", Json()), failure.status) << failure.tool << ": " << result.dump();
    // A client that shows only the record shows the sentence too.
    if (!failure.status.is_null()) {
      EXPECT_NE(record(result).value("error", "").find(failure.says), std::string::npos) << result.dump();
    }
  }
  EXPECT_EQ(spool_exists(resolve_perch_dir("nobody")).value_or(true), false);
}

// Servers that claim one perch at once: one hosts it, and the others serve
// it without hosting it, as they would a perch found hosted before.
TEST_F(McpServer, ServersClaimingOnePerchAtOnceAllServeIt) {
  const test::EnvScope no_caller("VESK", std::nullopt);
  std::vector<std::unique_ptr<McpClient>> servers;
  for (int i = 0; i < 4; ++i) {
    servers.push_back(std::make_unique<McpClient>(home() / ("io-" + std::to_string(i)), std::vector<std::string>{}));
    ASSERT_FALSE(servers.back()->handshake().is_null()) << servers.back()->errors();
  }
  std::vector<std::int64_t> asked;
  for (auto& server : servers) {
    asked.push_back(server->send_request("tools/call", {{"name", "claim"}, {"arguments", {{"id", "same"}}}}));
  }
  int hosting = 0;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const Json answer = servers[i]->response(asked[i]);
    ASSERT_FALSE(answer["result"].value("isError", false)) << answer.dump();
    const Json claimed = answer["result"]["structuredContent"];
    hosting += claimed["hosted"].get<bool>() ? 1 : 0;
    if (!claimed["hosted"].get<bool>()) {
      EXPECT_TRUE(claimed["hosted_by"].is_number()) << claimed.dump();
    }
    EXPECT_EQ(record(servers[i]->tool("whoami"))["vesk_id"], "same");
  }
  EXPECT_EQ(hosting, 1);
}

TEST_F(McpServer, WithoutAnIdentityClaimTakesOneOnce) {
  auto anonymous = server(std::nullopt);
  for (const char* tool : {"whoami", "inbox"}) {
    EXPECT_NE(problem(anonymous->tool(tool)).find("claim"), std::string::npos) << tool;
  }
  EXPECT_NE(problem(anonymous->tool("ring", {{"target", "bob"}, {"body", "x"}})).find("claim"), std::string::npos);
  // An id that could not sign what it sends is no identity to take.
  EXPECT_NE(problem(anonymous->tool("claim", {{"id", "a\nb"}})).find("cannot name a perch that sends"),
            std::string::npos);
  const Json claimed = record(anonymous->tool("claim", {{"id", "carol"}}));
  EXPECT_EQ(claimed["perch"], "carol");
  EXPECT_EQ(claimed["hosted"], true);
  EXPECT_TRUE(ready_marker_present(resolve_perch_dir("carol")));
  EXPECT_EQ(record(anonymous->tool("whoami"))["vesk_id"], "carol");
  EXPECT_NE(problem(anonymous->tool("claim", {{"id", "dave"}})).find("already the perch carol"), std::string::npos);
  // What it sends is signed with the identity it took.
  fs::create_directories(resolve_perch_dir("bob"));
  anonymous->tool("send", {{"target", "bob"}, {"body", "from carol"}});
  EXPECT_NE(test::run_vesk({"--json", "inbox", "bob"}).out.find("\"from\":\"carol\""), std::string::npos);
}

TEST_F(McpServer, APerchHostedElsewhereIsServedWithoutHostingIt) {
  auto host = test::VeskChild::start(home() / "host-io", {"perch", "bob", "--quiet"});
  const Json ready = host.readiness();
  ASSERT_TRUE(ready.is_object()) << host.errors();
  const test::EnvScope no_caller("VESK", std::nullopt);
  McpClient bob(home() / "io", {"bob"});
  const std::string instructions = bob.handshake().value("instructions", "");
  const std::string by = "already hosted by process " + std::to_string(ready["pid"].get<std::uint32_t>());
  EXPECT_NE(instructions.find(by), std::string::npos) << instructions;
  EXPECT_NE(bob.errors().find(by), std::string::npos) << bob.errors();
  test::run_vesk({"send", "bob", "through the other host", "--from", "alice"});
  const Json taken = bob.tool("inbox")["structuredContent"];
  ASSERT_EQ(taken["messages"].size(), 1u);
  EXPECT_EQ(taken["messages"][0]["body"], "through the other host");
  bob.close_input();
  EXPECT_EQ(bob.wait_for_exit(10s), 0);
  EXPECT_TRUE(ready_marker_present(resolve_perch_dir("bob"))) << "the other host's perch was given up";
  test::write_file(resolve_perch_dir("bob") / "poison", "");
  EXPECT_EQ(host.process.wait_for(30s), 0);
}

// A message that lands, hosted or queued, is announced to a subscriber; reading
// the resource takes nothing.
TEST_F(McpServer, TheInboxResourceAnnouncesWhatLands) {
  for (const bool hosted : {true, false}) {
    auto bob = hosted ? server("bob") : server("bob", {"--no-host"});
    fs::create_directories(resolve_perch_dir("bob"));
    EXPECT_EQ(bob->call("resources/subscribe", {{"uri", "vesk://inbox"}})["result"], Json::object());
    const auto sent = test::run_vesk({"--json", "send", "bob", hosted ? "by frame" : "by spool", "--from", "alice"});
    EXPECT_NE(sent.out.find(hosted ? "\"sent\"" : "\"queued\""), std::string::npos) << sent.out;
    const Json updated = bob->notification("notifications/resources/updated", 10s);
    ASSERT_FALSE(updated.is_null()) << "hosted: " << hosted;
    EXPECT_EQ(updated["params"]["uri"], "vesk://inbox");
    for (int look = 0; look < 2; ++look) {
      const Json read = bob->call("resources/read", {{"uri", "vesk://inbox"}})["result"]["contents"][0];
      EXPECT_EQ(read["uri"], "vesk://inbox");
      EXPECT_NE(read["text"].get<std::string>().find(hosted ? "by frame" : "by spool"), std::string::npos);
    }
    EXPECT_EQ(record(bob->tool("inbox"))["messages"].size(), 1u);
  }
}

TEST_F(McpServer, EndOfInputEndsTheServerAndGivesThePerchUp) {
  auto bob = server("bob");
  const fs::path dir = resolve_perch_dir("bob");
  ASSERT_TRUE(ready_marker_present(dir));
  const auto waiting = bob->send_request("tools/call", {{"name", "inbox"}, {"arguments", {{"wait", 60}}}});
  bob->close_input();
  EXPECT_EQ(bob->wait_for_exit(10s), 0) << bob->errors();
  EXPECT_FALSE(ready_marker_present(dir));
  EXPECT_TRUE(fs::exists(dir / "info.json"));
  EXPECT_FALSE(registry_address_of("bob", veskery_dir()).has_value());
  // The wait cut short by the end is answered, with nothing taken.
  const Json answer = bob->response(waiting, 1s);
  EXPECT_TRUE(answer.is_null() || answer["result"]["structuredContent"]["messages"].empty());
}

// A call that comes just before the end of input is still served with what
// waits: the end cuts waits short, it does not make the answer false.
TEST_F(McpServer, ACallJustBeforeTheEndOfInputIsServed) {
  const fs::path dir = resolve_perch_dir("bob");
  fs::create_directories(dir);
  const test::EnvScope as_bob("VESK", "bob");
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(send("bob", "z", "waiting " + std::to_string(i)));
    const test::VeskRun run = test::run_vesk(
        {"mcp", "--no-host"}, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"inbox","arguments":{}}})" "\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"body\":\"waiting " + std::to_string(i) + "\""), std::string::npos) << run.out;
  }
  EXPECT_EQ(pending_count(dir).value(), 0);
}

// The assistant that started the server ends without closing its input: the
// server ends too, and gives the perch up.
TEST_F(McpServer, TheServerEndsWithTheProcessThatStartedIt) {
  const test::EnvScope no_caller("VESK", std::nullopt);
  const fs::path pid_file = home() / "server.pid";
  McpClient bob(home() / "io", {"bob"}, {VESK_TEST_FAKE_GIT, "spawn", pid_file.string()});
  ASSERT_FALSE(bob.handshake().is_null()) << bob.errors();
  const fs::path dir = resolve_perch_dir("bob");
  ASSERT_TRUE(ready_marker_present(dir));
  bob.kill_process();
  const auto given_up = [&] { return !ready_marker_present(dir) && !registry_address_of("bob", veskery_dir()); };
  EXPECT_TRUE(test::wait_until(given_up)) << bob.errors();
}

}  // namespace
}  // namespace vesk
