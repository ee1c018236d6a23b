// The web page's first render in headless Chromium, for a home of 1,000
// perches holding 100,000 messages (100 each, half of them read): the time
// from the start of the page's navigation until it has drawn the perches,
// the newest 200 messages of the feed and the picture of who talks to whom
// (the page records it as data-first-render-ms). Held against a target of
// at most 1 s. The browser is started once, before the first navigation;
// its start is not part of the page's render.
//
// Run: build/vesk_bench --benchmark_filter=Web (needs Debian's chromium).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text/text.hpp"
#include "helpers/headless_browser.hpp"
#include "common/spool/spool.hpp"
#include "platform/environment.hpp"
#include "scratch.hpp"
#include "vesk/web/web.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kPerches = 1000;
constexpr int kMessagesEach = 100;

std::string perch_name(int i) { return "agent-" + std::to_string(i); }

// The home: every perch with its info record, every tenth one ready, and its
// spool filled in one transaction; each perch hears from the next five.
bool fill_home(const fs::path& home, benchmark::State& state) {
  vesk::set_env_var("ZANT_HOME", vesk::path_to_text_lossy(home));
  for (int i = 0; i < kPerches; ++i) {
    const fs::path dir = home / "veskery" / perch_name(i);
    fs::create_directories(dir);
    std::ofstream(dir / "info.json") << R"({"vesk_id":"v","started":"s","mode":"perch","pid":"text pid",)"
                                     << R"("session_id":"x","state":")" << (i % 7 == 0 ? "live" : "listener") << "\"}";
    if (i % 10 == 0) std::ofstream(dir / "ready");
    auto db = vesk::open_spool(dir);
    if (!db) return state.SkipWithError(db.error().message.c_str()), false;
    std::vector<vesk::NewMessage> messages;
    for (int m = 0; m < kMessagesEach; ++m) {
      messages.push_back({perch_name((i + 1 + m % 5) % kPerches),
                          "status report " + std::to_string(m) + ": the build passed and the next task is queued"});
    }
    if (auto stored = vesk::append_messages(*db, messages); !stored) {
      return state.SkipWithError(stored.error().message.c_str()), false;
    }
    if (auto read = db->exec("UPDATE messages SET delivered = 1 WHERE id % 2 = 0"); !read) {
      return state.SkipWithError(read.error().message.c_str()), false;
    }
  }
  return true;
}

void BM_WebFirstRender(benchmark::State& state) {
  const fs::path home = vesk::bench::scratch("web-home");
  if (!fill_home(home, state)) return;
  auto server = vesk::WebServer::start({});
  if (!server) return state.SkipWithError(server.error().message.c_str());
  auto browser = vesk::test::HeadlessBrowser::start("chromium", vesk::bench::scratch("web-browser"));
  if (!browser) return state.SkipWithError(browser.error().c_str());
  auto& page = **browser;
  for (auto _ : state) {
    if (!page.navigate("about:blank") || !page.navigate((*server)->url())) return state.SkipWithError("no navigation");
    if (!page.wait_for("document.documentElement.dataset.firstRenderMs !== undefined", std::chrono::seconds(60))) {
      return state.SkipWithError("the page did not finish its first render");
    }
    // Counted from the start of the navigation, as the page's clock counts.
    const auto rendered = page.evaluate("document.documentElement.dataset.firstRenderMs");
    state.SetIterationTime(std::strtod(rendered.value_or("0").c_str(), nullptr) / 1000.0);
  }
}
BENCHMARK(BM_WebFirstRender)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
