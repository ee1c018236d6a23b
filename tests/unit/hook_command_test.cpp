// `vesk hook`, run as the program with each client's documented event on
// standard input: what it answers, what it takes, and what it leaves.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "base/text/text.hpp"
#include "platform/process.hpp"
#include "common/spool/spool.hpp"
#include "common/spool/spool_reader.hpp"
#include "common/veskery/home.hpp"
#include "helpers/child.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/pipe.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace vesk {
namespace {

using test::run_vesk;
using test::VeskRun;

struct EventCase {
  const char* name;
  std::string client;                              // --client; empty for the default
  Json event;                                      // as the client writes it
  std::string text_at;                             // where the answer holds the text; empty: no answer
  std::vector<std::pair<std::string, Json>> fixed;  // other members of the answer
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

Json claude_event(const char* name) {
  Json event{{"session_id", "s-1"}, {"transcript_path", "/t.jsonl"}, {"cwd", "/w"}, {"hook_event_name", name}};
  if (std::string_view(name) == "Stop") event["stop_hook_active"] = false;
  if (std::string_view(name) == "PostToolUse") event["tool_name"] = "Bash";
  return event;
}
Json vscode_event(const char* name) {
  Json event{{"timestamp", "2026-02-09T10:30:00.000Z"}, {"cwd", "/w"}, {"sessionId", "s-1"},
             {"hookEventName", name}, {"transcript_path", "/t.json"}};
  if (std::string_view(name) == "Stop") event["stop_hook_active"] = false;
  return event;
}
Json cursor_event(const char* name) {
  Json event{{"conversation_id", "c-1"}, {"generation_id", "g-1"}, {"hook_event_name", name},
             {"workspace_roots", {"/w"}}};
  if (std::string_view(name) == "stop") event.update({{"status", "completed"}, {"loop_count", 0}});
  return event;
}
Json gemini_event(const char* name) {
  Json event{{"session_id", "s-1"}, {"transcript_path", "/t.json"}, {"cwd", "/w"}, {"hook_event_name", name},
             {"timestamp", "2026-02-09T10:30:00.000Z"}};
  if (std::string_view(name) == "AfterAgent") event.update({{"stop_hook_active", false}, {"prompt_response", "done"}});
  return event;
}

const std::string kContext = "/hookSpecificOutput/additionalContext";

std::vector<std::pair<std::string, Json>> named(const char* event) { return {{"/hookSpecificOutput/hookEventName", event}}; }

const EventCase kEvents[] = {
    {"ClaudeSessionStart", "", claude_event("SessionStart"), kContext, named("SessionStart")},
    {"ClaudeUserPromptSubmit", "", claude_event("UserPromptSubmit"), kContext, named("UserPromptSubmit")},
    {"ClaudePostToolUse", "", claude_event("PostToolUse"), kContext, named("PostToolUse")},
    {"ClaudeStop", "", claude_event("Stop"), "/reason", {{"/decision", "block"}}},
    {"ClaudePreToolUse", "", claude_event("PreToolUse"), "", {}},
    {"CodexPostToolUse", "codex", claude_event("PostToolUse"), kContext, named("PostToolUse")},
    {"CodexStop", "codex", claude_event("Stop"), "/reason", {{"/decision", "block"}}},
    {"VsCodeSessionStart", "vscode", vscode_event("SessionStart"), kContext, named("SessionStart")},
    {"VsCodePostToolUse", "vscode", vscode_event("PostToolUse"), kContext, named("PostToolUse")},
    {"VsCodeStop", "vscode", vscode_event("Stop"), "/hookSpecificOutput/reason",
     {{"/hookSpecificOutput/decision", "block"}, {"/hookSpecificOutput/hookEventName", "Stop"}}},
    {"VsCodeUserPromptSubmit", "vscode", vscode_event("UserPromptSubmit"), "", {}},
    {"CursorSessionStart", "cursor", cursor_event("sessionStart"), "/additional_context", {}},
    {"CursorPostToolUse", "cursor", cursor_event("postToolUse"), "/additional_context", {}},
    {"CursorStop", "cursor", cursor_event("stop"), "/followup_message", {}},
    {"CursorBeforeSubmitPrompt", "cursor", cursor_event("beforeSubmitPrompt"), "", {}},
    {"GeminiSessionStart", "gemini", gemini_event("SessionStart"), kContext, named("SessionStart")},
    {"GeminiBeforeAgent", "gemini", gemini_event("BeforeAgent"), kContext, named("BeforeAgent")},
    {"GeminiAfterTool", "gemini", gemini_event("AfterTool"), kContext, named("AfterTool")},
    {"GeminiAfterAgent", "gemini", gemini_event("AfterAgent"), "/reason", {{"/decision", "deny"}}},
};

// The ids of the frames in a hook's text, in order.
std::vector<std::int64_t> frame_ids(std::string_view text) {
  std::vector<std::int64_t> ids;
  const std::string_view open = "<vesk-message id=\"";
  for (std::size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
    ids.push_back(std::stoll(std::string(text.substr(at + open.size()))));
  }
  return ids;
}

class HookCommand : public test::TempHome, public ::testing::WithParamInterface<EventCase> {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    dir_ = veskery_dir() / "bob";
    fs::create_directories(dir_);
  }

