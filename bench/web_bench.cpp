// The web page's first render in headless Chromium, for a home of 1,000
// perches holding 100,000 messages (100 each, half of them read): the time
// from the start of the page's navigation until it has drawn the perches,
// the newest 200 messages of the feed and the picture of who talks to whom
// (the page records it as data-first-render-ms). Held against a target of
// at most 1 s. The browser is started once, before the first navigation;
// its start is not part of the page's render.
//
// The page reads through the log's index, which the server brings up to date
// when it starts. BM_WebFirstRender times the page of a server that has done
// so (one untimed navigation first waits for it), as a person finds it who
// opens the page again; BM_WebFirstRenderNoIndex the page of a server just
// started in a home without an index, which waits for it to be made.
//
// Run: build/vesk_bench --benchmark_filter=Web (needs Debian's chromium).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

// Navigates to the page and waits for its first render; its time in milliseconds, or nullopt.
std::optional<double> first_render_ms(vesk::test::HeadlessBrowser& page, const std::string& url) {
  if (!page.navigate("about:blank") || !page.navigate(url)) return std::nullopt;
  if (!page.wait_for("document.documentElement.dataset.firstRenderMs !== undefined", std::chrono::seconds(120))) {
    return std::nullopt;
  }
  // Counted from the start of the navigation, as the page's clock counts.
  const auto rendered = page.evaluate("document.documentElement.dataset.firstRenderMs");
  if (!rendered) return std::nullopt;
  return std::strtod(rendered->c_str(), nullptr);
}

struct WebHome {
  fs::path home;
  std::unique_ptr<vesk::test::HeadlessBrowser> browser;
};

// The home and the browser, made once for both benchmarks.
WebHome* web_home(benchmark::State& state) {
  vesk::bench::scratch_root();  // made first, so that it is removed after the browser ends
  static WebHome made;
  if (made.browser) {
    vesk::set_env_var("ZANT_HOME", vesk::path_to_text_lossy(made.home));
    return &made;
  }
  made.home = vesk::bench::scratch("web-home");
  if (!fill_home(made.home, state)) return nullptr;
  auto browser = vesk::test::HeadlessBrowser::start("chromium", vesk::bench::scratch("web-browser"));
  if (!browser) return state.SkipWithError(browser.error().c_str()), nullptr;
  made.browser = std::move(*browser);
  return &made;
}

void BM_WebFirstRender(benchmark::State& state) {
  WebHome* home = web_home(state);
  if (!home) return;
  auto server = vesk::WebServer::start({});
  if (!server) return state.SkipWithError(server.error().message.c_str());
  if (!first_render_ms(*home->browser, (*server)->url())) return state.SkipWithError("no first render");
  for (auto _ : state) {
    const auto ms = first_render_ms(*home->browser, (*server)->url());
    if (!ms) return state.SkipWithError("the page did not finish its first render");
    state.SetIterationTime(*ms / 1000.0);
  }
}
BENCHMARK(BM_WebFirstRender)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WebFirstRenderNoIndex(benchmark::State& state) {
  WebHome* home = web_home(state);
  if (!home) return;
  for (auto _ : state) {
    fs::remove_all(home->home / "search");
    auto server = vesk::WebServer::start({});
    if (!server) return state.SkipWithError(server.error().message.c_str());
    const auto ms = first_render_ms(*home->browser, (*server)->url());
    if (!ms) return state.SkipWithError("the page did not finish its first render");
    state.SetIterationTime(*ms / 1000.0);
  }
}
BENCHMARK(BM_WebFirstRenderNoIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
