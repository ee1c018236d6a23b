/*
 * Checks how load_sync_settings() reads the sync member of settings.json. Each case writes a whole
 * file into a temporary home, loads it, and compares a one-line description of the result. A
 * missing, malformed or partly wrong record gives the complete default, never a mix of good
 * members and defaults.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/veskery/home.hpp"
#include "common/veskery/sync_settings.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using SyncSettingsTest = test::TempHome;

// The fields that differ from the default in a readable form, for comparing.
std::string describe(const SyncSettings& s) {
  // The state is printed even when it is the default, and the other fields follow in a fixed order
  // that the expected strings rely on.
  std::string out(to_text(s.state));
  auto add = [&out](const char* name, const std::optional<std::string>& value) {
    // A value that is present but empty would still print its name and the equals sign, so it can
    // be told from an absent one.
    if (value) out += std::string(" ") + name + "=" + *value;
  };
  add("remote", s.remote_url);
  add("prompted", s.last_prompted_ts);
  add("remind", s.remind_after_ts);
  add("acked", s.acked_ts);
  // A count of zero prints nothing, so a count left out and one given as 0 look alike.
  if (s.consecutive_failures != 0) out += " failures=" + std::to_string(s.consecutive_failures);
  if (s.recovered_aborts != 0) out += " aborts=" + std::to_string(s.recovered_aborts);
  add("failed", s.last_failure_ts);
  add("reason", s.last_failure_reason);
  add("retry", s.next_retry_after_ts);
  return out;
}

TEST_F(SyncSettingsTest, ReadsTheSyncMemberOrFallsBackToTheDefault) {
  EXPECT_EQ(describe(load_sync_settings()), "unset");  // no settings.json

  // The counts are accepted up to 4294967295, the largest 32-bit value; one more makes the record
  // invalid. In the array form, ["declined","r",null,null,"a",1] fills state, remote, prompted,
  // remind, acked and failures in turn. There are ten members, so an eleventh element is refused.
  const struct {
    // A std::string rather than a C string, because one case has a NUL byte in the middle and
    // would otherwise end there.
    std::string file;
    std::string settings;
  } cases[] = {
      {R"({"sync":{"state":"enabled","remote_url":null}})", "enabled"},
      {R"({"theme":"dark","sync":{"state":"remind-later","remind_after_ts":"2024-05-01T08:30:00Z","x":[{}]}})",
       "remind-later remind=2024-05-01T08:30:00Z"},
      {R"({"sync":{"state":"failing","remote_url":"git@host:r.git","last_prompted_ts":"p","acked_ts":"a",)"
       R"("consecutive_failures":4294967295,"recovered_aborts":2,"last_failure_ts":"f",)"
       R"("last_failure_reason":"remote-404","next_retry_after_ts":"n"}})",
       "failing remote=git@host:r.git prompted=p acked=a failures=4294967295 aborts=2 failed=f reason=remote-404 "
       "retry=n"},
      {R"({"sync":{}})", "unset"},
      {R"({"other":1})", "unset"},
      // The array form: values in declaration order, missing ones at the end default.
      {R"({"sync":["declined","r",null,null,"a",1]})", "declined remote=r acked=a failures=1"},
      {R"({"sync":[]})", "unset"},
      {R"({"sync":["enabled",null,null,null,null,0,0,null,null,null,"eleventh"]})", "unset"},
      // One bad member spoils the whole record.
      {R"({"sync":{"state":"enabled","consecutive_failures":-1}})", "unset"},
      {R"({"sync":{"state":"enabled","consecutive_failures":4294967296}})", "unset"},
      {R"({"sync":{"state":"enabled","recovered_aborts":1.5}})", "unset"},
      {R"({"sync":{"state":"enabled","consecutive_failures":null}})", "unset"},
      {R"({"sync":{"state":"Enabled"}})", "unset"},
      {R"({"sync":{"state":null,"remote_url":"r"}})", "unset"},
      {R"({"sync":{"state":"enabled","remote_url":5}})", "unset"},
      {R"({"sync":{"state":"enabled","state":"enabled"}})", "unset"},
      {R"({"sync":"enabled"})", "unset"},
      {R"({"sync":null})", "unset"},
      {R"([{"state":"enabled"}])", "unset"},
      {R"({"sync":{"state":"enabled"}} trailing)", "unset"},
      {std::string(R"({"sync":{"state":"enabled"}})") + '\0' + "x", "unset"},
      {"not json", "unset"},
  };
  for (const auto& c : cases) {
    test::write_file(home() / "settings.json", c.file);
    EXPECT_EQ(describe(load_sync_settings()), c.settings) << c.file;
  }

  // The FF byte needs an ordinary literal, since a raw one would keep the escape as text. The
  // state is valid by itself, so "unset" shows that the bad byte in the URL discards all of it.
  test::write_file(home() / "settings.json", "{\"sync\":{\"state\":\"enabled\",\"remote_url\":\"\xFF\"}}");
  EXPECT_EQ(describe(load_sync_settings()), "unset");  // not UTF-8
}

}  // namespace
}  // namespace vesk
