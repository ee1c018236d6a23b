// The `vesk` command line as users and agents meet it, run as the program
// itself: which arguments are options, the exit statuses and their
// standard-error lines, the help forms, and what the readable output shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"
#include "platform/process.hpp"
#include "common/veskery/perch.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/spool_rows.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::Message;
using test::spooled;

constexpr char kEmDash[] = "\xE2\x80\x94";

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + ("[" + arg + "]");
  return text;
}

using CommandLine = test::TempHome;

// Runs `vesk args...` as a user would.
test::VeskRun vesk(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt) {
  return test::run_vesk(args, input);
}

// A perch directory with an info.json in `state` and `ready`. Its pid is this
// test's own (running) process unless given: never stop such a perch.
void online_perch(const fs::path& dir, std::string_view state,
                  const std::string& pid = std::to_string(current_process_id())) {
  test::write_perch(dir, test::perch_info(pid, state, "0"), true);
}

// Whatever an argument starts with, it is an option only when it is exactly
// one of the command's option names; the rest reach the perch unchanged.
TEST_F(CommandLine, ArgumentsThatStartWithADashArePositional) {
  fs::create_directories(resolve_perch_dir("alpha"));
  fs::create_directories(resolve_perch_dir("-dash"));
  const struct {
    std::vector<std::string> args;
    Message stored;
    std::string target = "alpha";
  } cases[] = {
      {{"--text", "send", "alpha", "-hi there"}, {"", "-hi there"}},
      {{"send", "alpha", "-x marks the spot"}, {"", "-x marks the spot"}},
      {{"send", "alpha", "-> see above"}, {"", "-> see above"}},
      {{"send", "alpha", "--x"}, {"", "--x"}},
      {{"send", "alpha", "-"}, {"", "from standard input"}},
      {{"send", "alpha", "--", "--"}, {"", "--"}},
      {{"send", "--", "alpha", "-h"}, {"", "-h"}},
      {{"send", "alpha", "--", "--from"}, {"", "--from"}},
      {{"send", "alpha", "body", "--from=-me"}, {"-me", "body"}},
      {{"send", "--from", "--text", "alpha", "body"}, {"--text", "body"}},
      {{"send", "-dash", "to a dash"}, {"", "to a dash"}, "-dash"},
      {{"send", "-dash", "--", "-V"}, {"", "-V"}, "-dash"},
  };
  for (const auto& c : cases) {
    const fs::path dir = resolve_perch_dir(c.target);
    const std::size_t before = spooled(dir).size();
    const test::VeskRun run = vesk(c.args, "from standard input");
    EXPECT_EQ(run.status, 0) << joined(c.args) << run.err;
    EXPECT_EQ(run.err, "") << joined(c.args);
    const std::vector<Message> messages = spooled(dir);
    ASSERT_EQ(messages.size(), before + 1) << joined(c.args);
    EXPECT_EQ(messages.back(), c.stored) << joined(c.args);
  }
}

