/*
 * Fixes which JSON texts parse_tracked_agent_info accepts and what it reads from them. A record,
 * and each history entry in it, may be an object with named keys or an array whose positions stand
 * for the members. The first test asks only whether a text parses; the second compares the values,
 * with both forms mixed in one text.
 */
#include <gtest/gtest.h>

#include "common/types/tracked_agent.hpp"

namespace vesk {
namespace {

TEST(TrackedAgent, ValidityTable) {
  // The three required members without their braces, so that a case can append one more and differ
  // from a valid record in that alone.
  const std::string head = R"("agent_id":"a","last_started":"t","last_machine_name":"m")";
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"{" + head + "}", true},
      {R"({"agent_id":"a","last_started":"t"})", false},
      {"{" + head + R"(,"last_project_name":null})", true},
      {"{" + head + R"(,"last_project_name":1})", false},
      {"{" + head + R"(,"machine_history":null})", false},
      {"{" + head + R"(,"project_history":null})", false},
      {"{" + head + R"(,"machine_history":[{"name":"n","first_seen":"f","last_seen":"l","x":{}}]})", true},
      {"{" + head + R"(,"machine_history":[{"name":"n","first_seen":"f"}]})", false},
      {"{" + head + R"(,"machine_history":[{"name":"n","name":"n","first_seen":"f","last_seen":"l"}]})", false},
      {"{" + head + R"(,"project_history":[{"name":"p","first_seen":"f","last_seen":"l"}]})", false},  // no branch
      {"{" + head + R"(,"project_history":[["p","b","f","l"]],"machine_history":[["n","f","l"]]})", true},
      {"{" + head + R"(,"agent_id":"b"})", false},
      {"{" + head + R"(,"colour":[1,2]})", true},
      {R"(["a","t","m",null])", true},
      {R"(["a","t","m"])", false},
      {R"(["a","t","m","p",[],[],"extra"])", false},
      {"{" + head + "} {}", false},
  };
  // Unknown keys are ignored, but a repeated known key is refused, even with equal values. An
  // object may leave out last_project_name; an array needs its fourth position, with null for no
  // project, and may drop only the histories after it.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_tracked_agent_info(c.text).has_value(), c.valid) << c.text;
  }
}

TEST(TrackedAgent, ReadsEveryMember) {
  auto minimal = parse_tracked_agent_info(R"({"agent_id":"a","last_started":"t","last_machine_name":"m"})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->last_project_name, std::nullopt);
  EXPECT_TRUE(minimal->machine_history.empty());
  EXPECT_TRUE(minimal->project_history.empty());

  // The second machine entry has its keys in reverse, so it must be read by name: by position, l2
  // would become the name.
  auto full = parse_tracked_agent_info(
      R"(["a","2024-05-01T08:30:00Z","box","proj",[["box","f1","l1"],{"last_seen":"l2","first_seen":"f2","name":"vm"}],)"
      R"([{"name":"proj","branch":"main","first_seen":"f","last_seen":"l"}]])");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->agent_id, "a");
  EXPECT_EQ(full->last_started, "2024-05-01T08:30:00Z");
  EXPECT_EQ(full->last_machine_name, "box");
  EXPECT_EQ(full->last_project_name, "proj");
  EXPECT_EQ(full->machine_history,
            (std::vector<MachineHistoryEntry>{{"box", "f1", "l1"}, {"vm", "f2", "l2"}}));
  EXPECT_EQ(full->project_history, (std::vector<ProjectHistoryEntry>{{"proj", "main", "f", "l"}}));
}

}  // namespace
}  // namespace vesk
