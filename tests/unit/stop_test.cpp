/*
 * Lays out perches under a scratch home, stops them through stop, stop_one, stop_all or the
 * command line, then checks what is left on disk, which processes still run and what is reported.
 * A perch's info.json steers both effects: its state decides whether the directory is thinned out
 * or removed, and its pid names the process to end. Where a live process matters, a sleeper child
 * is started first so that its pid can go into the record. Snapshots taken before a call and
 * compared after it show that nothing was touched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "platform/process.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/session_cache.hpp"
#include "helpers/child.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"
#include "platform/links.hpp"
#include "vesk/stop/stop.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using StopCommand = test::TempHome;

using test::make_link;

TEST_F(StopCommand, NeedsAnIdOrAll) {
  const fs::path v = veskery_dir();
  test::write_file(v / "alpha" / "ready", "");
  test::write_file(v / ".session-cache", "k\talpha\n");
  // A ready marker and a cache line naming its perch are there to be lost, so a refusal that came
  // only after some clean-up would show as a difference.
  const auto before = test::snapshot(home());

  const auto result = stop(std::nullopt, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "stop requires an ID or --all");
  EXPECT_EQ(test::snapshot(home()), before);
}

TEST_F(StopCommand, StopOneSettlesTheFlatDirectoryByItsInfoRecord) {
  const fs::path v = veskery_dir();
  // Each perch that has a directory gets these same files, so only the info record can explain
  // what differs afterwards. For a listener the four markers and inbox/a.msg go, while
  // inbox/b.txt, spool.db and the nested perch stay.
  const std::vector<std::string> perch_files = {"ready",       "poison",      ".idle-ready", ".has-messages",
                                                "inbox/a.msg", "inbox/b.txt", "spool.db",    "nested/kid/info.json"};
  const struct {
    const char* id;
    std::optional<std::string> info;  // no directory at all when absent
    std::set<std::string> left;       // nothing left of the directory when empty
  } cases[] = {
      {"listener", test::perch_info(test::text_pid, "listener"),
       {"info.json", "spool.db", "inbox", "inbox/b.txt", "nested", "nested/kid", "nested/kid/info.json"}},
      {"working", test::perch_info(test::text_pid, "working"), {}},
      {"invalid", R"({"pid":1})", {}},
      {"absent", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    if (!c.info) continue;
    test::write_file(v / c.id / "info.json", *c.info);
    for (const std::string& name : perch_files) test::write_file(v / c.id / name, "");
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const StopOutcome outcome = stop_one(c.id);
    // The id comes back even for "absent", which had no directory: the outcome names what was
    // asked for, not what was found.
    EXPECT_EQ(outcome.stopped, std::vector<std::string>{c.id});
    EXPECT_EQ(outcome.mode, StopMode::Single);
    if (c.left.empty()) {
      EXPECT_FALSE(fs::exists(v / c.id));
    } else {
      EXPECT_EQ(test::names_under(v / c.id), c.left);
    }
  }
  // Comparing the whole tree at the end also catches a later case that disturbed the listener's
  // directory, or a stray file left beside the perches.
  EXPECT_EQ(test::names_under(v), (std::set<std::string>{"listener", "listener/info.json", "listener/spool.db",
                                                         "listener/inbox", "listener/inbox/b.txt", "listener/nested",
                                                         "listener/nested/kid", "listener/nested/kid/info.json"}));
}

TEST_F(StopCommand, StopOneEndsTheInfoPidOnlyAndForgetsTheSession) {
  test::ChildProcess agent = test::ChildProcess::sleeper();
  test::ChildProcess parent = test::ChildProcess::sleeper();
  test::ChildProcess text_pid = test::ChildProcess::sleeper();
  test::ChildProcess nested = test::ChildProcess::sleeper();
  const fs::path v = veskery_dir();
  // The parent's pid is in the record too and belongs to a live process, so ending the wrong one
  // of the two would be noticed.
  test::write_file(v / "alpha" / "info.json",
                   test::perch_info(std::to_string(agent.pid()), "listener", std::to_string(parent.pid())));
  // The quotes make this pid a JSON string rather than a number. Such a record still counts as a
  // listener's, but its process must be left running.
  test::write_file(v / "beta" / "info.json", test::perch_info('"' + std::to_string(text_pid.pid()) + '"', "listener"));
  // A perch that exists only nested is not looked at.
  test::write_file(v / "alice" / "nested" / "bob" / "info.json",
                   test::perch_info(std::to_string(nested.pid()), "working"));
  // The lines cover the ways a match can go wrong: a CRLF ending, a perch that exists only nested,
  // and xalpha, which merely ends in a stopped id. The last line has no newline, and the rewritten
  // file gives it one.
  test::write_file(v / ".session-cache", "k1\talpha\r\nk2\tbeta\nk3\tbob\nk4\txalpha");

  stop_one("alpha");
  stop_one("beta");
  stop_one("bob");

  EXPECT_FALSE(agent.end_if_running());
  EXPECT_TRUE(parent.end_if_running());
  EXPECT_TRUE(text_pid.end_if_running());
  EXPECT_TRUE(nested.end_if_running());
  EXPECT_TRUE(fs::exists(v / "alice" / "nested" / "bob" / "info.json"));
  EXPECT_EQ(test::read_file(v / ".session-cache"), "k4\txalpha\n");
}

// A record whose process has ended, its pid now used by another program:
// that program started after the record was last written, and is left
// running. The same pid in a record written since is the perch's and ends,
// whatever the record's own `started` text says.
TEST_F(StopCommand, APidReusedByALaterProcessIsLeftRunning) {
  using namespace std::chrono;
  // The `started` text is fixed at 2024, long before the child starts. A check that went by it
  // instead of the file's write time would wrongly spare the process in the "own" case below.
  const auto record = [](std::uint32_t pid) {
    return R"({"vesk_id":"v","started":"2024-01-01T00:00:00Z","mode":"m","pid":)" + std::to_string(pid) +
           R"(,"session_id":"x","state":"listener"})";
  };
  // Never this process either, whatever its record says.
  test::write_file(veskery_dir() / "self" / "info.json", test::perch_info(std::to_string(current_process_id())));
  // Getting past this call is the check: if the pid were acted on, the test program itself would
  // end here.
  stop_one("self");

#if !defined(__linux__) && !defined(_WIN32)
  GTEST_SKIP() << "process start times are known on Linux and Windows only";
#endif
  test::ChildProcess later = test::ChildProcess::sleeper();
  const fs::path reused = veskery_dir() / "reused" / "info.json";
  test::write_file(reused, record(later.pid()));
  // Must follow the write, which sets the file's time to now. Five minutes back puts the record
  // before the child's start, so the child looks like a later user of the pid.
  fs::last_write_time(reused, fs::file_time_type::clock::now() - minutes(5));
  stop_one("reused");
  (void)stop_all();
  // No value means the child was still running after the whole wait. A listener's info.json
  // outlives stop_one, so stop_all has met the same old record a second time.
  EXPECT_EQ(later.wait_for(milliseconds(300)), std::nullopt);

  test::write_file(veskery_dir() / "own" / "info.json", record(later.pid()));
  stop_one("own");
  // This record was written after the child started, so the pid counts as the perch's own. The
  // wait allows for an ending that is not immediate.
  EXPECT_TRUE(later.wait_for(seconds(10)).has_value());
}

TEST_F(StopCommand, StopAllEndsEveryPerchAndSettlesEachDirectory) {
  test::ChildProcess parent_agent = test::ChildProcess::sleeper();
  test::ChildProcess child_agent = test::ChildProcess::sleeper();
  test::ChildProcess zeta_agent = test::ChildProcess::sleeper();
  const fs::path v = veskery_dir();
  // A working parent loses its whole directory, and the nested child's goes with it although the
  // child is a listener.
  test::write_file(v / "parent" / "info.json", test::perch_info(std::to_string(parent_agent.pid()), "working"));
  test::write_file(v / "parent" / "nested" / "child" / "info.json",
                   test::perch_info(std::to_string(child_agent.pid()), "listener"));
  test::write_file(v / "parent" / "nested" / "child" / "ready", "");
  test::write_file(v / "zeta" / "info.json", test::perch_info(std::to_string(zeta_agent.pid()), "listener"));
  test::write_file(v / "zeta" / "ready", "");
  test::write_file(v / "zeta" / "inbox" / "a.msg", "");
  // A perch without an info record has no process to end, but it is still reported and its
  // directory is removed.
  test::write_file(v / "bare" / "spool.db", "");
  test::write_file(v / ".session-cache", "k\tzeta\n");

  // An id given together with the all flag is ignored.
  const auto result = stop("zeta", true);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->mode, StopMode::All);
  const std::vector<std::string>& stopped = result->stopped;
  EXPECT_EQ(std::multiset<std::string>(stopped.begin(), stopped.end()),
            (std::multiset<std::string>{"bare", "child", "parent", "zeta"}));
  // The child is reported after its parent, though the parent's removal took it.
  const auto at_parent = std::find(stopped.begin(), stopped.end(), "parent");
  ASSERT_NE(at_parent, stopped.end());
  // Guards the at_parent[1] below, which would read past the end if the parent came last.
  ASSERT_NE(at_parent + 1, stopped.end());
  EXPECT_EQ(at_parent[1], "child");

  EXPECT_FALSE(parent_agent.end_if_running());
  // The child's record disappears with the parent's directory, so its pid has to be read before
  // that removal.
  EXPECT_FALSE(child_agent.end_if_running());
  EXPECT_FALSE(zeta_agent.end_if_running());
  // The emptied inbox directory stays; only a.msg is taken from it. The session cache is absent
  // from the list because stopping all deletes it.
  EXPECT_EQ(test::names_under(v), (std::set<std::string>{"zeta", "zeta/info.json", "zeta/inbox"}));
}

TEST_F(StopCommand, StopAllOfNothingStillDeletesTheSessionCache) {
  // The line names a perch with no directory, so the deletion cannot depend on finding a perch to
  // stop.
  test::write_file(veskery_dir() / ".session-cache", "k\tgone\n");
  const StopOutcome outcome = stop_all();
  EXPECT_TRUE(outcome.stopped.empty());
  EXPECT_EQ(outcome.mode, StopMode::All);
  EXPECT_FALSE(fs::exists(session_cache_path()));
}

TEST_F(StopCommand, AnIdThatNamesNoPerchDirectoryTouchesNothing) {
  test::ChildProcess outsider = test::ChildProcess::sleeper();
  const fs::path v = veskery_dir();
  // What "../outside" would reach: a working perch whose directory would go.
  test::write_file(home() / "outside" / "info.json", test::perch_info(std::to_string(outsider.pid()), "working"));
  test::write_file(home() / "outside" / "canary", "keep");
  // What "" or "." would reach: the veskery directory itself.
  test::write_file(v / "alpha" / "ready", "");
  // These values equal some of the ids tried below, so forgetting a session for an id that names
  // no perch would change this file and fail the snapshot.
  test::write_file(v / ".session-cache", "k\t..\nk\t.\nk\t\n");
  // Files of the veskery directory's own, which an id may name.
  test::write_file(v / ".registry", "not a perch");
  const auto before = test::snapshot(home());

  // A backslash separates path parts on Windows only, and "alpha/../../outside" begins with a real
  // perch, so looking at the start of an id is not enough to refuse it.
  for (const char* id : {"", ".", "..", "../outside", "..\\outside", "alpha/../../outside", ".registry",
                         ".session-cache"}) {
    const StopOutcome outcome = stop_one(id);
    EXPECT_EQ(outcome.stopped, std::vector<std::string>{id});
    EXPECT_EQ(outcome.mode, StopMode::Single);
  }
  EXPECT_EQ(test::snapshot(home()), before);
  // Still running, so the pid in the outside record was never acted on.
  EXPECT_TRUE(outsider.end_if_running());
}

TEST_F(StopCommand, ALinkedPerchIsSettledWithoutFollowingTheLink) {
  const fs::path v = veskery_dir();
  const fs::path outside = home() / "outside";
  // Would be removed whole: no info record.
  test::write_file(outside / "a" / "ready", "");
  test::write_file(outside / "a" / "canary", "keep");
  // Would lose its markers: a valid record.
  test::write_file(outside / "b" / "info.json", test::perch_info(test::text_pid, "listener"));
  test::write_file(outside / "b" / "ready", "");
  test::write_file(outside / "b" / "inbox" / "b.msg", "keep");
  // Reached as a nested perch through a linked `nested`: no info record.
  test::write_file(outside / "c" / "sub" / "canary", "keep");
  test::write_file(outside / "d.txt", "keep");
  test::write_file(v / "alice" / "info.json", test::perch_info(test::text_pid, "listener"));
  test::write_file(v / "beta" / "info.json", test::perch_info(test::text_pid, "listener"));
  // The last argument is true for a link to a directory and false for one to a file.
  if (!make_link(outside / "a", v / "linked-a", true) || !make_link(outside / "b", v / "linked-b", true) ||
      !make_link(outside / "c", v / "alice" / "nested", true) ||
      !make_link(outside / "d.txt", v / "beta" / "poison", false)) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  const auto before = test::snapshot(outside);

  // The poison is written fresh, never through the link found under its name.
  stop_one("beta");
  // The link named poison is gone, and the snapshot below shows that d.txt behind it kept its
  // content.
  EXPECT_EQ(test::names_under(v / "beta"), std::set<std::string>{"info.json"});
  stop_one("linked-a");
  EXPECT_FALSE(is_link(v / "linked-a"));
  EXPECT_EQ(test::snapshot(outside), before);

  // linked-a is already gone, while beta is still found because its info.json stayed. "sub" is
  // reached through alice's linked nested directory.
  [[maybe_unused]] const StopOutcome all = stop_all();
  EXPECT_EQ(test::snapshot(outside), before);
#ifndef _WIN32
  // Whether the enumeration takes a link to a directory for a directory is
  // the platform's answer; on POSIX it does, so the links are settled too.
  EXPECT_EQ(std::multiset<std::string>(all.stopped.begin(), all.stopped.end()),
            (std::multiset<std::string>{"alice", "beta", "linked-b", "sub"}));
  // Read through the link, the record is a valid listener's, which would keep a real directory;
  // the link is removed all the same.
  EXPECT_FALSE(is_link(v / "linked-b"));
#endif
}

TEST_F(StopCommand, FromTheCommandLine) {
  const test::VeskRun usage = test::run_vesk({"stop"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "vesk stop: stop requires an ID or --all\n");
  EXPECT_EQ(usage.out, "");

  // Without an info record "a" is removed by the first stop, so the later runs report only "b".
  test::write_file(veskery_dir() / "a" / "ready", "");
  test::write_file(veskery_dir() / "b" / "info.json", test::perch_info(test::text_pid, "listener"));
  const test::VeskRun one = test::run_vesk({"stop", "a"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "{\"stopped\":[\"a\"],\"mode\":\"single\"}\n");
  EXPECT_FALSE(fs::exists(veskery_dir() / "a"));

  // The flag is accepted before and after the command. Both runs report "b" because a listener's
  // info.json survives being stopped.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--text", "stop", "--all"}, {"stop", "--all", "--text"}}) {
    const test::VeskRun all = test::run_vesk(arguments);
    EXPECT_EQ(all.status, 0) << arguments[0];
    EXPECT_EQ(all.out, "stopped: b\n") << arguments[0];
  }
}

}  // namespace
}  // namespace vesk