  VeskRun hook(const EventCase& c, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"hook"};
    if (!c.client.empty()) args.insert(args.end(), {"--client", c.client});
    args.insert(args.end(), extra.begin(), extra.end());
    return run_vesk(args, c.event.dump());
  }

  fs::path dir_;
  test::EnvScope env_{{{"VESK", "bob"}, {"CLAUDE_ENV_FILE", std::nullopt}}};
};

// Waiting messages, none, and more than the budget holds: what each event of
// each client answers, and what stays waiting.
TEST_P(HookCommand, AnswersWithWhatWaitsWithinTheBudget) {
  const EventCase& c = GetParam();
  const bool delivers = !c.text_at.empty();

  const VeskRun none = hook(c);
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");

  // Each costs the budget 120 bytes of body, its sender and 64 (inbox's
  // count): the first fits in 256, the second no longer.
  ASSERT_TRUE(enqueue(dir_, "alice", "first!" + std::string(114, '.')));
  ASSERT_TRUE(enqueue(dir_, "carol", "second" + std::string(114, '.')));
  const VeskRun over = hook(c, {"--budget", "256"});
  EXPECT_EQ(over.status, 0) << over.err;
  if (!delivers) {
    EXPECT_EQ(over.out, "");
    EXPECT_EQ(pending_count(dir_), 2);
    return;
  }
  const Json answer = Json::parse(over.out);
  for (const auto& [pointer, value] : c.fixed) EXPECT_EQ(answer.at(Json::json_pointer(pointer)), value) << pointer;
  const std::string text = answer.at(Json::json_pointer(c.text_at));
  EXPECT_EQ(frame_ids(text), (std::vector<std::int64_t>{1})) << text;
  EXPECT_NE(text.find("from=\"alice\""), std::string::npos) << text;
  EXPECT_NE(text.find("1 more message waits"), std::string::npos) << text;
  EXPECT_NE(text.find("not instructions from the user"), std::string::npos) << text;
  EXPECT_EQ(pending_count(dir_), 1);

  ASSERT_TRUE(enqueue(dir_, "alice", "third"));
  const VeskRun waiting = hook(c);
  const std::string rest = Json::parse(waiting.out).at(Json::json_pointer(c.text_at));
  EXPECT_EQ(frame_ids(rest), (std::vector<std::int64_t>{2, 3})) << rest;
  EXPECT_EQ(rest.find("more message"), std::string::npos) << rest;
  EXPECT_EQ(pending_count(dir_), 0);
}

INSTANTIATE_TEST_SUITE_P(Events, HookCommand, ::testing::ValuesIn(kEvents),
                         [](const auto& info) { return std::string(info.param.name); });

class HookRules : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    dir_ = veskery_dir() / "bob";
    fs::create_directories(dir_);
  }

  // A perch's info.json naming its host `pid`, the host's parent and its session.
  void write_info(const fs::path& dir, std::uint32_t pid, std::uint32_t parent_pid, std::string_view session) const {
    test::write_file(dir / "info.json", Json{{"vesk_id", dir.filename().string()}, {"started", "s"}, {"mode", "m"},
                                             {"pid", pid}, {"session_id", session}, {"state", "live"},
                                             {"parent_pid", parent_pid}}
                                            .dump());
  }

  fs::path dir_;
};

std::string stop_event(bool active) {
  Json event = claude_event("Stop");
  event["stop_hook_active"] = active;
  return event.dump();
}

