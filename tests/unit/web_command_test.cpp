// The `vesk web` command, run as the program itself.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "helpers/http_client.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"
#include "helpers/vesk_child.hpp"
#include "helpers/web_stop.hpp"

using namespace std::chrono_literals;

namespace vesk {
namespace {

using WebCommand = test::TempHome;

TEST_F(WebCommand, SaysWhereItListensAndServesUntilStopped) {
  test::VeskChild web = test::VeskChild::start(home() / "web", {"web"});
  const nlohmann::json ready = web.readiness();
  ASSERT_TRUE(ready.is_object()) << web.errors();
  const int port = ready["port"];
  ASSERT_GT(port, 0);
  const std::string url = ready["url"];
  const std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/?token=";
  ASSERT_TRUE(url.starts_with(prefix)) << url;
  const std::string token = url.substr(prefix.size());
  EXPECT_EQ(token.size(), 32u);

  const auto reply = test::http_call(static_cast<std::uint16_t>(port),
                                     {.target = "/api/perches", .headers = {{"X-Vesk-Token", token}}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  // The same port cannot be served twice.
  const test::VeskRun second = test::run_vesk({"web", "--port", std::to_string(port)});
  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(second.err.starts_with("vesk web: cannot listen on 127.0.0.1:" + std::to_string(port))) << second.err;

  test::stop(web);
  EXPECT_EQ(web.errors(), "");
  // The token was printed once, in the address, and nowhere else.
  EXPECT_EQ(test::lines_of(web.out).size(), 1u);
}

TEST_F(WebCommand, RefusesAPortThatIsNone) {
  for (const std::string port : {"65536", "-1", "http", "", "80x"}) {
    const test::VeskRun run = test::run_vesk({"web", "--port", port});
    EXPECT_EQ(run.status, 2) << port;
    EXPECT_NE(run.err.find("is not a port number"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace vesk
