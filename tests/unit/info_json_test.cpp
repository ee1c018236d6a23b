#include <gtest/gtest.h>

#include "common/types/info_json.hpp"
#include "common/veskery/info_file.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// An info record with the six required members; `pid` and `state` are JSON
// texts, `extra` is appended inside the object.
std::string info(std::string_view pid = "4242", std::string_view state = R"("live")",
                 std::string_view extra = "") {
  return std::string(R"({"vesk_id":"v1","started":"2024-05-01","mode":"m","pid":)") + std::string(pid) +
         R"(,"session_id":"s1","state":)" + std::string(state) + std::string(extra) + "}";
}

constexpr const char* kEntry = R"({"name":"p","branch":"b","first_seen":"f","last_seen":"l"})";

TEST(InfoJson, ValidityTable) {
  const std::string entry = kEntry;
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {info(), true},
      {info("4294967295"), true},
      {info(R"("4242")"), true},
      {info("-1"), false},
      {info("4294967296"), false},
      {info("12.5"), false},
      {info("1e3"), false},
      {info("true"), false},
      {info("null"), false},
      {info("[1]"), false},
      {info(R"({"n":1})"), false},
      {info("1", R"("Live")"), false},
      {info("1", R"("LIVE")"), false},
      {info("1", R"("sleeping")"), false},
      {info("1", "null"), false},
      {info("1", R"("live")", R"(,"parent_pid":null)"), true},
      {info("1", R"("live")", R"(,"parent_pid":-3)"), false},
      {info("1", R"("live")", R"(,"parent_pid":4294967296)"), false},
      {info("1", R"("live")", R"(,"parent_pid":"7")"), false},
      {info("1", R"("live")", R"(,"parent_id":null,"agent_id":null,"cwd":null)"), true},
      {info("1", R"("live")", R"(,"cwd":5)"), false},
      {info("1", R"("live")", R"(,"project_history":null)"), false},
      {info("1", R"("live")", R"(,"project_history":[])"), true},
      {info("1", R"("live")", R"(,"project_history":{})"), false},
      {info("1", R"("live")", ",\"project_history\":[" + entry + "]"), true},
      {info("1", R"("live")", R"(,"project_history":[["p","b","f","l"]])"), true},
      {info("1", R"("live")", R"(,"project_history":[["p","b","f"]])"), false},
      {info("1", R"("live")", R"(,"project_history":[{"name":"p","first_seen":"f","last_seen":"l"}])"), false},
      {info("1", R"("live")", R"(,"project_history":[{"name":"p","name":"q","branch":"b","first_seen":"f","last_seen":"l"}])"), false},
      {info("1", R"("live")", R"(,"project_history":[{"hue":[1],"name":"p","branch":"b","first_seen":"f","last_seen":"l"}])"), true},
      {info("1", R"("live")", R"(,"colour":{"deep":[1,{"x":1,"x":2}]})"), true},
      {info("1", R"("live")", R"(,"mode":"again")"), false},
      {info("1", R"("live")", R"(,"st\u0061te":"live")"), false},
      {R"({"vesk_id":"v","started":"s","pid":1,"session_id":"x","state":"live"})", false},  // no mode
      {info() + " \n", true},
      {info() + " x", false},
      {info() + info(), false},
      {R"(["v","s","m",1,"x","psyche",null,null,null,null])", true},
      {R"(["v","s","m","1","x","psyche",7,"p","a","c",[]])", true},
      {R"(["v","s","m",1,"x","psyche",null,null,null])", false},  // the first ten are required
      {R"(["v","s","m",1,"x","psyche",null,null,null,null,[],0])", false},
      {R"(["v","s","m",null,"x","psyche",null,null,null,null])", false},
      {"", false},
      {"[]", false},
      {"\"live\"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_info_json(c.text).has_value(), c.valid) << c.text;
  }
}

TEST(InfoJson, MinimalRecordTakesDefaults) {
  auto rec = parse_info_json(info());
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->vesk_id, "v1");
  EXPECT_EQ(rec->started, "2024-05-01");
  EXPECT_EQ(rec->mode, "m");
  EXPECT_EQ(rec->pid, PidValue{PidValue::Number{4242}});
  EXPECT_EQ(rec->session_id, "s1");
  EXPECT_EQ(rec->state, PerchState::Live);
  EXPECT_EQ(rec->parent_pid, std::nullopt);
  EXPECT_EQ(rec->parent_id, std::nullopt);
  EXPECT_EQ(rec->agent_id, std::nullopt);
  EXPECT_EQ(rec->cwd, std::nullopt);
  EXPECT_TRUE(rec->project_history.empty());
}