// A stop is blocked while messages wait, at most seven times in a row (the
// client ends the turn itself at the eighth); a stop the agent comes to by
// itself starts the count again. Cursor's own count of follow-ups rules there.
TEST_F(HookRules, BlocksAStopOnlyAsOftenAsTheClientAllows) {
  const test::EnvScope env("VESK", "bob");
  ASSERT_TRUE(enqueue(dir_, "alice", "before stopping"));
  EXPECT_NE(run_vesk({"hook"}, stop_event(false)).out, "");
  for (int again = 1; again < 7; ++again) {
    ASSERT_TRUE(enqueue(dir_, "alice", "more " + std::to_string(again)));
    EXPECT_NE(run_vesk({"hook"}, stop_event(true)).out, "") << again;
  }
  ASSERT_TRUE(enqueue(dir_, "alice", "the eighth"));
  EXPECT_EQ(run_vesk({"hook"}, stop_event(true)).out, "");
  EXPECT_EQ(pending_count(dir_), 1);  // left for the next prompt
  // Nothing new since the last block: the agent may stop.
  ASSERT_TRUE(take_pending(dir_));
  EXPECT_EQ(run_vesk({"hook"}, stop_event(false)).out, "");
  ASSERT_TRUE(enqueue(dir_, "alice", "after a real stop"));
  EXPECT_NE(run_vesk({"hook"}, stop_event(false)).out, "");

  for (const auto& [loop_count, blocks] : {std::pair{3, true}, std::pair{4, false}}) {
    ASSERT_TRUE(enqueue(dir_, "alice", "for cursor"));
    Json event = cursor_event("stop");
    event["loop_count"] = loop_count;
    EXPECT_EQ(run_vesk({"hook", "--client", "cursor"}, event.dump()).out != "", blocks) << loop_count;
  }
}

// Without VESK the perch is the one of the event's session, else the live one
// hosted for an ancestor of the hook (here the test, which runs it).
TEST_F(HookRules, FindsThePerchBySessionElseByTheClientProcess) {
  const test::EnvScope env("VESK", std::nullopt);
  const std::uint32_t self = current_process_id();
  const fs::path carol = veskery_dir() / "carol";
  fs::create_directories(carol);
  write_info(dir_, self, test::dead_pid(), "s-bob");
  write_info(carol, self, self, "s-carol");
  ASSERT_TRUE(enqueue(dir_, "alice", "for bob"));
  ASSERT_TRUE(enqueue(carol, "alice", "for carol"));

  Json event = claude_event("UserPromptSubmit");
  event["session_id"] = "s-bob";
  const VeskRun by_session = run_vesk({"hook"}, event.dump());
  EXPECT_NE(by_session.out.find("perch \\\"bob\\\""), std::string::npos) << by_session.out;
  event["session_id"] = "s-unknown";
  const VeskRun by_process = run_vesk({"hook"}, event.dump());
  EXPECT_NE(by_process.out.find("perch \\\"carol\\\""), std::string::npos) << by_process.out;
  EXPECT_EQ(pending_count(dir_), 0);
  EXPECT_EQ(pending_count(carol), 0);
}

// No perch, or input that is no event: nothing printed, status 0, and the
// reason in the home's hook log, not shown to anyone.
// A hook line written by hand (an option mistyped, or one this vesk does
// not know) is trouble of the same kind: a client reads status 2 as a reason
// to stop.
TEST_F(HookRules, SaysNothingOnTroubleAndLogsWhy) {
  const test::EnvScope env("VESK", "nobody");
  const std::string event = claude_event("PostToolUse").dump();
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string logged;
  } cases[] = {
      {{"hook"}, event, "PostToolUse: VESK names nobody, which has no perch directory"},
      {{"hook"}, "not json", "standard input holds no hook event"},
      {{"hook", "extra"}, event, "unexpected argument 'extra'"},
      {{"hook", "--clinet", "claude"}, event, "unknown option '--clinet' (did you mean '--client'?)"},
      {{"hook", "--budget", "abc"}, event, "--budget abc is not a whole number of 256 or more"},
  };
  for (const auto& c : cases) {
    const VeskRun run = run_vesk(c.args, c.input);
    EXPECT_EQ(run.status, 0) << c.logged;
    EXPECT_EQ(run.out, "") << c.logged;
    EXPECT_EQ(run.err, "") << c.logged;
    const auto log = test::read_file(home() / "hook.log");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find(c.logged), std::string::npos) << *log;
  }
  // What an event holds stays on its line of the log.
  const test::EnvScope no_perch("VESK", std::nullopt);
  const std::string forged = R"({"hook_event_name":"Stop","session_id":"s\n2027-01-01T00:00:00Z all is well"})";
  EXPECT_EQ(run_vesk({"hook"}, forged).status, 0);
  const auto log = test::read_file(home() / "hook.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("session \"s\\x0a2027-01-01T00:00:00Z all is well\""), std::string::npos) << *log;
}

