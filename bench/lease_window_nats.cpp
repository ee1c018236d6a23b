// Leases across two machines on loopback (two_machines_nats.hpp): how long
// two machines can both grant the same path. Each machine works in its own
// clone of one repository; alice (hosted on the laptop) and bob (on the
// box) lease a new path each round with the program itself, as agents do.
//
// BM_LeaseWindow: the window, kRounds times: from the laptop's `vesk lease`
// (from its start: the grant is within it) until the box's mirror holds the
// lease, looked at every millisecond; then the box's `vesk lease` of that
// path must be refused (refused_after counts those that were). The rounds
// start at times spread over a second, so that they fall anywhere between
// two of the relay's looks at this machine. Median, 90th
// percentile and highest, in ms. Then kRounds rounds of both machines'
// `vesk lease` of one path started at once: how many of them both won
// (both_won_at_once, a share).
//
// Run: build/vesk_bench --benchmark_filter=LeaseWindow

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/git/git.hpp"
#include "scratch.hpp"
#include "two_machines_nats.hpp"
#include "vesk/lease/lease_machines.hpp"
#include "vesk/lease/path_rules.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace vesk::bench {
namespace {

constexpr int kRounds = 40;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `vesk lease <path> --from <holder>` on the machine of `home`, in `repo`, started.
std::unique_ptr<Child> lease(const fs::path& home, const fs::path& repo, const std::string& path,
                             const std::string& holder) {
  fs::current_path(repo);
  return start(home, VESK_PROGRAM, {"lease", path, "--from", holder, "--json"});
}

int exit_code(std::unique_ptr<Child>& child) {
  if (!child) return -1;
  auto done = child->collect();
  return done ? done->exit_code : -1;
}

// Whether the machine of `home` mirrors a lease of `path` from another machine.
bool mirrors(const fs::path& home, const std::string& first_commit, const std::string& path) {
  return in_home(home, [&] {
    const auto now = now_unix_seconds();
    if (!now) return false;
    const auto rows = other_machines_leases(first_commit, false, *now, native_path_rules());
    return rows && std::ranges::any_of(*rows, [&](const LeaseRow& row) { return row.pattern == path; });
  });
}

void BM_LeaseWindow(benchmark::State& state) {
  TwoMachines machines;
  if (!machines.ready()) return state.SkipWithError("the two machines did not come up");
  const fs::path repo = scratch("lease-window-repo"), clone = scratch("lease-window-clone");
  const std::chrono::seconds limit{30};
  const auto git = [&](std::vector<std::string> args) { return run_git(std::move(args), std::nullopt, limit); };
  const std::string top = path_to_text_lossy(repo);
  if (!git({"init", "-q", top}) ||
      !git({"-C", top, "-c", "user.name=b", "-c", "user.email=b@example.invalid", "commit", "-q", "--allow-empty",
            "-m", "first"}) ||
      !git({"clone", "-q", top, path_to_text_lossy(clone)})) {
    return state.SkipWithError("git cannot make the repositories");
  }
  const auto head = git({"-C", top, "rev-parse", "HEAD"});
  const std::string first_commit = head ? head->substr(0, head->find('\n')) : "";
  const fs::path laptop = machines.home("laptop"), box = machines.home("box");
  const fs::path saved = fs::current_path();

  std::vector<double> window_ms;
  int refused_after = 0, both_won = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      // Spread over the relay's rounds: a lease taken right after one waits longest.
      std::this_thread::sleep_for(std::chrono::milliseconds(round * 7919 % 1000));
      const std::string path = "window/" + std::to_string(round) + ".c";
      const auto started = Clock::now();
      auto taken = lease(laptop, repo, path, "alice");
      if (exit_code(taken) != 0) return state.SkipWithError("the laptop's lease failed");
      if (!wait_for([&] { return mirrors(box, first_commit, path); })) {
        return state.SkipWithError("the box never saw the laptop's lease");
      }
      window_ms.push_back(ms_since(started));
      auto after = lease(box, clone, path, "bob");
      if (exit_code(after) == 1) ++refused_after;
    }
    for (int round = 0; round < kRounds; ++round) {
      const std::string path = "at-once/" + std::to_string(round) + ".c";
      auto on_laptop = lease(laptop, repo, path, "alice");
      auto on_box = lease(box, clone, path, "bob");
      if (exit_code(on_laptop) == 0 && exit_code(on_box) == 0) ++both_won;
    }
  }
  fs::current_path(saved);
  state.counters["window_p50_ms"] = percentile(window_ms, 0.5);
  state.counters["window_p90_ms"] = percentile(window_ms, 0.9);
  state.counters["window_max_ms"] = spread(window_ms).highest;
  state.counters["refused_after"] = refused_after;
  state.counters["rounds"] = kRounds;
  state.counters["both_won_at_once"] = static_cast<double>(both_won) / kRounds;
}
BENCHMARK(BM_LeaseWindow)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vesk::bench
