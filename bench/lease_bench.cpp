// The cost of `vesk lease`: one path, renewed, beside 1,000 valid leases of
// ten other perches in the same repository (BM_LeaseProgram), held against
// `vesk send` to a queued perch (BM_SendQueuedProgram): both the whole
// program, as an agent runs it. A lease finds the repository by its `.git`
// and its first commit in the lease database (git ran once, when the
// leases were set up), looks at the mirror of other machines' leases (none
// here), and reads only the rows that could meet the path (its own; none of
// the thousand, whose first parts differ), through indexes; a send opens
// the registry and the spool. BM_LeaseProgramBesideOtherMachines: the same
// with ten other machines mirrored (the relay's copy), each with 100 leases
// in the same repository. BM_GuardProgram: `vesk guard` as the pre-commit
// hook runs it, with 1,000 staged files beside those leases (none inside one).
//
// Run: build/vesk_bench --benchmark_filter='LeaseProgram|SendQueuedProgram|GuardProgram'
// --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/relay/presence.hpp"
#include "common/git/git.hpp"
#include "platform/process.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "scratch.hpp"
#include "vesk/lease/lease.hpp"

namespace fs = std::filesystem;

namespace {

using vesk::bench::scratch;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A perch whose agent is this process: up by every rule.
void up_perch(const fs::path& home, const std::string& id) {
  const fs::path dir = home / "veskery" / id;
  write(dir / "info.json", R"({"pid":)" + std::to_string(vesk::current_process_id()) + R"(,"state":"live"})");
  write(dir / "ready", "");
}

// The home and the repository, with the 1,000 leases; the current directory
// is the repository's top level.
fs::path lease_home(benchmark::State& state) {
  const fs::path root = scratch("leases");
  const fs::path home = root / "home", repo = root / "repo";
  fs::create_directories(repo);
  vesk::set_env_var("ZANT_HOME", vesk::path_to_text_lossy(home));
  const std::string top = vesk::path_to_text_lossy(repo);
  const std::chrono::seconds limit{30};
  if (!vesk::run_git({"init", "-q", top}, std::nullopt, limit) ||
      !vesk::run_git({"-C", top, "-c", "user.name=b", "-c", "user.email=b@example.invalid", "commit", "-q",
                      "--allow-empty", "-m", "first"},
                     std::nullopt, limit)) {
    state.SkipWithError("git cannot make the repository");
  }
  fs::current_path(repo);
  for (int holder = 0; holder < 10; ++holder) {
    const std::string id = "holder" + std::to_string(holder);
    up_perch(home, id);
    vesk::LeaseRequest request{.paths = {}, .ttl = std::string("2h"), .holder = id, .directory = repo};
    for (int i = 0; i < 100; ++i) request.paths.push_back(id + "/file" + std::to_string(i) + ".c");
    if (auto taken = vesk::take_leases(request); !taken || !taken->granted) state.SkipWithError("cannot lease");
  }
  up_perch(home, "bencher");
  // A perch that is not up: a send to it is queued.
  write(home / "veskery" / "queued" / "info.json", R"({"state":"listener"})");
  return home;
}

// Ten other machines in the mirror, fresh, each with 100 leases of five
// perches in the same repository (none where the bencher leases).
void mirror_other_machines(benchmark::State& state) {
  const auto head = vesk::run_git({"rev-parse", "HEAD"}, std::nullopt, std::chrono::seconds(30));
  const auto now = vesk::now_unix_seconds();
  if (!head || !now) return state.SkipWithError("cannot read the first commit");
  for (int m = 0; m < 10; ++m) {
    vesk::MachinePresence machine{.machine = "machine" + std::to_string(m), .perches = {}, .heartbeat = 0};
    for (int h = 0; h < 5; ++h) {
      vesk::MachineLease lease{.first_commit = head->substr(0, head->find('\n')), .repo = "/home/me/project",
                               .holder = "agent" + std::to_string(h), .paths = {}, .exclusive = true,
                               .reason = "busy", .taken_at = *now, .expires_at = *now + 7200};
      for (int i = 0; i < 20; ++i) {
        lease.paths.push_back(machine.machine + "/a" + std::to_string(h) + "/f" + std::to_string(i) + ".c");
      }
      machine.leases.push_back(std::move(lease));
    }
    if (!vesk::write_mirrored_machine(machine.machine, vesk::to_json(machine), *now)) {
      return state.SkipWithError("cannot write the mirror");
    }
  }
}

void run(benchmark::State& state, const std::vector<std::string>& args, bool with_mirror = false) {
  const fs::path home = lease_home(state);
  if (with_mirror) mirror_other_machines(state);
  for (auto _ : state) {
    const auto done = vesk::run_child({.program = VESK_PROGRAM, .args = args, .input = {}, .capture_stderr = true});
    if (!done || !done->success()) state.SkipWithError(("vesk " + args[0] + " failed").c_str());
  }
  fs::current_path(home.parent_path().parent_path());
  vesk::unset_env_var("ZANT_HOME");
}

void BM_LeaseProgram(benchmark::State& state) { run(state, {"lease", "mine/file.c", "--from", "bencher"}); }
BENCHMARK(BM_LeaseProgram)->Unit(benchmark::kMillisecond);

void BM_LeaseProgramBesideOtherMachines(benchmark::State& state) {
  run(state, {"lease", "mine/file.c", "--from", "bencher"}, true);
}
BENCHMARK(BM_LeaseProgramBesideOtherMachines)->Unit(benchmark::kMillisecond);

void BM_SendQueuedProgram(benchmark::State& state) {
  run(state, {"send", "queued", "a message of ordinary length for an agent", "--from", "bencher"});
}
BENCHMARK(BM_SendQueuedProgram)->Unit(benchmark::kMillisecond);

void BM_GuardProgram(benchmark::State& state) {
  const fs::path home = lease_home(state);
  const fs::path repo = fs::current_path();
  for (int i = 0; i < 1000; ++i) write(repo / "staged" / ("file" + std::to_string(i) + ".c"), "x\n");
  if (!vesk::run_git({"-C", vesk::path_to_text_lossy(repo), "add", "staged"}, std::nullopt, std::chrono::seconds(30))) {
    state.SkipWithError("git cannot stage the files");
  }
  vesk::set_env_var("VESK", "bencher");
  for (auto _ : state) {
    const auto done = vesk::run_child({.program = VESK_PROGRAM, .args = {"guard"}, .input = {}, .capture_stderr = true});
    if (!done || !done->success()) state.SkipWithError("vesk guard refused or failed");
  }
  vesk::unset_env_var("VESK");
  fs::current_path(home.parent_path().parent_path());
  vesk::unset_env_var("ZANT_HOME");
}
BENCHMARK(BM_GuardProgram)->Unit(benchmark::kMillisecond);

}  // namespace