// Every problem is one line "vesk <command>: ..." (or "vesk: ...") naming
// what it is about; an outcome that exists is printed all the same.
TEST_F(CommandLine, ExitStatusesAndTheirLines) {
  fs::create_directories(resolve_perch_dir("alpha"));
  const std::string no_ghost = std::string(" ") + kEmDash + " `vesk list` shows the perches\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"send", "nobody", "hi"}, 1, R"({"target":"nobody","status":"no_perch","queued":false})" "\n",
       "vesk send: no perch nobody" + no_ghost},
      {{"send", "alpha", " \n"}, 1, R"({"target":"alpha","status":"empty_message","queued":false})" "\n",
       "vesk send: the message for alpha is empty once trimmed; nothing was sent\n"},
      {{"stop", "ghost"}, 1, R"({"stopped":["ghost"],"mode":"single"})" "\n", "vesk stop: no perch ghost" + no_ghost},
      {{"show", "ghost"}, 1, "", "vesk show: no perch ghost" + no_ghost},
      {{"stop", "--all", "alpha"}, 2, "", "vesk stop: give an id or --all, not both\n"},
      {{"stop"}, 2, "", "vesk stop: stop requires an ID or --all\n"},
      {{"send", "alpha"}, 2, "", "vesk send: body is required\n"},
      {{"show"}, 2, "", "vesk show: id is required\n"},
      {{"send", "alpha", "x", "--from"}, 2, "", "vesk send: --from needs a value\n"},
      {{"send", "alpha", "x", "--from", "a\nb"}, 2, "", "vesk send: the sender id cannot hold a line break\n"},
      {{"send", "alpha", "x", "--bogus"}, 2, "", "vesk send: unknown option '--bogus'\n"},
      {{"send", "alpha", "x", "--", "--bogus"}, 2, "", "vesk send: unexpected argument '--bogus'\n"},
      {{"list", "--onlin"}, 2, "", "vesk list: unknown option '--onlin' (did you mean '--online'?)\n"},
      {{"list", "extra"}, 2, "", "vesk list: unexpected argument 'extra'\n"},
      {{"--json", "list", "--text"}, 2, "", "vesk list: --json and --text cannot be given together\n"},
      {{"lst"}, 2, "", "vesk: unknown command 'lst' (did you mean 'list'?)\n"},
      {{"sned", "alpha", "x"}, 2, "", "vesk: unknown command 'sned' (did you mean 'send'?)\n"},
      {{"xyzzy"}, 2, "", "vesk: unknown command 'xyzzy'\n"},
      {{"--jsn", "list"}, 2, "", "vesk: unknown option '--jsn' (did you mean '--json'?)\n"},
      {{"help", "nope"}, 2, "", "vesk: unknown command 'nope'\n"},
      {{"help", "send", "list"}, 2, "", "vesk help: unexpected argument 'list'\n"},
  };
  for (const auto& c : cases) {
    const test::VeskRun run = vesk(c.args);
    EXPECT_EQ(run.status, c.status) << joined(c.args);
    EXPECT_EQ(run.out, c.out) << joined(c.args);
    EXPECT_EQ(run.err, c.err) << joined(c.args);
  }
  EXPECT_TRUE(spooled(resolve_perch_dir("alpha")).empty());
  EXPECT_FALSE(fs::exists(perch_dir("ghost")));
}

// A usage error is found before anything is looked at: on a fresh home it
// creates nothing, not even the home root.
TEST_F(CommandLine, UsageErrorsCreateNothing) {
  const fs::path fresh = home() / "fresh";
  const test::EnvScope scope("ZANT_HOME", path_to_text_lossy(fresh));
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"stop"},
           {"stop", "--all", "alpha"},
           {"stop", ".."},
           {"send", "alpha"},
           {"list", "--onlin"},
           {"--json", "list", "--text"},
           {"inbox", "alpha", "--limit", "0"},
           {"inbox", "alpha", "--wait", "soon"},
           {"ring", "alpha", "hi", "--from", "me", "--timeout", "-1"},
           {"perch", "alpha", "--state", "asleep"},
           {"perch", "alpha", "--parent-pid", "x"},
           {"lst"},
       }) {
    const test::VeskRun run = vesk(args);
    EXPECT_EQ(run.status, 2) << joined(args) << run.err;
    EXPECT_FALSE(fs::exists(fresh)) << joined(args);
  }
}

// An id that can name no perch directory is refused by every command that
// takes one, before anything is looked at.
TEST_F(CommandLine, IdsThatCannotNameAPerchAreUsageErrors) {
  test::write_file(resolve_perch_dir("alpha") / "info.json", "{}");
  const auto before = test::snapshot(home());
  for (const std::string id : {"", "..", "../../etc", ".", "a/b"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"send", id, "hi"}, {"stop", id}, {"show", id}, {"send", "--", id, "hi"}}) {
      const test::VeskRun run = vesk(args);
      EXPECT_EQ(run.status, 2) << joined(args);
      EXPECT_EQ(run.out, "") << joined(args);
      EXPECT_EQ(run.err, "vesk " + args[0] + ": '" + id + "' cannot name a perch\n") << joined(args);
    }
  }
  EXPECT_EQ(test::snapshot(home()), before);
}

TEST_F(CommandLine, HelpForms) {
  const test::VeskRun program = vesk({"--help"});
  EXPECT_EQ(program.status, 0);
  for (const std::string name : {"send", "list", "show", "stop", "doctor", "help"}) {
    EXPECT_NE(program.out.find("\n  " + name + " "), std::string::npos) << name;
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"help"}, {"--text", "help"}}) {
    EXPECT_EQ(vesk(args).out, program.out) << joined(args);
  }
  const test::VeskRun bare = vesk({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.err, program.out);

  for (const std::string name : {"send", "list", "show", "stop", "doctor"}) {
    const test::VeskRun help = vesk({name, "--help"});
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_TRUE(help.out.starts_with("Usage: vesk " + name + " ")) << help.out;
    for (const char* mention : {"--text", "--json", "ZANT_HOME", "Exit status:", "  2  a usage error"}) {
      EXPECT_NE(help.out.find(mention), std::string::npos) << name << " lacks " << mention;
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"help", name}, {"--help", name}, {name, "-h"}, {name, "x", "y", "z", "--help"}}) {
      EXPECT_EQ(vesk(args).out, help.out) << joined(args);
    }
  }
  EXPECT_NE(vesk({"help", "send"}).out.find("vesk send [--from <sender>] -- <target> <body>"), std::string::npos);

  const test::VeskRun version = vesk({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("vesk ")) << version.out;
  EXPECT_EQ(vesk({"list", "-V"}).out, version.out);
}

