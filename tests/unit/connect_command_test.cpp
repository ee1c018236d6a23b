// `vesk connect`, run as the program on real configuration files of each
// agent client: what it writes, what it keeps, and --remove giving the
// files back as they were.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <toml++/toml.h>
#include <vector>

#include "base/text/text.hpp"
#include "helpers/connect_files.hpp"
#include "helpers/run_vesk.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::run_vesk;
using test::VeskRun;

// One file connect writes, and what must be in it afterwards.
struct Written {
  // Spelled exactly like the matching key in ClientCase::before: that lookup decides whether the
  // file counts as updated or created. The backup is looked for at this path with ".vesk.bak"
  // added.
  std::string path;                 // under the scratch directory
  // Only the JSON branch of expect_entries reads this. For a .toml path it looks up mcp_servers by
  // name.
  std::string servers;              // the member (TOML: table) of MCP servers; empty: none here
  // Each event must hold the command exactly once. With an empty list the check loop does not run,
  // so a file for servers alone leaves this and command empty.
  std::vector<std::string> events;  // the hook events with vesk's command
  std::string command;              // that command
};

// One client and scope, with its files before and after connect. The same case drives connect, a
// second connect and --remove.
struct ClientCase {
  const char* name;
  // The first element is also the client name expected in the outcome, so the client must come
  // first.
  std::vector<std::string> args;               // after "connect"; "P" is the project directory
  // A path that is in written but not here must be reported as "created" and must be gone after
  // --remove. One that is here must be reported as "updated", get a backup and come back
  // unchanged.
  std::map<std::string, std::string> before;   // the user's files, under the scratch directory
  // Compared with the outcome's files index by index, so a different order fails even when the set
  // of files is the same.
  std::vector<Written> written;                // in the outcome's order
  // Expected in the outcome of connect; the Codex cases set it to true. After --remove the outcome
  // must say false for every client, whatever stands here.
  bool tools_approved = false;
};

// GoogleTest finds this through the argument's namespace and prints the case name in failures,
// instead of the bytes of the struct.
void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

// Must stay above kCases, which copies it: within one source file, objects like these are
// initialized in the order they are defined. The Codex cases use the same list.
const std::vector<std::string> kClaudeEvents{"SessionStart", "UserPromptSubmit", "PostToolUse", "Stop"};