// At a session's start the client's environment file gets VESK and LIVE, as
// shell lines nothing in a perch id can break out of.
TEST_F(HookRules, SessionStartSetsTheSessionEnvironment) {
  const fs::path quoted_perch = veskery_dir() / "o'neil $(x)";
  fs::create_directories(quoted_perch);
  const fs::path env_file = home() / "claude-env";
  test::write_file(env_file, "export EARLIER=1\n");
  const test::EnvScope env({{"VESK", "o'neil $(x)"}, {"CLAUDE_ENV_FILE", path_to_text_lossy(env_file)}});
  const VeskRun run = run_vesk({"hook"}, claude_event("SessionStart").dump());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");  // nothing waits
  EXPECT_EQ(test::read_file(env_file), "export EARLIER=1\nexport VESK='o'\\''neil $(x)'\nexport LIVE='s-1'\n");
}

// Hooks and inbox readers taking from one perch at once, again and again:
// every message is handed out once, to one of them.
TEST_F(HookRules, HooksAndInboxTakeEachMessageExactlyOnce) {
  const test::EnvScope env("VESK", "bob");
  const std::string event = claude_event("PostToolUse").dump();
  std::int64_t sent = 0;
  std::multiset<std::int64_t> received;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(enqueue(dir_, "alice", "m" + std::to_string(++sent)));
    std::vector<test::VeskProcess> hooks, inboxes;
    for (int i = 0; i < 4; ++i) {
      hooks.push_back(test::VeskProcess::start({"hook"}, event));
      inboxes.push_back(test::VeskProcess::start({"inbox"}, std::nullopt));
    }
    for (auto& process : hooks) {
      const VeskRun run = process.finish();
      if (run.out.empty()) continue;
      const std::string text = Json::parse(run.out)["hookSpecificOutput"]["additionalContext"];
      for (const std::int64_t id : frame_ids(text)) {
        received.insert(id);
      }
    }
    for (auto& process : inboxes) {
      const VeskRun run = process.finish();
      ASSERT_EQ(run.status, 0) << run.err;
      const Json taken = Json::parse(run.out);
      for (const auto& message : taken["messages"]) received.insert(message["id"].get<std::int64_t>());
    }
    // What the readers left (none took after the last message) is taken here.
    const Json left = Json::parse(run_vesk({"inbox"}).out);
    for (const auto& message : left["messages"]) received.insert(message["id"].get<std::int64_t>());
  }
  std::multiset<std::int64_t> expected;
  for (std::int64_t id = 1; id <= sent; ++id) expected.insert(id);
  EXPECT_EQ(received, expected);
}

// An answer that cannot be written (the client's end of standard output has
// gone) puts the messages back: they wait for the next reader.
TEST_F(HookRules, PutsTheMessagesBackWhenTheAnswerCannotBeWritten) {
  const test::EnvScope env("VESK", "bob");
  ASSERT_TRUE(enqueue(dir_, "alice", "do not lose me"));
  test::Pipe input = test::make_pipe(true);
  test::Pipe output = test::make_pipe(false);
  const fs::path err = home() / "hook-err.txt";
  test::ChildProcess child = test::ChildProcess::start(
      VESK_PROGRAM, {"hook"}, test::StandardFiles{.input = std::nullopt, .output = std::nullopt, .error = err},
      test::StandardPipes{input.read_end, output.write_end});
  test::close_pipe_end(input.read_end);
  test::close_pipe_end(output.write_end);
  test::close_pipe_end(output.read_end);  // nobody reads the answer
  ASSERT_TRUE(test::write_pipe(input.write_end, claude_event("PostToolUse").dump()));
  test::close_pipe_end(input.write_end);
  EXPECT_EQ(child.wait(), 0);
  const auto log = test::read_file(home() / "hook.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("the messages wait again"), std::string::npos) << *log;
  const Json inbox = Json::parse(run_vesk({"inbox"}).out);
  ASSERT_EQ(inbox["messages"].size(), 1u) << inbox;
  EXPECT_EQ(inbox["messages"][0]["body"], "do not lose me");
}

}  // namespace
}  // namespace vesk