// stop says when a perch it removed still had messages nobody had read,
// without giving a spool to a perch that had none.
TEST_F(CommandLine, StopWarnsOfUnreadMessagesItRemoved) {
  const fs::path unread = resolve_perch_dir("unread");  // no info.json: removed
  const fs::path kept = resolve_perch_dir("kept");      // listener: only its markers go
  const fs::path bare = resolve_perch_dir("bare");      // removed, had no spool
  online_perch(kept, "listener", std::string(test::text_pid));
  fs::create_directories(unread);
  fs::create_directories(bare);
  for (const char* target : {"unread", "unread", "kept"}) ASSERT_EQ(vesk({"send", target, "hello"}).status, 0);

  const test::VeskRun one = vesk({"stop", "unread"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "vesk stop: removed unread with 2 unread messages\n");
  EXPECT_FALSE(fs::exists(unread));

  const test::VeskRun kept_one = vesk({"stop", "kept"});
  EXPECT_EQ(kept_one.err, "");
  EXPECT_EQ(spooled(kept).size(), 1u);

  // A perch nested in one that is removed goes with it, and is named.
  const fs::path psyche = home() / "veskery" / "alice" / "nested" / "alice-psyche";
  fs::create_directories(psyche);
  ASSERT_EQ(vesk({"send", "alice-psyche", "hello"}).status, 0);
  ASSERT_EQ(spooled(psyche).size(), 1u);
  const test::VeskRun outer = vesk({"stop", "alice"});
  EXPECT_EQ(outer.err, "vesk stop: removed alice-psyche with 1 unread message\n");
  EXPECT_FALSE(fs::exists(psyche));
  // A nested perch named alone is not stopped, and stop says where it is.
  fs::create_directories(home() / "veskery" / "dave" / "nested" / "eve");
  const test::VeskRun nested = vesk({"stop", "eve"});
  EXPECT_EQ(nested.status, 1);
  EXPECT_EQ(nested.err, "vesk stop: no perch eve at the top level: it is nested under dave, and `vesk stop --all` stops it\n");
  EXPECT_TRUE(fs::exists(home() / "veskery" / "dave" / "nested" / "eve"));

  fs::create_directories(unread);
  ASSERT_EQ(vesk({"send", "unread", "again"}).status, 0);
  const test::VeskRun all = vesk({"stop", "--all"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "vesk stop: removed unread with 1 unread message\n");
  EXPECT_FALSE(fs::exists(bare));
  EXPECT_TRUE(fs::exists(kept / "spool.db"));
}

// Where a perch lives, as JSON text.
std::string json_path(const fs::path& path) {
  std::string text = path.string();
  for (std::size_t at = 0; (at = text.find('\\', at)) != std::string::npos; at += 2) text.insert(at, 1, '\\');
  return text;
}

TEST_F(CommandLine, ShowsOnePerchInFullAndCreatesNothing) {
  const fs::path nested = nested_perch_dir("alice", "alice-psyche");  // where the id's parent says
  online_perch(nested, "psyche");
  test::write_file(nested / ".has-messages", "");
  online_perch(perch_dir("alice-psyche"), "live", "0");  // its flat twin
  online_perch(perch_dir("bo-psyche"), "live", "0");     // flat, though its id names bo
  const auto before = test::snapshot(home());

  const std::string pid = std::to_string(current_process_id());
  const test::VeskRun json = vesk({"show", "alice-psyche"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, R"({"id":"alice-psyche","directory":")" + json_path(nested) +
                          R"(","nested":true,"parent":"alice","state":"psyche","pid":)" + pid +
                          R"(,"pid_running":true,"parent_pid":0,"parent_pid_running":false,"is_live":false,)"
                          R"("address":null,"pending":0,"markers":["ready",".has-messages"]})" "\n");
  const test::VeskRun flat = vesk({"show", "bo-psyche"});
  EXPECT_EQ(flat.out, R"({"id":"bo-psyche","directory":")" + json_path(perch_dir("bo-psyche")) +
                          R"(","nested":false,"parent":null,"state":"live","pid":0,"pid_running":false,)"
                          R"("parent_pid":0,"parent_pid_running":false,"is_live":true,)"
                          R"("address":null,"pending":0,"markers":["ready"]})" "\n");
  EXPECT_EQ(test::snapshot(home()), before);  // no spool, no registry

  const test::VeskRun text = vesk({"--text", "show", "alice-psyche"});
  EXPECT_NE(text.out.find("place       nested under alice\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("pid         " + pid + " (running)\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("pending     0\n"), std::string::npos) << text.out;
}