// The word "keep" in a user's line is a marker: the test demands that each line holding it is
// still there after connect. Lines without it are checked only by the byte comparisons of the
// backup and of the file after --remove. The contents differ on purpose in layout: tabs, CRLF line
// ends, comments, a byte-order mark, and a last line without a newline. A new case needs the
// marker in whatever must survive.
const ClientCase kCases[] = {
    {"ClaudeProject",
     {"claude", "--project", "P"},
     {{"project/.mcp.json",
       "{\n  \"mcpServers\": {\n    \"github\": {\"command\": \"npx\", \"args\": [\"-y\", \"keep-server-github\"]}\n  }\n}\n"},
      {"project/.claude/settings.json",
       "{\n  \"permissions\": {\n    \"allow\": [\"Bash(npm run keep-lint)\"]\n  },\n  \"hooks\": {\n"
       "    \"PostToolUse\": [\n      {\"matcher\": \"Edit|Write\", \"hooks\": [{\"type\": \"command\", "
       "\"command\": \"keep-prettier --write\"}]}\n    ]\n  }\n}\n"}},
     {{"project/.mcp.json", "mcpServers", {}, ""},
      {"project/.claude/settings.json", "", kClaudeEvents, "vesk hook"}}},
    {"ClaudeUser",
     {"claude", "--user"},
     {{"home/.claude.json",
       "{\n  \"numStartups\": 3,\n  \"theme\": \"keep-dark\",\n  \"projects\": {\n"
       "    \"/src/keep-app\": {\"allowedTools\": []}\n  }\n}"}},
     {{"home/.claude.json", "mcpServers", {}, ""}, {"home/.claude/settings.json", "", kClaudeEvents, "vesk hook"}}},
    {"CodexUser",
     {"codex", "--user"},
     {{"home/.codex/config.toml",
       "# keep: my Codex settings\nmodel = \"keep-o3\"\n\n[mcp_servers.github]\n"
       "command = \"npx\"  # keep-inline-comment\nargs = [\"-y\", \"keep-server-github\"]\n\n"
       "[profiles.keep-fast]\nmodel = \"keep-o4-mini\"\n"}},
     {{"home/.codex/config.toml", "mcp_servers", {}, ""}, {"home/.codex/hooks.json", "", kClaudeEvents, "vesk hook"}},
     true},
    {"CodexProjectFromNothing",
     {"codex", "--project", "P"},
     {},
     {{"project/.codex/config.toml", "mcp_servers", {}, ""},
      {"project/.codex/hooks.json", "", kClaudeEvents, "vesk hook"}},
     true},
    {"GeminiProject",
     {"gemini", "--project", "P"},
     {{"project/.gemini/settings.json",
       "{\n  // keep: the project's Gemini settings\n  \"theme\": \"keep-GitHub\",\n  \"mcpServers\": {\n"
       "    \"keep-local\": {\"command\": \"node\", \"args\": [\"server.js\"]}\n  },\n  \"hooks\": {\n"
       "    \"BeforeTool\": [{\"matcher\": \"run_shell_command\", \"hooks\": [{\"type\": \"command\", "
       "\"command\": \"keep-guard.sh\"}]}]\n  }\n}\n"}},
     {{"project/.gemini/settings.json", "mcpServers", {"SessionStart", "BeforeAgent", "AfterTool", "AfterAgent"},
       "vesk hook --client gemini"}}},
    {"CursorUser",
     {"cursor", "--user"},
     {{"home/.cursor/mcp.json",
       "{\n\t\"mcpServers\": {\n\t\t\"keep-db\": {\"command\": \"keep-db-server\"}\n\t}\n}\n"},
      {"home/.cursor/hooks.json",
       "{\n  \"version\": 1,\n  \"hooks\": {\n    \"afterFileEdit\": [{\"command\": \"keep-format.sh\"}]\n  }\n}\n"}},
     {{"home/.cursor/mcp.json", "mcpServers", {}, ""},
      {"home/.cursor/hooks.json", "", {"sessionStart", "postToolUse", "stop"}, "vesk hook --client cursor"}}},
    {"VsCodeProject",
     {"vscode", "--project", "P"},
     {{"project/.vscode/mcp.json",
       "{\r\n  // keep: servers for this workspace\r\n  \"inputs\": [],\r\n  \"servers\": {\r\n"
       "    \"keep-fetch\": {\"type\": \"stdio\", \"command\": \"uvx\", \"args\": [\"mcp-server-fetch\"]}\r\n  }\r\n}\r\n"}},
     {{"project/.vscode/mcp.json", "servers", {}, ""},
      {"project/.github/hooks/vesk.json", "", {"SessionStart", "PostToolUse", "Stop"}, "vesk hook --client vscode"}}},
    // Saved by an editor that begins its files with a byte-order mark.
    {"GeminiUserWithByteOrderMark",
     {"gemini", "--user"},
     {{"home/.gemini/settings.json", "\xEF\xBB\xBF// keep: the mark stays\n{\n  \"theme\": \"keep-dark\"\n}\n"}},
     {{"home/.gemini/settings.json", "mcpServers", {"SessionStart", "BeforeAgent", "AfterTool", "AfterAgent"},
       "vesk hook --client gemini"}}},
    {"ClaudeDesktop",
     {"claude-desktop"},
     {{"home/.config/Claude/claude_desktop_config.json",
       "{\n  \"mcpServers\": {\n    \"keep-fs\": {\"command\": \"npx\", \"args\": [\"keep-server-filesystem\"]}\n"
       "  },\n  \"globalShortcut\": \"keep-Ctrl+Space\"\n}\n"}},
     {{"home/.config/Claude/claude_desktop_config.json", "mcpServers", {}, ""}}},
};

using test::ConnectFiles;

// ConnectFiles is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class ConnectCommand : public ConnectFiles, public ::testing::WithParamInterface<ClientCase> {};

