// Presence across machines without an engine: the bucket's value and key,
// the local mirror and the relay's keeping of it, and what send and list
// --everywhere make of it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/relay/outbox.hpp"
#include "common/relay/presence.hpp"
#include "common/relay/relay_settings.hpp"
#include "common/veskery/home.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/relay/presence_mirror.hpp"
#include "vesk/relay_local/relay_program.hpp"
#include "vesk/send.hpp"

namespace vesk {
namespace {

std::int64_t now() { return now_unix_seconds().value_or(0); }

PerchInfo perch(std::string id, std::string state, bool online, std::uint64_t pending = 0) {
  return PerchInfo{.id = std::move(id), .pending = pending, .state = std::move(state), .online = online,
                   .is_live = false};
}

TEST(RelayPresence, ValueReadsBackAndWhatCannotBeOneIsRefused) {
  const MachinePresence box{.machine = "box",
                            .perches = {perch("bob", "live", true, 3), perch("carol", "listener", false)},
                            .heartbeat = 0};
  const auto again = parse_presence(to_json(box));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->machine, "box");
  ASSERT_EQ(again->perches.size(), 2u);
  EXPECT_EQ(again->perches[0].pending, 3u);
  EXPECT_TRUE(again->perches[0].online);
  EXPECT_EQ(again->perches[1].state, "listener");