TEST(InfoJson, FullRecordAndArrayFormRead) {
  auto rec = parse_info_json(info(R"("4242")", R"("working")",
                                  std::string(R"(,"parent_pid":7,"parent_id":"alice","agent_id":"ag","cwd":"/w",)") +
                                      R"("project_history":[)" + kEntry + "]"));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->pid, PidValue{PidValue::Text{"4242"}});
  EXPECT_EQ(rec->pid.number(), std::nullopt);
  EXPECT_EQ(rec->state, PerchState::Working);
  EXPECT_EQ(rec->parent_pid, 7u);
  EXPECT_EQ(rec->parent_id, "alice");
  EXPECT_EQ(rec->agent_id, "ag");
  EXPECT_EQ(rec->cwd, "/w");
  EXPECT_EQ(rec->project_history, (std::vector<ProjectHistoryEntry>{{"p", "b", "f", "l"}}));

  auto arr = parse_info_json(R"(["v","s","m",9,"x","touch",null,"par",null,"c",[["p","b","f","l"]]])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->pid.number(), 9u);
  EXPECT_EQ(arr->state, PerchState::Touch);
  EXPECT_EQ(arr->parent_pid, std::nullopt);
  EXPECT_EQ(arr->parent_id, "par");
  EXPECT_EQ(arr->cwd, "c");
  EXPECT_EQ(arr->project_history, (std::vector<ProjectHistoryEntry>{{"p", "b", "f", "l"}}));
}

TEST(InfoJson, StateTexts) {
  const struct {
    PerchState state;
    const char* text;
    const char* display;
  } cases[] = {
      {PerchState::Listener, "listener", "Listener"}, {PerchState::Capsule, "capsule", "Capsule"},
      {PerchState::Live, "live", "Live"},             {PerchState::Psyche, "psyche", "Psyche"},
      {PerchState::Spine, "spine", "Spine"},          {PerchState::Touch, "touch", "Touch"},
      {PerchState::Working, "working", "Working"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_text(c.state), c.text);
    EXPECT_EQ(display_name(c.state), c.display);
    EXPECT_EQ(perch_state_from_text(c.text), c.state);
    EXPECT_EQ(perch_state_from_text(c.display), std::nullopt);
  }
}

using InfoFiles = test::TempHome;

TEST_F(InfoFiles, StrictAndLenientReadersDisagreeWhereTheyShould) {
  const struct {
    std::string content;
    bool info_valid;
    std::optional<std::uint32_t> pid;
    std::optional<std::uint32_t> parent_pid;
  } cases[] = {
      {info("4242", R"("live")", R"(,"parent_pid":77)"), true, 4242, 77},
      {info(R"("4242")"), true, std::nullopt, std::nullopt},  // Text pid: strict yes, lenient no
      {R"({"vesk_id":"v","started":"s","pid":4242,"session_id":"x","state":"live"})", false, 4242,
       std::nullopt},                                                                          // no mode
      {info("4242", R"("sleeping")"), false, 4242, std::nullopt},                                // unknown state
      {R"({"pid":4294967297,"parent_pid":-3})", false, std::nullopt, std::nullopt},
      {R"({"pid":12.5,"parent_pid":1e1})", false, std::nullopt, std::nullopt},
      {info("1", R"("live")", R"(,"parent_pid":null)"), true, 1, std::nullopt},
      {info("1", R"("live")", R"(,"mode":"x")"), false, 1, std::nullopt},  // repeated member
      {R"([4242])", false, std::nullopt, std::nullopt},
      {"{\"pid\":1,\"vesk_id\":\"\xFF\"}", false, std::nullopt, std::nullopt},  // not UTF-8
      {info("4242", R"("live")", R"(,"parent_pid":77)") + '\0' + "garbage", false, std::nullopt, std::nullopt},
      {info() + '\0' + info(), false, std::nullopt, std::nullopt},
      // Nested past the bound of every read, below a valid record's members.
      {info("4242", R"("live")", R"(,"parent_pid":77,"x":)" + std::string(600, '[') + std::string(600, ']')), false,
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const fs::path dir = home() / "perch";
    test::write_file(dir / "info.json", c.content);
    EXPECT_EQ(read_info(dir).has_value(), c.info_valid) << c.content;
    EXPECT_EQ(read_pid(dir), c.pid) << c.content;
    EXPECT_EQ(read_parent_pid(dir), c.parent_pid) << c.content;
  }
}

TEST_F(InfoFiles, MissingOrUnreadableFileIsAbsent) {
  const fs::path dir = home() / "perch";
  EXPECT_FALSE(read_info(dir));
  EXPECT_FALSE(read_pid(dir));
  fs::create_directories(dir / "info.json");  // a directory where the file should be
  EXPECT_FALSE(read_info(dir));
  EXPECT_FALSE(read_parent_pid(dir));
}

}  // namespace
}  // namespace vesk