// The commands under `node`, wherever the client's layout puts them.
void collect_commands(const nlohmann::json& node, std::vector<std::string>& out) {
  // Clients nest their hooks differently: in the cases above, Claude's entries have an inner
  // "hooks" array around the command, while Cursor's hold the command directly. The recursion
  // finds both. A string, number or null ends it and adds nothing.
  if (node.is_object()) {
    // contains() has to come first, because operator[] on a const object must not be given a
    // missing key. The command is not counted again by the loop below, since a string is neither
    // object nor array.
    if (node.contains("command") && node["command"].is_string()) out.push_back(node["command"]);
    for (const auto& item : node.items()) collect_commands(item.value(), out);
  } else if (node.is_array()) {
    for (const auto& element : node) collect_commands(element, out);
  }
}

// The ASSERT_ macros return from this function only, so it must return void, and the calling test
// goes on after a failure here.
void expect_entries(const Written& w, const std::string& text, const std::string& zant_home) {
  // Adds the path and the whole text of the file to every failure reported below.
  SCOPED_TRACE(w.path + ":\n" + text);
  if (w.path.ends_with(".toml")) {
    toml::parse_result parsed = toml::parse(text);
    // The result holds either a table or an error, so this must pass before table() is used.
    ASSERT_TRUE(parsed) << parsed.error().description();
    // A missing key gives an empty view, and value_or then yields an empty string. An absent entry
    // therefore shows up as a failed comparison. The view points into parsed, which has to stay
    // alive.
    const auto vesk = parsed.table()["mcp_servers"]["vesk"];
    EXPECT_EQ(vesk["command"].value_or(std::string()), "vesk");
    EXPECT_EQ(vesk["args"][0].value_or(std::string()), "mcp");
    // The setting behind tools_approved being true in the Codex cases.
    EXPECT_EQ(vesk["default_tools_approval_mode"].value_or(std::string()), "approve");
    EXPECT_EQ(vesk["env"]["VESK"].value_or(std::string()), "bob");
    EXPECT_EQ(vesk["env"]["ZANT_HOME"].value_or(std::string()), zant_home);
    // Codex has its hooks in hooks.json, which is a Written of its own and goes through the JSON
    // branch.
    return;
  }
  // The arguments turn exceptions off and let comments pass, as the Gemini and VS Code files have
  // them. Broken text gives a discarded value, which is not an object and so fails the next line.
  // The parser skips a leading byte-order mark by itself.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false, true);
  ASSERT_TRUE(doc.is_object());
  if (!w.servers.empty()) {
    const nlohmann::json& entry = doc[w.servers]["vesk"];
    EXPECT_EQ(entry["command"], "vesk");
    // Compares the whole array, so an extra argument fails too.
    EXPECT_EQ(entry["args"], nlohmann::json::array({"mcp"}));
    EXPECT_EQ(entry["env"]["VESK"], "bob");
    EXPECT_EQ(entry["env"]["ZANT_HOME"], zant_home);
  }
  for (const std::string& event : w.events) {
    std::vector<std::string> commands;
    collect_commands(doc["hooks"][event], commands);
    // Exactly one catches both a missing hook and one added twice. Other commands may stand beside
    // it: in ClaudeProject, PostToolUse yields "keep-prettier --write" and "vesk hook", and the
    // count is still 1.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), w.command), 1) << event;
  }
}