TEST_F(CommandLine, ListTextTellsANestedPerchFromItsFlatTwin) {
  online_perch(perch_dir("alice-psyche"), "psyche");
  online_perch(nested_perch_dir("alice", "alice-psyche"), "psyche");
  const test::VeskRun run = vesk({"list", "--psyches", "--text"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with("ID ")) << run.out;  // the table, with no legend above it
  EXPECT_NE(run.out.find("\nalice-psyche  "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nalice/nested/alice-psyche  "), std::string::npos) << run.out;

  // The columns are explained in the help (and so in the man page) instead.
  const std::string help = vesk({"help", "list"}).out;
  for (const char* column : {"\n  ONLINE ", "\n  LIVE ", "alice/nested/alice-psyche"}) {
    EXPECT_NE(help.find(column), std::string::npos) << column << " missing from: " << help;
  }
}

// Text from outside reaches a terminal with its control characters escaped;
// the JSON escapes them its own way.
TEST_F(CommandLine, ReadableOutputEscapesControlCharacters) {
  const std::string id = "\x1b[2J\x1b]0;owned\x07-\xC2\x9B" "31m\r";
  const std::string shown = "\\x1b[2J\\x1b]0;owned\\x07-\\u009b31m\\x0d";
  const test::VeskRun text = vesk({"--text", "send", id, "hi"});
  EXPECT_EQ(text.out, "no perch named " + shown + "\n");
  EXPECT_EQ(text.err, "vesk send: no perch " + shown + " " + kEmDash + " `vesk list` shows the perches\n");
  const test::VeskRun json = vesk({"send", id, "hi"});
  EXPECT_EQ(json.out, R"({"target":"\u001b[2J\u001b]0;owned\u0007-)" "\xC2\x9B" R"(31m\r","status":"no_perch","queued":false})" "\n");

  // A line on standard error stays one line: line feed and tab are escaped there too.
  const test::VeskRun split = vesk({"send", "a\nb\tc", "hi"});
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.err, std::string("vesk send: no perch a\\x0ab\\x09c ") + kEmDash + " `vesk list` shows the perches\n");
}

// What the home holds (a name made by hand, a finding written by hand)
// cannot add a line to a readable table or report, nor pose as a row of it.
TEST_F(CommandLine, ReadableRowsStayOneLineWhateverTheHomeHolds) {
  const auto lines_of = [](const std::string& text) { return std::ranges::count(text, '\n'); };
#ifndef _WIN32  // no such names on Windows
  online_perch(home() / "veskery" / "bob\n[pass] registry: all fine\tx", "live");
  const test::VeskRun list = vesk({"list", "--text"});
  EXPECT_EQ(lines_of(list.out), 2) << list.out;
  EXPECT_NE(list.out.find("bob\\x0a[pass] registry: all fine\\x09x  live"), std::string::npos) << list.out;
#endif
  test::write_file(home() / "settings.json",
                   R"({"sync":{"state":"failing","last_failure_reason":"x\n[pass] registry: all fine"}})");
  const test::VeskRun doctor = vesk({"doctor", "--text"});
  EXPECT_EQ(doctor.out.find("\n[pass] registry: all fine"), std::string::npos) << doctor.out;
  EXPECT_NE(doctor.out.find("FAILING (x\\x0a[pass] registry: all fine)"), std::string::npos) << doctor.out;
  // A line for each check, and the counts.
  const std::string json = vesk({"doctor", "--json"}).out;
  std::ptrdiff_t checks = 0;
  for (std::size_t at = json.find(R"("name":)"); at != std::string::npos; at = json.find(R"("name":)", at + 1)) ++checks;
  EXPECT_EQ(lines_of(doctor.out), checks + 1) << doctor.out;
}

}  // namespace
}  // namespace vesk
