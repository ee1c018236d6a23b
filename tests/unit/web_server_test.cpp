// The web server over real loopback HTTP: its guards, each endpoint, the
// event stream, and bad input.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "common/relay/presence.hpp"
#include "common/spool/spool.hpp"
#include "common/spool/spool_reader.hpp"
#include "common/veskery/home.hpp"
#include "helpers/child.hpp"
#include "helpers/http_client.hpp"
#include "helpers/other_user.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/spool_rows.hpp"
#include "helpers/temp_home.hpp"
#include "helpers/wait.hpp"
#include "vesk/send.hpp"
#include "vesk/web/event_hub.hpp"
#include "vesk/web/web.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace vesk {
namespace {

using nlohmann::json;
using test::HttpCall;
using test::HttpReply;

class WebServerTest : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    auto started = WebServer::start({});
    ASSERT_TRUE(started) << started.error().message;
    server_ = std::move(*started);
  }
  void TearDown() override {
    server_.reset();
    TempHome::TearDown();
  }

  std::uint16_t port() const { return server_->port(); }
  const std::string& token() const { return server_->token(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

  // A call with the token in its header.
  HttpReply call(HttpCall c) {
    if (!c.headers.contains("X-Vesk-Token")) c.headers["X-Vesk-Token"] = token();
    return test::http_call(port(), c);
  }
  HttpReply get(const std::string& target) { return call({.target = target}); }
  json get_json(const std::string& target) {
    const HttpReply reply = get(target);
    EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  HttpReply post_send(const std::string& body, const std::string& type = "application/json") {
    return call({.method = "POST", .target = "/api/send", .headers = {{"Content-Type", type}}, .body = body});
  }

  fs::path perch(const std::string& id, bool ready = false) {
    const fs::path dir = veskery_dir() / id;
    test::write_perch(dir, test::perch_info(), ready);
    return dir;
  }

  // The home but the log's index under search/, which the server may make and keep.
  std::map<std::string, std::string> home_but_index() const {
    auto all = test::snapshot(home());
    std::erase_if(all, [](const auto& entry) { return entry.first == "search" || entry.first.starts_with("search/"); });
    return all;
  }

  static std::vector<std::string> bodies(const json& messages) {
    std::vector<std::string> out;
    for (const json& m : messages) out.push_back(m["body"]);
    return out;
  }

  std::unique_ptr<WebServer> server_;
};

TEST_F(WebServerTest, PrintsAnAddressWithAFreshLongToken) {
  EXPECT_NE(port(), 0);
  EXPECT_EQ(token().size(), 32u);  // 128 bits in hex
  EXPECT_EQ(server_->url(), "http://" + host() + "/?token=" + token());
  auto other = WebServer::start({});
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->token(), token());
  EXPECT_NE((*other)->port(), port());
  // A port that is taken cannot be listened on again.
  const auto taken = WebServer::start({.port = port()});
  EXPECT_FALSE(taken);
}

// Each request is refused unless it carries the token and names this server
// as its Host and (when it has one) its Origin.
TEST_F(WebServerTest, RefusesRequestsWithoutTheTokenOrFromElsewhere) {
  std::string wrong = token();
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const std::string own_port = std::to_string(port());
  struct Case {
    const char* what;
    HttpCall call;
    int status;
  };
  const std::vector<Case> cases = {
      {"token in the header", {.target = "/api/perches", .headers = {{"X-Vesk-Token", token()}}}, 200},
      {"token in the query", {.target = "/api/perches?token=" + token()}, 200},
      {"no token", {.target = "/api/perches"}, 403},
      {"a wrong token", {.target = "/api/perches", .headers = {{"X-Vesk-Token", wrong}}}, 403},
      {"a token's start", {.target = "/api/perches?token=" + token().substr(0, 16)}, 403},
      {"the page without token", {.target = "/"}, 403},
      {"a token in the query of a POST",
       {.method = "POST",
        .target = "/api/send?token=" + token(),
        .headers = {{"Content-Type", "application/json"}},
        .body = R"({"to":"bob","body":"hi"})"},
       403},
      {"Host localhost", {.target = "/?token=" + token(), .headers = {{"Host", "localhost:" + own_port}}}, 200},
      {"a foreign Host", {.target = "/?token=" + token(), .headers = {{"Host", "evil.example:" + own_port}}}, 403},
      {"a rebound name", {.target = "/?token=" + token(), .headers = {{"Host", "127.0.0.1.nip.example:" + own_port}}}, 403},
      {"another port", {.target = "/?token=" + token(), .headers = {{"Host", "127.0.0.1:1"}}}, 403},
      {"the page's Origin", {.target = "/api/perches", .headers = {{"X-Vesk-Token", token()}, {"Origin", "http://" + host()}}}, 200},
      {"a foreign Origin",
       {.target = "/api/perches", .headers = {{"X-Vesk-Token", token()}, {"Origin", "http://evil.example"}}},
       403},
      {"Origin null", {.target = "/api/perches", .headers = {{"X-Vesk-Token", token()}, {"Origin", "null"}}}, 403},
      {"an https Origin",
       {.target = "/api/perches", .headers = {{"X-Vesk-Token", token()}, {"Origin", "https://" + host()}}},
       403},
  };
  for (const Case& c : cases) {
    const HttpReply reply = test::http_call(port(), c.call);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    if (c.status == 403) {
      EXPECT_EQ(reply.body.find(token()), std::string::npos) << c.what;
    }
  }
  // A request without any Host (HTTP/1.0) is refused too.
  const std::string raw =
      test::raw_exchange(port(), "GET /api/perches?token=" + token() + " HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(raw.starts_with("HTTP/1.0 403")) << raw;
}

TEST_F(WebServerTest, ServesThePageWithItsProtections) {
  HttpReply page = call({.target = "/?token=" + token()});
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<title>vesk</title>"), std::string::npos);
  EXPECT_NE(page.body.find("new EventSource("), std::string::npos);
  // Nothing comes from the network: no address outside the page's own in it.
  EXPECT_EQ(page.body.find("https://"), std::string::npos);
  EXPECT_NE(page.headers["content-security-policy"].find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page.headers["referrer-policy"], "no-referrer");
  EXPECT_EQ(page.headers["cache-control"], "no-store");
  EXPECT_EQ(call({.method = "HEAD", .target = "/"}).status, 200);
}

TEST_F(WebServerTest, ListsThePerchesWithPendingCountsAndMachine) {
  perch("bob");
  perch("carol", true);
  test::write_perch(veskery_dir() / "carol" / "nested" / "carol-psyche", test::perch_info(test::text_pid, "psyche"),
                    false);
  ASSERT_TRUE(send("bob", "alice", "one"));
  ASSERT_TRUE(send("bob", "alice", "two"));
  const auto before = home_but_index();

  const json body = get_json("/api/perches");
  ASSERT_TRUE(body["machine"].is_string());
  EXPECT_FALSE(body["machine"].get<std::string>().empty());
  std::map<std::string, json> by_id;
  for (const json& p : body["perches"]) by_id[p["id"]] = p;
  ASSERT_EQ(by_id.size(), 3u) << body.dump();
  EXPECT_EQ(by_id["bob"]["pending"], 2);
  EXPECT_EQ(by_id["bob"]["online"], false);
  EXPECT_EQ(by_id["bob"]["state"], "live");
  EXPECT_EQ(by_id["bob"]["is_live"], true);
  EXPECT_EQ(by_id["bob"]["parent"], nullptr);
  EXPECT_EQ(by_id["bob"]["machine"], body["machine"]);
  EXPECT_EQ(by_id["carol"]["pending"], 0);
  EXPECT_EQ(by_id["carol-psyche"]["parent"], "carol");
  EXPECT_EQ(by_id["carol-psyche"]["state"], "psyche");
  // Counting created no spool for the perches without one.
  EXPECT_EQ(home_but_index(), before);

  // The counts follow the spools at once: taken messages are no longer
  // pending, nor is one whose time to live ran out.
  ASSERT_EQ(take_pending(veskery_dir() / "bob").value().messages.size(), 2u);
  {
    const std::int64_t now = now_unix_seconds().value();
    auto carol = open_spool(veskery_dir() / "carol").value();
    test::insert_row(carol, "ran out", now - 100, 10);
    test::insert_row(carol, "still good", now - 100, 1000);
    test::insert_row(carol, "for ever", now - 100, 0);
  }
  const json later = get_json("/api/perches");
  by_id.clear();
  for (const json& p : later["perches"]) by_id[p["id"]] = p;
  EXPECT_EQ(by_id["bob"]["pending"], 0);
  EXPECT_EQ(by_id["carol"]["pending"], 2);
}

// The other machines' perches, as the relay mirrors them, come after this
// machine's, each with its machine; a stale machine's are offline.
TEST_F(WebServerTest, ListsTheOtherMachinesPerchesFromTheMirror) {
  perch("bob");
  const std::int64_t now = now_unix_seconds().value();
  const auto mirror = [&](const std::string& machine, std::int64_t heartbeat) {
    const PerchInfo alice{.id = "alice", .pending = 3, .state = "live", .online = true, .is_live = true};
    const MachinePresence presence{.machine = machine, .perches = {alice}, .heartbeat = heartbeat};
    ASSERT_TRUE(write_mirrored_machine(machine, to_json(presence), heartbeat));
  };
  mirror("laptop", now);
  mirror("old-box", now - kPresenceStaleAfter.count() - 60);
  const json body = get_json("/api/perches");
  ASSERT_EQ(body["perches"].size(), 3u) << body.dump();
  EXPECT_EQ(body["perches"][0]["id"], "bob");
  EXPECT_FALSE(body["perches"][0].contains("stale"));
  const json& laptop = body["perches"][1];
  EXPECT_EQ(laptop["machine"], "laptop");
  EXPECT_EQ(laptop["online"], true);
  EXPECT_EQ(laptop["pending"], 3);
  EXPECT_EQ(laptop["stale"], false);
  const json& old_box = body["perches"][2];
  EXPECT_EQ(old_box["machine"], "old-box");
  EXPECT_EQ(old_box["online"], false);
  EXPECT_EQ(old_box["stale"], true);
}

TEST_F(WebServerTest, TheFeedTakesTheLogFilters) {
  perch("bob");
  perch("carol");
  ASSERT_TRUE(send("bob", "alice", "first"));
  ASSERT_TRUE(send("carol", "alice", "second"));
  ASSERT_TRUE(send("bob", "dave", "third"));
  const auto before = home_but_index();

  const json all = get_json("/api/log");
  ASSERT_EQ(all["messages"].size(), 3u);
  EXPECT_EQ(all["messages"][0]["perch"], "bob");
  EXPECT_EQ(all["messages"][0]["from"], "alice");
  EXPECT_EQ(all["messages"][0]["delivered"], false);
  EXPECT_EQ(bodies(get_json("/api/log?perch=bob")["messages"]), (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(bodies(get_json("/api/log?with=alice")["messages"]), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(bodies(get_json("/api/log?perch=bob&limit=1")["messages"]), (std::vector<std::string>{"third"}));
  EXPECT_EQ(get_json("/api/log?until=1d")["messages"].size(), 0u);
  EXPECT_EQ(get_json("/api/log?since=1h&until=")["messages"].size(), 3u);
  EXPECT_EQ(get_json("/api/log?since=2000-01-01T00:00:00Z")["messages"].size(), 3u);
  EXPECT_EQ(get_json("/api/log?with=bob%20x")["messages"].size(), 0u);

  struct Case {
    const char* target;
    int status;
  };
  for (const Case& c : std::vector<Case>{{"/api/log?limit=0", 400},
                                         {"/api/log?limit=ten", 400},
                                         {"/api/log?since=yesterday", 400},
                                         {"/api/log?perch=nobody", 404},
                                         {"/api/log?perch=..", 400},
                                         {"/api/log?perch=a%2Fb", 400},
                                         {"/api/log?perch=a%00b", 400}}) {
    const HttpReply reply = get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target << ": " << reply.body;
    EXPECT_TRUE(json::parse(reply.body, nullptr, false).contains("error")) << c.target;
  }
  EXPECT_EQ(home_but_index(), before);
}

TEST_F(WebServerTest, OnePerchsConversationHoldsWhatItGotAndSent) {
  perch("bob");
  perch("carol");
  ASSERT_TRUE(send("bob", "alice", "to bob"));
  ASSERT_TRUE(send("carol", "bob", "from bob"));
  ASSERT_TRUE(send("carol", "alice", "not bob's"));
  ASSERT_TRUE(send("bob", "bob", "note to self"));

  const json body = get_json("/api/conversation?perch=bob");
  EXPECT_EQ(body["perch"], "bob");
  // Ordered by time, then perch, then row: within one second bob's spool comes first.
  const std::vector<std::string> all = bodies(body["messages"]);
  EXPECT_THAT(all, testing::UnorderedElementsAre("to bob", "from bob", "note to self"));
  EXPECT_EQ(all.front(), "to bob");
  EXPECT_EQ(bodies(get_json("/api/conversation?perch=bob&limit=1")["messages"]),
            (std::vector<std::string>{all.back()}));
  EXPECT_EQ(get("/api/conversation").status, 400);
  EXPECT_EQ(get("/api/conversation?perch=nobody").status, 404);
}

TEST_F(WebServerTest, TheGraphCountsWhoSentToWhom) {
  perch("bob");
  perch("carol");
  ASSERT_TRUE(send("bob", "alice", "1"));
  ASSERT_TRUE(send("bob", "alice", "2"));
  ASSERT_TRUE(send("carol", "bob", "3"));

  const json graph = get_json("/api/graph?since=1h");
  EXPECT_EQ(graph["perches"], json::parse(R"(["alice","bob","carol"])"));
  ASSERT_EQ(graph["edges"].size(), 2u) << graph.dump();
  EXPECT_EQ(graph["edges"][0]["from"], "alice");
  EXPECT_EQ(graph["edges"][0]["to"], "bob");
  EXPECT_EQ(graph["edges"][0]["count"], 2);
  EXPECT_EQ(graph["edges"][1]["from"], "bob");
  EXPECT_EQ(graph["edges"][1]["to"], "carol");
  EXPECT_TRUE(graph["since"].is_number());
  EXPECT_TRUE(graph["until"].is_null());
  EXPECT_EQ(get_json("/api/graph?until=1d")["edges"].size(), 0u);
  EXPECT_EQ(get("/api/graph?since=soon").status, 400);
}

TEST_F(WebServerTest, SendsAsThePersonWithSendsOutcome) {
  const fs::path bob = perch("bob");
  const HttpReply sent = post_send(R"({"to":"bob","body":"  hello bob  "})");
  EXPECT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(json::parse(sent.body), json::parse(R"({"target":"bob","status":"queued","queued":true})"));

  EXPECT_EQ(post_send(R"({"to":"bob","body":"signed","from":"ops"})").status, 200);
  test::write_file(home() / "settings.json", R"({"retention_days":9,"web_sender":"the boss"})");
  EXPECT_EQ(post_send(R"({"to":"bob","body":"from the setting","from":""})").status, 200);
  EXPECT_EQ(post_send(R"({"to":"bob","body":"blanks are no sender","from":"  "})").status, 200);
  EXPECT_EQ(test::spooled(bob), (std::vector<test::Message>{{"human", "hello bob"},
                                                            {"ops", "signed"},
                                                            {"the boss", "from the setting"},
                                                            {"the boss", "blanks are no sender"}}));
  // Too long a message is the request's fault.
  const HttpReply too_long = post_send(R"({"to":"bob","body":")" + std::string(1000 * 1000 + 1, 'x') + R"("})");
  EXPECT_EQ(too_long.status, 413) << too_long.body.substr(0, 200);

  const HttpReply nobody = post_send(R"({"to":"nobody","body":"hi"})");
  EXPECT_EQ(nobody.status, 404);
  EXPECT_EQ(json::parse(nobody.body)["status"], "no_perch");
  EXPECT_FALSE(fs::exists(veskery_dir() / "nobody"));
  const HttpReply empty = post_send(R"({"to":"bob","body":" \n "})");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(json::parse(empty.body)["status"], "empty_message");
  EXPECT_EQ(test::spooled(bob).size(), 4u);
}

// Nothing is sent, stored or created for a request that is not a message.
TEST_F(WebServerTest, RefusesBadMessages) {
  const fs::path bob = perch("bob");
  const auto before = home_but_index();
  struct Case {
    const char* what;
    std::string body, type;
    int status;
  };
  const std::vector<Case> cases = {
      {"not JSON", "to=bob&body=hi", "application/json", 400},
      {"broken JSON", R"({"to":"bob","body":"hi")", "application/json", 400},
      {"no body member", R"({"to":"bob"})", "application/json", 400},
      {"a number for a body", R"({"to":"bob","body":7})", "application/json", 400},
      {"a doubled member", R"({"to":"bob","body":"a","body":"b"})", "application/json", 400},
      {"a sender with a line break", R"({"to":"bob","body":"hi","from":"a\nb"})", "application/json", 400},
      {"a form", "to=bob&body=hi", "application/x-www-form-urlencoded", 415},
      {"plain text", R"({"to":"bob","body":"hi"})", "text/plain", 415},
      {"a traversing target", R"({"to":"../bob","body":"hi"})", "application/json", 400},
      {"a machine that cannot be named", R"({"to":"bob@a.b","body":"hi"})", "application/json", 400},
  };
  for (const Case& c : cases) {
    const HttpReply reply = post_send(c.body, c.type);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
  }
  EXPECT_EQ(get("/api/send").status, 405);
  EXPECT_EQ(home_but_index(), before);
}

TEST_F(WebServerTest, TheEventStreamDeliversAMessageThatLands) {
  perch("bob");
  test::EventReader stream(port(), "/api/events?token=" + token());
  ASSERT_EQ(stream.status(), 200);
  // The stream tells when it misses nothing that lands from then on.
  ASSERT_TRUE(stream.next([](const test::ServerEvent& e) { return e.name == "ready"; }));
  // A stream opened beside it gets what stands too, before its own ready.
  test::EventReader second(port(), "/api/events?token=" + token());
  std::vector<std::string> before_ready;
  ASSERT_TRUE(second.next([&](const test::ServerEvent& e) {
    before_ready.push_back(e.name);
    return e.name == "ready";
  }));
  EXPECT_EQ(before_ready, (std::vector<std::string>{"perches", "leases", "ready"}));

  ASSERT_TRUE(send("bob", "alice", "live one"));
  const auto landed = stream.next([](const test::ServerEvent& e) { return e.name == "message"; }, 5s);
  ASSERT_TRUE(landed);
  const json message = json::parse(landed->data);
  EXPECT_EQ(message["perch"], "bob");
  EXPECT_EQ(message["from"], "alice");
  EXPECT_EQ(message["body"], "live one");
  // The perch's pending count changed with it.
  const auto perches = stream.next(
      [](const test::ServerEvent& e) {
        const json p = json::parse(e.data, nullptr, false);
        return e.name == "perches" && p.is_object() && !p["perches"].empty() && p["perches"][0]["pending"] == 1;
      },
      5s);
  EXPECT_TRUE(perches);

  // Without the token there is no stream.
  test::EventReader refused(port(), "/api/events");
  EXPECT_EQ(refused.status(), 403);
}

// The streams are few; one whose reader has gone frees its place at once,
// so that a tab that comes back (or another) gets a stream again.
TEST_F(WebServerTest, AStreamWhoseReaderHasGoneFreesItsPlace) {
  const std::string target = "/api/events?token=" + token();
  std::vector<std::unique_ptr<test::EventReader>> streams;
  for (std::size_t i = 0; i < web::EventHub::kMaxStreams; ++i) {
    streams.push_back(std::make_unique<test::EventReader>(port(), target));
    ASSERT_EQ(streams.back()->status(), 200) << i;
  }
  EXPECT_EQ(test::EventReader(port(), target).status(), 503);
  streams.front().reset();  // the tab is closed
  // Well before the next keep-alive (15 s) would have found it gone.
  EXPECT_TRUE(test::wait_until([&] { return test::EventReader(port(), target).status() == 200; }, 5s));
}

// Malformed and oversized requests, unknown paths and traversal get their
// standard codes; nothing is stored, and the server goes on.
TEST_F(WebServerTest, AnswersBadRequestsWithStandardCodesAndGoesOn) {
  perch("bob");
  const auto before = home_but_index();
  const std::string t = "token=" + token();
  const std::string h = "Host: " + host() + "\r\nConnection: close\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"not HTTP", "HELLO\r\n\r\n", "400"},
      {"a broken request line", "GET\r\n\r\n", "400"},
      {"a broken header", "GET /?" + t + " HTTP/1.1\r\n" + h + "no colon here\r\n\r\n", "400"},
      {"an oversized header", "GET /?" + t + " HTTP/1.1\r\n" + h + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", "431"},
      {"an oversized body",
       "POST /api/send HTTP/1.1\r\n" + h + "X-Vesk-Token: " + token() +
           "\r\nContent-Type: application/json\r\nContent-Length: 2000000\r\n\r\n{",
       "413"},
      {"a malformed escape", "GET /api/log?" + t + "&perch=%zz HTTP/1.1\r\n" + h + "\r\n", "400"},
      {"an unknown path", "GET /api/nothing?" + t + " HTTP/1.1\r\n" + h + "\r\n", "404"},
      {"traversal", "GET /../../etc/passwd?" + t + " HTTP/1.1\r\n" + h + "\r\n", "404"},
      {"encoded traversal", "GET /%2e%2e/%2e%2e/etc/passwd?" + t + " HTTP/1.1\r\n" + h + "\r\n", "404"},
      {"an asset path", "GET /assets/page.html?" + t + " HTTP/1.1\r\n" + h + "\r\n", "404"},
  };
  for (const Case& c : cases) {
    const std::string answer = test::raw_exchange(port(), c.bytes);
    EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + c.status)) << c.what << ": " << answer.substr(0, 80);
  }
  // Still serving, and nothing changed.
  EXPECT_EQ(get("/api/perches").status, 200);
  EXPECT_EQ(home_but_index(), before);
}

// Idle connections hold no place that another client needs: at the most
// connections, the one idle longest gives its place to the new one, so the
// page is still answered at once.
TEST_F(WebServerTest, IdleConnectionsGiveTheirPlaceToANewOne) {
  // Wine serves such a burst of connections to one listener over minutes
  // (a request then times out), where Windows and Linux take milliseconds.
  if (test::running_under_wine()) GTEST_SKIP() << "Wine takes minutes for a burst of connections";
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> idle;
  for (int i = 0; i < 100; ++i) {
    idle.emplace_back(io);
    boost::system::error_code ec;
    idle.back().connect({boost::asio::ip::make_address("127.0.0.1"), port()}, ec);
    ASSERT_FALSE(ec) << i << ": " << ec.message();
  }
  EXPECT_EQ(get("/api/perches").status, 200);
  // The first of them has been ended by the server (by then: its end came
  // before the page's answer).
  char byte = 0;
  boost::system::error_code ec;
  idle.front().non_blocking(true);
  idle.front().read_some(boost::asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, boost::asio::error::eof) << ec.message();
}

// A program of another user is answered nothing at all.
TEST_F(WebServerTest, RefusesAConnectionOfAnotherUser) {
  const auto other = test::other_user();
  if (!other) GTEST_SKIP() << other.error();
  const fs::path io = home() / "intruder";
  fs::create_directories(io);
  test::ChildProcess intruder = test::ChildProcess::start(
      other->launcher, other->args_for(VESK_TEST_HTTP_GET, {std::to_string(port()), "/?token=" + token()}),
      {.input = std::nullopt, .output = io / "out", .error = io / "err"});
  EXPECT_EQ(intruder.wait_for(30s), 1) << test::read_file(io / "out").value_or("");

  test::ChildProcess own =
      test::ChildProcess::start(VESK_TEST_HTTP_GET, {std::to_string(port()), "/?token=" + token()},
                                {.input = std::nullopt, .output = io / "own", .error = std::nullopt});
  EXPECT_EQ(own.wait_for(30s), 0);
  EXPECT_TRUE(test::read_file(io / "own").value_or("").starts_with("200"));
}

}  // namespace
}  // namespace vesk