// Connect writes vesk's entries and keeps every line of the user's that
// holds something of theirs; again it changes nothing; --remove gives every
// file back byte for byte and deletes the ones it made.
TEST_P(ConnectCommand, WritesItsEntriesKeepsTheRestAndRemovesThemAgain) {
  const ClientCase& c = GetParam();
  for (const auto& [path, content] : c.before) test::write_file(root_ / path, content);
  const std::string zant_home = path_to_text_lossy(home());

  const VeskRun run = run_vesk(args(c.args, {"--id", "bob"}));
  // Stops here on failure, because parsing output that is not JSON would throw and hide the error
  // text.
  ASSERT_EQ(run.status, 0) << run.err;
  const auto outcome = nlohmann::json::parse(run.out);
  EXPECT_EQ(outcome["client"], c.args[0]);
  EXPECT_EQ(outcome["perch"], "bob");
  EXPECT_EQ(outcome["tools_approved"], c.tools_approved);
  // An assertion, not an expectation: the loop below indexes the outcome's files by the positions
  // in written.
  ASSERT_EQ(outcome["files"].size(), c.written.size()) << run.out;
  for (std::size_t i = 0; i < c.written.size(); ++i) {
    const Written& w = c.written[i];
    const auto& file = outcome["files"][i];
    // Both sides are normalized, so that a different spelling of the same path does not count as a
    // difference.
    EXPECT_EQ(path_from_text(file["path"].get<std::string>()).lexically_normal(), (root_ / w.path).lexically_normal());
    const bool existed = c.before.contains(w.path);
    EXPECT_EQ(file["change"], existed ? "updated" : "created");
    const auto text = test::read_file(root_ / w.path);
    ASSERT_TRUE(text);
    expect_entries(w, *text, zant_home);
    if (!existed) continue;
    // read_file gives an optional, so a missing backup compares unequal and fails without being
    // dereferenced.
    EXPECT_EQ(test::read_file(root_ / (w.path + ".vesk.bak")), c.before.at(w.path));
    std::string_view original = c.before.at(w.path);
    while (!original.empty()) {
      std::string_view line = original.substr(0, original.find('\n'));
      // The extra 1 drops the newline, and min covers a last line that has none: ClaudeUser ends
      // in "}", so 1 character is left and min(1, 2) removes 1. This comes before the CR is cut
      // off, while line.size() still counts it; otherwise the newline would remain and be read as
      // an extra empty line.
      original.remove_prefix(std::min(original.size(), line.size() + 1));
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.find("keep") != std::string_view::npos) {
        // A search for part of the text, not for a whole line, because connect may have to put a
        // comma after the user's last member.
        EXPECT_NE(text->find(line), std::string::npos) << line;
      }
      if (line.starts_with("\xEF\xBB\xBF")) {
        // The mark counts only at the very start of the file, so finding the line somewhere is not
        // enough here.
        EXPECT_TRUE(text->starts_with(line));
      }
    }
  }

  // Covers root_ as a whole, where the backups lie as well, so a second connect that replaced a
  // backup with the already connected text would be noticed.
  const auto connected = test::snapshot(root_);
  const VeskRun again = run_vesk(args(c.args, {"--id", "bob"}));
  ASSERT_EQ(again.status, 0) << again.err;
  const auto unchanged = nlohmann::json::parse(again.out);
  for (const auto& file : unchanged["files"]) EXPECT_EQ(file["change"], "unchanged");
  EXPECT_EQ(test::snapshot(root_), connected);

  const VeskRun removed = run_vesk(args(c.args, {"--remove"}));
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(nlohmann::json::parse(removed.out)["tools_approved"], false);
  for (const Written& w : c.written) {
    if (c.before.contains(w.path)) {
      EXPECT_EQ(test::read_file(root_ / w.path), c.before.at(w.path)) << w.path;
    } else {
      EXPECT_FALSE(fs::exists(root_ / w.path)) << w.path;
    }
  }
}

// The case name becomes the end of the test name, so it must be unique in kCases and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Clients, ConnectCommand, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  // The one file the test writes. The error must name it by its full path.
  std::string path;     // under the scratch directory
  std::string content;  // that the client's format does not allow where vesk writes
  std::string reason;   // part of the error line
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const RefusedCase kRefused[] = {
    {"UnfinishedJson", {"claude", "--project", "P"}, "project/.mcp.json", "{\"mcpServers\": {\n", "line 2"},
    {"HooksNotAnObject", {"claude", "--project", "P"}, "project/.claude/settings.json", "{\"hooks\": []}\n",
     "\"hooks\" is not an object"},
    {"TopNotAnObject", {"gemini", "--user"}, "home/.gemini/settings.json", "[1, 2]\n", "not an object"},
    {"ServersTwice", {"vscode", "--project", "P"}, "project/.vscode/mcp.json", "{\"servers\": {}, \"servers\": {}}",
     "\"servers\" is there twice"},
    {"BrokenToml", {"codex", "--user"}, "home/.codex/config.toml", "model = \"o3\"\n[mcp_servers.github\n", "line 2"},
    {"InlineTomlTable", {"codex", "--user"}, "home/.codex/config.toml", "[mcp_servers]\nvesk = { command = \"vesk\" }\n",
     "[mcp_servers.vesk] table"},
    // The servers or a hook event's list in a form the client does not read there.
    {"ServersAnArray", {"claude", "--project", "P"}, "project/.mcp.json", "{\"mcpServers\": []}\n",
     "\"mcpServers\" is not an object"},
    {"ServersNull", {"cursor", "--user"}, "home/.cursor/mcp.json", "{\"mcpServers\": null}\n",
     "\"mcpServers\" is not an object"},
    {"ServersAString", {"vscode", "--project", "P"}, "project/.vscode/mcp.json", "{\"servers\": \"x\"}\n",
     "\"servers\" is not an object"},
    {"HookEventNotAList", {"claude", "--project", "P"}, "project/.claude/settings.json",
     "{\"hooks\": {\"Stop\": {}}}\n", "\"hooks.Stop\" is not an array"},
    {"VersionedHookEventNotAList", {"cursor", "--user"}, "home/.cursor/hooks.json",
     "{\"version\": 1, \"hooks\": {\"stop\": \"x\"}}\n", "\"hooks.stop\" is not an array"},
};