  for (const char* bad : {
           "", "[]", R"({"perches":[]})",                                                 // no machine
           R"({"machine":"b.x","perches":[]})",                                           // not a token
           R"({"machine":"box","perches":[{"id":"..","state":"live","online":0,"is_live":0,"pending":0}]})",
           R"({"machine":"box","perches":[{"id":"a.b","state":"live","online":0,"is_live":0,"pending":0}]})",
           R"({"machine":"box","perches":[{"id":"bob","state":"live","online":2,"is_live":0,"pending":0}]})",
           R"({"machine":"box","perches":[{"id":"bob","state":"live","online":true,"is_live":0,"pending":0}]})",
           R"({"machine":"box","perches":[{"id":"bob","state":"live","online":0,"is_live":0,"pending":-1}]})",
           R"({"machine":"box","machine":"box","perches":[]})",
       }) {
    EXPECT_FALSE(parse_presence(bad)) << bad;
  }
}

TEST(RelayPresence, LeasesReadBackAndAValueWithoutThemHasNone) {
  const std::string commit(40, 'a');
  const MachinePresence box{
      .machine = "box",
      .perches = {perch("bob", "live", true)},
      .heartbeat = 0,
      .leases = {MachineLease{.first_commit = commit, .repo = "/src/proj", .holder = "bob",
                              .paths = {"docs", "src/**"}, .exclusive = false, .reason = "split \"net\"",
                              .taken_at = 100, .expires_at = 200}}};
  const auto again = parse_presence(to_json(box));
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_EQ(again->leases.size(), 1u);
  const MachineLease& lease = again->leases[0];
  EXPECT_EQ(lease.first_commit, commit);
  EXPECT_EQ(lease.repo, "/src/proj");
  EXPECT_EQ(lease.holder, "bob");
  EXPECT_EQ(lease.paths, (std::vector<std::string>{"docs", "src/**"}));
  EXPECT_FALSE(lease.exclusive);
  EXPECT_EQ(lease.reason, "split \"net\"");
  EXPECT_EQ(lease.taken_at, 100);
  EXPECT_EQ(lease.expires_at, 200);
  // A value as an older relay puts it: no leases, and the bytes of a value
  // without leases are those it always had.
  const MachinePresence plain{.machine = "box", .perches = {}, .heartbeat = 0};
  EXPECT_EQ(to_json(plain), R"({"machine":"box","perches":[]})");
  EXPECT_TRUE(parse_presence(to_json(plain))->leases.empty());

  const auto with_lease = [&](const std::string& members) {
    return R"({"machine":"box","perches":[],"leases":[{)" + members + "}]}";
  };
  const std::string good_commit = R"("first_commit":")" + commit + R"(",)";
  const std::string rest = R"("repo":"/r","holder":"bob","paths":["a"],"exclusive":1,"reason":"","taken_at":1,"expires_at":2)";
  EXPECT_TRUE(parse_presence(with_lease(good_commit + rest)));
  EXPECT_TRUE(parse_presence(with_lease(R"("first_commit":")" + std::string(64, 'f') + R"(",)" + rest)));
  for (const std::string& bad : {
           with_lease(rest),                                                       // no first commit
           with_lease(R"("first_commit":"",)" + rest),
           with_lease(R"("first_commit":")" + std::string(40, 'A') + R"(",)" + rest),  // not lowercase hex
           with_lease(R"("first_commit":")" + std::string(39, 'a') + R"(",)" + rest),
           with_lease(good_commit + R"("repo":"/r","holder":"..","paths":["a"],"exclusive":1,"reason":"","taken_at":1,"expires_at":2)"),
           with_lease(good_commit + R"("repo":"/r","holder":"bob","paths":[],"exclusive":1,"reason":"","taken_at":1,"expires_at":2)"),
           with_lease(good_commit + R"("repo":"/r","holder":"bob","paths":[""],"exclusive":1,"reason":"","taken_at":1,"expires_at":2)"),
           with_lease(good_commit + R"("repo":"/r","holder":"bob","paths":["\udc00"],"exclusive":1,"reason":"","taken_at":1,"expires_at":2)"),
           with_lease(good_commit + R"("repo":"/r","holder":"bob","paths":"a","exclusive":1,"reason":"","taken_at":1,"expires_at":2)"),
           with_lease(good_commit + R"("repo":"/r","holder":"bob","paths":["a"],"exclusive":2,"reason":"","taken_at":1,"expires_at":2)"),
           with_lease(good_commit + R"("repo":"/r","holder":"bob","paths":["a"],"exclusive":1,"reason":"","taken_at":3,"expires_at":2)"),
           with_lease(good_commit + R"("repo":"/r","holder":"bob","paths":["a"],"exclusive":1,"reason":"","taken_at":-1,"expires_at":2)"),
           std::string(R"({"machine":"box","perches":[],"leases":{}})"),
       }) {
    EXPECT_FALSE(parse_presence(bad)) << bad;
  }
}

TEST(RelayPresence, LeasesBeyondTheEnginesLimitAreLeftOutNewestFirst) {
  MachinePresence box{.machine = "box", .perches = {perch("bob", "live", true)}, .heartbeat = 0};
  for (const std::int64_t taken_at : {300, 100, 200}) {
    box.leases.push_back(MachineLease{.first_commit = std::string(40, 'a'), .repo = "/src/proj", .holder = "bob",
                                      .paths = {"p" + std::to_string(taken_at)}, .exclusive = true,
                                      .reason = std::string(100, 'r'), .taken_at = taken_at,
                                      .expires_at = 1000});
  }
  const auto kept_within = [&](std::size_t limit) {
    MachinePresence fitted = box;
    const std::size_t left_out = keep_leases_within(fitted, limit);
    EXPECT_LE(to_json(fitted).size(), limit);
    std::vector<std::int64_t> kept;
    for (const MachineLease& lease : fitted.leases) kept.push_back(lease.taken_at);
    EXPECT_EQ(left_out + kept.size(), 3u);
    EXPECT_EQ(fitted.perches.size(), 1u);
    return kept;
  };
  const std::size_t whole = to_json(box).size();
  EXPECT_EQ(kept_within(whole), (std::vector<std::int64_t>{300, 100, 200}));  // fits: untouched
  EXPECT_EQ(kept_within(whole - 1), (std::vector<std::int64_t>{100, 200}));
  MachinePresence bare = box;
  bare.leases.clear();
  EXPECT_EQ(kept_within(to_json(bare).size() + 350), (std::vector<std::int64_t>{100}));
  EXPECT_EQ(kept_within(to_json(bare).size()), (std::vector<std::int64_t>{}));
}

TEST(RelayPresence, KeysKeepPlainNamesAndEscapeTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"box", "box"}, {"build-box_2", "build-box_2"}, {"a=b", "a=3Db"}, {"a/b", "a=2Fb"}, {"\xc3\xa9t\xc3\xa9", "=C3=A9t=C3=A9"}};
  for (const auto& [machine, key] : cases) {
    EXPECT_EQ(presence_key(machine), key) << machine;
    EXPECT_EQ(presence_machine(key), machine) << key;
  }
  EXPECT_NE(presence_key("a=3Db"), presence_key("a=b"));
  // No machine has these keys: cut short, not hexadecimal, a plain letter escaped.
  for (const char* not_a_key : {"a=3", "a=", "a=ZZ", "a=61"}) EXPECT_FALSE(presence_machine(not_a_key)) << not_a_key;
}

