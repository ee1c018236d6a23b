// The log's search: `vesk log --search WORD` over 100,000 stored messages in
// 100 perches, as the whole program with its output captured, next to a bare
// FTS5 query over the same messages in one table, as a process of its own
// (bare_fts_search) and in-process. The word is in one message of a hundred.
// The index is built and its stamps settled before the timing, as it is for a
// person who searches now and then: what is timed is the search of an index
// with nothing new to take in.
//
// Run: build/vesk_bench --benchmark_filter=Search --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "scratch.hpp"
#include "base/text/text.hpp"
#include "common/spool/spool.hpp"
#include "common/sqlite/sqlite.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"

namespace fs = std::filesystem;

namespace {

using vesk::bench::scratch;

constexpr int kPerches = 100;
constexpr int kMessagesPerPerch = 1000;
constexpr const char* kWord = "needle";

std::string body_of(int perch, int message) {
  std::string body = "status of task " + std::to_string(perch * kMessagesPerPerch + message) +
                     ": the build went through and the tests are green";
  if (message % 100 == 7) body += ", found the " + std::string(kWord);
  return body;
}

std::string perch_name(int perch) { return "agent-" + std::to_string(perch); }

// The home of the searches: 100 perches of 1,000 messages each, an index
// built and its spools' stamps settled (files last written an hour ago).
struct SearchHome {
  fs::path home;
  fs::path bare_database;
  bool ok = false;
};

bool fill_home(const fs::path& home, std::int64_t start) {
  for (int p = 0; p < kPerches; ++p) {
    auto db = vesk::open_spool(home / "veskery" / perch_name(p));
    if (!db || !db->exec("BEGIN")) return false;
    auto insert = db->prepare("INSERT INTO messages (from_id, body, created_at) VALUES (?1, ?2, ?3)");
    if (!insert) return false;
    for (int m = 0; m < kMessagesPerPerch; ++m) {
      insert->reset();
      if (!insert->bind(1, perch_name((p + 1) % kPerches)) || !insert->bind(2, body_of(p, m)) ||
          !insert->bind(3, start + m * kPerches + p) || !insert->run()) {
        return false;
      }
    }
    if (!db->exec("COMMIT")) return false;
  }
  return true;
}

bool fill_bare(const fs::path& file, std::int64_t start) {
  auto db = vesk::sqlite::Connection::open_or_create(file);
  if (!db || !db->exec("CREATE VIRTUAL TABLE messages USING fts5(body, perch UNINDEXED, id UNINDEXED, "
                       "from_id UNINDEXED, created_at UNINDEXED, delivered UNINDEXED); BEGIN")) {
    return false;
  }
  auto insert = db->prepare(
      "INSERT INTO messages (body, perch, id, from_id, created_at, delivered) VALUES (?1, ?2, ?3, ?4, ?5, 0)");
  if (!insert) return false;
  for (int p = 0; p < kPerches; ++p) {
    for (int m = 0; m < kMessagesPerPerch; ++m) {
      insert->reset();
      if (!insert->bind(1, body_of(p, m)) || !insert->bind(2, perch_name(p)) || !insert->bind(3, std::int64_t{m + 1}) ||
          !insert->bind(4, perch_name((p + 1) % kPerches)) || !insert->bind(5, start + m * kPerches + p) ||
          !insert->run()) {
        return false;
      }
    }
  }
  return db->exec("COMMIT").has_value();
}

bool run_search() {
  auto run = vesk::run_child({.program = VESK_PROGRAM, .args = {"log", "--search", kWord}, .input = {},
                              .capture_stderr = true});
  return run && run->success() && !run->out.empty();
}

const SearchHome& search_home() {
  static const SearchHome made = [] {
    SearchHome home{.home = scratch("search-home"), .bare_database = scratch("bare-search") / "fts.db"};
    vesk::set_env_var("ZANT_HOME", vesk::path_to_text_lossy(home.home));
    const std::int64_t start = 1'700'000'000;
    if (!fill_home(home.home, start) || !fill_bare(home.bare_database, start) || !run_search()) return home;
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(home.home / "veskery")) {
      if (entry.path().filename().string().starts_with("spool.db")) fs::last_write_time(entry.path(), long_ago);
    }
    home.ok = run_search();  // notes the settled stamps
    return home;
  }();
  vesk::set_env_var("ZANT_HOME", vesk::path_to_text_lossy(made.home));
  return made;
}

void BM_SearchProgram(benchmark::State& state) {
  if (!search_home().ok) return state.SkipWithError("cannot make the search home");
  for (auto _ : state) {
    if (!run_search()) return state.SkipWithError("vesk log --search failed");
  }
}
BENCHMARK(BM_SearchProgram)->Unit(benchmark::kMillisecond);

void BM_BareSearchProgram(benchmark::State& state) {
  const SearchHome& home = search_home();
  if (!home.ok) return state.SkipWithError("cannot make the search home");
  for (auto _ : state) {
    auto run = vesk::run_child({.program = BARE_FTS_SEARCH_PROGRAM,
                                .args = {vesk::path_to_text_lossy(home.bare_database), kWord},
                                .input = {},
                                .capture_stderr = true});
    if (!run || !run->success() || run->out.empty()) return state.SkipWithError("bare_fts_search failed");
  }
}
BENCHMARK(BM_BareSearchProgram)->Unit(benchmark::kMillisecond);

}  // namespace