class ConnectRefuses : public ConnectFiles, public ::testing::WithParamInterface<RefusedCase> {};

// A file that cannot be read as the client's format: exit 1, the file and
// the reason on standard error, and nothing written anywhere.
TEST_P(ConnectRefuses, AFileItCannotEditAndWritesNothing) {
  const RefusedCase& c = GetParam();
  test::write_file(root_ / c.path, c.content);
  const auto before = test::snapshot(root_);
  // Dry run and --remove must refuse the file as connect does. One file and one snapshot serve all
  // three, since none of them may change anything.
  const std::vector<std::vector<std::string>> actions{{"--id", "bob"}, {"--id", "bob", "--dry-run"}, {"--remove"}};
  for (const auto& action : actions) {
    const VeskRun run = run_vesk(args(c.args, action));
    EXPECT_EQ(run.status, 1) << action.back() << run.out;
    EXPECT_EQ(run.out, "") << action.back();
    // make_preferred turns the slashes of the case into the system's own separators, which matters
    // on Windows.
    EXPECT_NE(run.err.find(path_to_text_lossy(root_ / fs::path(c.path).make_preferred())), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(test::snapshot(root_), before) << action.back();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ConnectRefuses, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

using ConnectOptions = ConnectFiles;

// --dry-run shows the lines it would put in and writes nothing.
TEST_F(ConnectOptions, DryRunShowsTheChangeAndWritesNothing) {
  test::write_file(root_ / "project/.mcp.json", "{\"mcpServers\": {}}\n");
  const auto before = test::snapshot(root_);
  const VeskRun run = run_vesk(args({"claude", "--project", "P"}, {"--id", "bob", "--dry-run"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto outcome = nlohmann::json::parse(run.out);
  EXPECT_EQ(outcome["dry_run"], true);
  EXPECT_EQ(outcome["files"][0]["change"], "updated");
  // Null because a dry run makes no backup, although the change is "updated" and a real run would
  // make one.
  EXPECT_EQ(outcome["files"][0]["backup"], nullptr);
  // The file's single line is taken out and comes back split around the new entry, so its closing
  // braces end up in the last added line. The home path goes through dump() to get the same quotes
  // and escapes as in the file, such as doubled backslashes.
  EXPECT_EQ(outcome["files"][0]["diff"],
            "-{\"mcpServers\": {}}\n+{\"mcpServers\": {\n+  \"vesk\": {\n+    \"type\": \"stdio\",\n"
            "+    \"command\": \"vesk\",\n+    \"args\": [\n+      \"mcp\"\n+    ],\n+    \"env\": {\n"
            "+      \"VESK\": \"bob\",\n+      \"ZANT_HOME\": " + nlohmann::json(path_to_text_lossy(home())).dump() +
            "\n+    }\n+  }\n+}}\n");
  // The second file is .claude/settings.json, which this test did not write, so it would be new.
  EXPECT_EQ(outcome["files"][1]["change"], "created");
  EXPECT_EQ(test::snapshot(root_), before);
}

// --remove takes out the directories that only vesk's files filled, and
// keeps one that holds anything else.
TEST_F(ConnectOptions, RemoveTakesOutTheDirectoriesItLeavesEmpty) {
  const fs::path project = root_ / "project";
  // Keeps .github filled by something that is not vesk's, so --remove has to delete .github/hooks
  // and still leave its parent.
  test::write_file(project / ".github" / "workflows" / "ci.yml", "on: push\n");
  const auto before = test::names_under(project);
  // All clients are connected before the first is removed, so each removal runs while the others'
  // files are still there.
  for (const char* client : {"claude", "vscode", "codex", "cursor", "gemini"}) {
    ASSERT_EQ(run_vesk(args({client, "--project", "P"}, {"--id", "bob"})).status, 0) << client;
  }
  // Shows that connect did make the directory; without this, the last comparison would also pass
  // if it had never existed.
  EXPECT_TRUE(fs::is_directory(project / ".github" / "hooks"));
  for (const char* client : {"claude", "vscode", "codex", "cursor", "gemini"}) {
    ASSERT_EQ(run_vesk(args({client, "--project", "P"}, {"--remove"})).status, 0) << client;
  }
  EXPECT_EQ(test::names_under(project), before);
}

// A client that reads its file as JSON once the comments are gone (Gemini
// CLI) must still read it: no comma is left before a closing bracket.
TEST_F(ConnectOptions, AFileOfCommentsAloneStaysJsonOnceTheyAreGone) {
  const fs::path settings = root_ / "project" / ".gemini" / "settings.json";
  const std::string original = "{\n  // nothing yet\n}\n";
  test::write_file(settings, original);
  ASSERT_EQ(run_vesk(args({"gemini", "--project", "P"}, {"--id", "bob"})).status, 0);
  std::string text = test::read_file(settings).value();
  for (std::size_t at = text.find("//"); at != std::string::npos; at = text.find("//", at)) {
    // Erases up to the newline but not the newline itself, then searches on from the same place.
    // If no newline follows, the rest of the text goes. It does not know about strings, so no
    // value in the file may hold two slashes.
    text.erase(at, text.find('\n', at) - at);
  }
  // Unlike expect_entries, this parses strictly, without the flag for comments. A comma before a
  // closing bracket makes the result discarded.
  const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(parsed.is_discarded()) << text;
  EXPECT_TRUE(parsed["mcpServers"].contains("vesk")) << text;
  ASSERT_EQ(run_vesk(args({"gemini", "--project", "P"}, {"--remove"})).status, 0);
  EXPECT_EQ(test::read_file(settings), original);
}

// A file that cannot be written where it goes (a file stands where its
// directory must be) is found before any is written: nothing is.
TEST_F(ConnectOptions, WritesNoneWhenOneCannotBeWritten) {
  // The project's .mcp.json could still be written, and it comes before .claude/settings.json in
  // the outcome. The snapshot below therefore fails if connect writes file by file and stops at
  // the second.
  test::write_file(root_ / "project" / ".claude", "not a directory\n");
  const auto before = test::snapshot(root_);
  const VeskRun run = run_vesk(args({"claude", "--project", "P"}, {"--id", "bob"}));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.err.find(".claude is not a directory"), std::string::npos) << run.err;
  EXPECT_EQ(test::snapshot(root_), before);
}

// What the command line refuses before it looks at any file (exit 2).
TEST_F(ConnectOptions, RefusesWrongArguments) {
  const std::string project = path_to_text_lossy(root_ / "project");
  // These are whole command lines, passed to run_vesk without args(). They cover an unknown
  // client, both scopes at once, a project for a client that takes none, a missing id, an id that
  // is a path, and no client at all.
  const std::vector<std::vector<std::string>> wrong{
      {"connect", "nope", "--id", "bob"},
      {"connect", "claude", "--id", "bob", "--user", "--project", project},
      {"connect", "claude-desktop", "--id", "bob", "--project", project},
      {"connect", "claude", "--user"},  // no id and no VESK
      {"connect", "claude", "--user", "--id", "../bob"},
      {"connect"},
  };
  const auto before = test::snapshot(root_);
  for (const auto& arguments : wrong) {
    const VeskRun run = run_vesk(arguments);
    EXPECT_EQ(run.status, 2) << arguments[1] << run.err;
    // The prefix shows that the refusal comes from the connect command itself.
    EXPECT_TRUE(run.err.starts_with("vesk connect: ")) << run.err;
  }
  EXPECT_EQ(test::snapshot(root_), before);
}

}  // namespace
}  // namespace vesk