class MirrorHome : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    RelaySettings settings;
    settings.url = "nats://127.0.0.1:1";
    settings.machine = "laptop";
    ASSERT_TRUE(save_relay_settings(settings));
  }
  static std::filesystem::path machine_file(const char* name) { return presence_mirror_directory() / name; }
  static std::string text_of(const std::filesystem::path& file) { return read_utf8_file(file).value_or("(none)"); }
  static std::int64_t outbox_rows() {
    auto db = open_outbox();
    auto query = db->prepare("SELECT COUNT(*) FROM outbox");
    EXPECT_TRUE(query && query->step().value_or(false));
    return query->column_integer(0).value_or(-1);
  }
};

TEST_F(MirrorHome, OnlyAFreshMachineWithoutThePerchTurnsAMessageAway) {
  const RemoteAddress bob{"bob", "box"}, nobody{"nobody", "box"};
  EXPECT_EQ(remote_perch(nobody), RemotePerch::Unknown);  // no mirror at all
  EXPECT_FALSE(std::filesystem::exists(presence_mirror_directory()));

  ASSERT_TRUE(write_presence_mirror({{.machine = "box", .perches = {perch("bob", "live", true)}, .heartbeat = now()}}));
  EXPECT_EQ(remote_perch(bob), RemotePerch::Present);
  EXPECT_EQ(remote_perch(nobody), RemotePerch::Absent);
  EXPECT_EQ(remote_perch(RemoteAddress{"bob", "elsewhere"}), RemotePerch::Unknown);

  // The heartbeat is the file's time.
  const std::int64_t stale = now() - kPresenceStaleAfter.count() - 5;
  ASSERT_TRUE(touch_mirrored_machine("box", stale));
  EXPECT_EQ(remote_perch(nobody), RemotePerch::Unknown);
  const auto mirrored = mirrored_machine("box");
  ASSERT_TRUE(mirrored && *mirrored);
  EXPECT_NEAR(static_cast<double>((*mirrored)->heartbeat), static_cast<double>(stale), 2.0);

  // A file that cannot be read is no mirror for send (and an error for
  // list); a mirror of an older relay beside it is not read at all.
  ASSERT_TRUE(write_presence_mirror({{.machine = "box", .perches = {}, .heartbeat = now()}}));
  std::ofstream(relay_directory() / "presence.db") << "SQLite format 3";
  std::ofstream(relay_directory() / "presence.json") << "{\"machines\":[]}";
  EXPECT_EQ(remote_perch(nobody), RemotePerch::Absent);
  for (const char* bad : {"", "{}", R"({"machine":"b.x","perches":[]})",
                          R"({"machine":"other","perches":[]})"}) {  // another machine's value
    std::ofstream(machine_file("m-box.json"), std::ios::trunc) << bad;
    EXPECT_EQ(remote_perch(nobody), RemotePerch::Unknown) << bad;
    EXPECT_FALSE(mirrored_presence()) << bad;
  }
}

