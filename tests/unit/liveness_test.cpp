#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/types/info_json.hpp"
#include "common/veskery/liveness.hpp"
#include "helpers/perch_info.hpp"

namespace vesk {
namespace {

// Pid 100 runs, every other pid has ended; the rules see nothing else of the
// process table.
bool runs(std::uint32_t pid) { return pid == 100; }

// Each rule on what one read of info.json gives, side by side: the rules
// differ on purpose, and a change to one of them shows here as a changed cell.
TEST(Liveness, EachCallerHasItsOwnRule) {
  enum { Down = 0, Up = 1 };
  const struct {
    const char* what;
    bool ready;
    std::optional<std::string> info;  // nullopt: no info.json
    bool send, stale, live, duplicate;
  } cases[] = {
      {"no ready marker, pid runs", false, test::perch_info("100"), Down, Down, Down, Up},
      {"no ready marker, nothing runs", false, test::perch_info("200"), Down, Down, Down, Down},
      {"no info.json", true, std::nullopt, Up, Down, Down, Down},
      {"info.json is not JSON", true, "{\"pid\":100", Up, Down, Down, Down},
      {"no pid, parent runs", true, R"({"parent_pid":100})", Up, Up, Down, Down},
      {"no pid, parent ended", true, R"({"parent_pid":200})", Up, Down, Down, Down},
      {"pid as text, no parent", true, test::perch_info("\"100\""), Up, Down, Up, Up},
      {"pid as text, parent runs", true, test::perch_info("\"x\"", "live", "100"), Up, Up, Up, Up},
      {"pid runs, valid record", true, test::perch_info("100"), Up, Up, Up, Up},
      {"pid runs, record invalid", true, R"({"pid":100})", Up, Up, Down, Up},
      {"pid ended, parent runs", true, test::perch_info("200", "live", "100"), Up, Up, Down, Down},
      {"pid ended, no parent", true, test::perch_info("200"), Down, Down, Down, Down},
      {"pid ended, parent ended", true, test::perch_info("200", "live", "300"), Down, Down, Down, Down},
      {"pid out of range, parent ended", true, R"({"pid":4294967296,"parent_pid":200})", Up, Down, Down, Down},
  };
  for (const auto& c : cases) {
    const InfoPids pids = c.info ? parse_info_pids(*c.info) : InfoPids{};
    std::optional<PidValue> record_pid;
    if (const auto record = c.info ? parse_info_json(*c.info) : std::nullopt) record_pid = record->pid;

    EXPECT_EQ(send_rule(c.ready, pids, runs), c.send) << c.what;
    EXPECT_EQ(list_rule(c.ready, pids, runs), c.send) << c.what;
    EXPECT_EQ(stale_check_rule(c.ready, pids, runs), c.stale) << c.what;
    EXPECT_EQ(perch_is_live_rule(c.ready, record_pid, runs), c.live) << c.what;
    EXPECT_EQ(duplicate_in_use_rule(c.ready, record_pid, pids, runs), c.duplicate) << c.what;
  }
}

}  // namespace
}  // namespace vesk