TEST_F(MirrorHome, MachinesWhoseNamesDifferInCaseHaveFilesOfTheirOwn) {
  ASSERT_TRUE(write_presence_mirror({{.machine = "Box", .perches = {perch("bob", "live", true)}, .heartbeat = now()},
                                     {.machine = "box", .perches = {}, .heartbeat = now()}}));
  const auto mirrored = mirrored_presence();
  ASSERT_TRUE(mirrored) << mirrored.error().message;
  ASSERT_EQ(mirrored->size(), 2u);
  EXPECT_EQ(remote_perch(RemoteAddress{"bob", "Box"}), RemotePerch::Present);
  EXPECT_EQ(remote_perch(RemoteAddress{"bob", "box"}), RemotePerch::Absent);
}

// The relay's copy: each change of the bucket in the file of its machine at
// once; a heartbeat that only refreshes sets the file's time and writes not
// a byte of it; a write that failed is made at the machine's next put.
TEST_F(MirrorHome, TheRelayKeepsTheMirrorInStepWithTheBucket) {
  ASSERT_TRUE(write_presence_mirror({{.machine = "attic", .perches = {perch("dora", "live", true)}, .heartbeat = 7}}));
  std::ofstream(relay_directory() / "presence.json") << "{\"machines\":[]}";
  vesk::PresenceMirror mirror("laptop");
  EXPECT_FALSE(std::filesystem::exists(relay_directory() / "presence.json"));  // an older relay's, removed
  const auto put = [](const char* key, const MachinePresence& value, std::int64_t at = now()) {
    return PresenceChange{.key = key, .value = to_json(value), .put_at = at};
  };
  const auto machines = [] {
    std::vector<std::string> out;
    const auto mirrored = mirrored_presence();
    EXPECT_TRUE(mirrored);
    for (const MachinePresence& m : mirrored.value_or(std::vector<MachinePresence>{})) {
      out.push_back(m.machine);
      for (const PerchInfo& p : m.perches) out.back() += " " + p.id;
    }
    return out;
  };

  const MachinePresence box{.machine = "box", .perches = {perch("carol", "live", true), perch("bob", "live", true)}};
  ASSERT_TRUE(mirror.apply(put("box", box, now() - 60)));
  ASSERT_TRUE(mirror.apply(put("laptop", {.machine = "laptop", .perches = {perch("alice", "live", true)}})));  // its own
  EXPECT_FALSE(mirror.apply(put("box", {.machine = "other", .perches = {}})));  // not its key
  EXPECT_FALSE(mirror.apply(PresenceChange{.key = "box", .value = "{}", .put_at = now()}));
  EXPECT_EQ(machines(), (std::vector<std::string>{"attic dora", "box bob carol"}));
  EXPECT_EQ(remote_perch(RemoteAddress{"carol", "box"}), RemotePerch::Present);

  // The same value again: only the time. (The file is changed under the
  // mirror to show that it is not written.)
  const std::string changed_under = to_json(MachinePresence{.machine = "box", .perches = {perch("bob", "live", true)}});
  std::ofstream(machine_file("m-box.json"), std::ios::trunc) << changed_under;
  ASSERT_TRUE(mirror.apply(put("box", box)));
  EXPECT_EQ(text_of(machine_file("m-box.json")), changed_under);
  const auto refreshed = mirrored_machine("box");
  ASSERT_TRUE(refreshed && *refreshed);
  EXPECT_NEAR(static_cast<double>((*refreshed)->heartbeat), static_cast<double>(now()), 2.0);

  // A delete removes the file, of a machine this relay has not heard from too.
  ASSERT_TRUE(mirror.apply(PresenceChange{.key = "attic", .value = std::nullopt, .put_at = now()}));
  EXPECT_EQ(machines(), std::vector<std::string>{"box bob"});

  // A write that fails is made at the next put, even of the same value.
  const MachinePresence box_again{.machine = "box", .perches = {perch("erin", "live", true)}};
  std::filesystem::remove(machine_file("m-box.json"));
  std::filesystem::create_directories(machine_file("m-box.json") / "in-the-way");
  EXPECT_FALSE(mirror.apply(put("box", box_again)));
  std::filesystem::remove_all(machine_file("m-box.json"));
  ASSERT_TRUE(mirror.apply(put("box", box_again)));
  EXPECT_EQ(machines(), std::vector<std::string>{"box erin"});
}

TEST_F(MirrorHome, SendSaysNoPerchAndStoresNothingOnlyWhenTheMirrorIsSure) {
  if (!relay_built()) GTEST_SKIP() << kRelayNotBuilt;
  ASSERT_TRUE(write_presence_mirror({{.machine = "box", .perches = {perch("bob", "listener", false)}, .heartbeat = now()},
                                     {.machine = "old", .perches = {}, .heartbeat = now() - 3600}}));

  const test::VeskRun refused = test::run_vesk({"send", "nobody@box", "hi", "--from", "alice"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_EQ(refused.out, "{\"target\":\"nobody@box\",\"status\":\"no_perch\",\"queued\":false}\n");
  EXPECT_EQ(outbox_rows(), 0);
  const test::VeskRun rung = test::run_vesk({"ring", "nobody@box", "hi", "--from", "alice", "--timeout", "1"});
  EXPECT_EQ(rung.status, 1) << rung.err;

  // A perch it knows, a stale machine, an unknown machine: all to the outbox.
  for (const char* target : {"bob@box", "anyone@old", "anyone@new"}) {
    const auto sent = send(target, "alice", "hi");
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(sent->status, SendStatus::Relayed) << target;
  }
  EXPECT_EQ(outbox_rows(), 3);
}

TEST_F(MirrorHome, ListEverywhereAddsOtherMachinesAndListAloneIsUnchanged) {
  test::write_perch(veskery_dir() / "alice", test::perch_info(), false);
  const test::VeskRun before = test::run_vesk({"list", "--json"});
  ASSERT_EQ(before.status, 0) << before.err;

  ASSERT_TRUE(write_presence_mirror({{.machine = "box",
                                      .perches = {perch("bob", "live", true, 2), perch("carol", "listener", false),
                                                  perch("wendy", "working", true), perch("gone", "unknown", false)},
                                      .heartbeat = now()},
                                     {.machine = "attic", .perches = {perch("dora", "live", true)}, .heartbeat = now() - 3600}}));
  EXPECT_EQ(test::run_vesk({"list", "--json"}).out, before.out);

  const test::VeskRun everywhere = test::run_vesk({"list", "--everywhere", "--json"});
  ASSERT_EQ(everywhere.status, 0) << everywhere.err;
  const auto json = nlohmann::json::parse(everywhere.out);
  const auto names = [](const nlohmann::json& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.value("id", "") + "@" + p.value("machine", "here") + (p.value("stale", false) ? " stale" : ""));
    return out;
  };
  // A working perch and one without a record that is offline are left out,
  // as here; a stale machine's perches are offline, and say so.
  EXPECT_EQ(names(json["online"]), (std::vector<std::string>{"bob@box"}));
  EXPECT_EQ(names(json["offline"]), (std::vector<std::string>{"alice@here", "dora@attic stale", "carol@box"}));
  // Members in the order of a perch here, then the two of elsewhere.
  EXPECT_TRUE(everywhere.out.starts_with(
      R"({"online":[{"id":"bob","pending":2,"state":"live","online":true,"is_live":false,"machine":"box","stale":false}],)"))
      << everywhere.out;
  EXPECT_FALSE(json["offline"][0].contains("machine"));

  const test::VeskRun online = test::run_vesk({"list", "--everywhere", "--online", "--json"});
  EXPECT_EQ(names(nlohmann::json::parse(online.out)["online"]), (std::vector<std::string>{"bob@box"}));
  const test::VeskRun table = test::run_vesk({"list", "--everywhere", "--text"});
  EXPECT_NE(table.out.find("MACHINE"), std::string::npos);
  EXPECT_NE(table.out.find("stale"), std::string::npos);
}

}  // namespace
}  // namespace vesk
