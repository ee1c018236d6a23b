/*
 * Runs real child processes to pin down how arguments, standard input, both output streams, exit
 * statuses and process trees are handled. Nearly all cases start one helper program whose first
 * argument picks its behaviour, such as echoing its arguments, copying its input or hanging. Those
 * interested in the finished result use run_child; those about a failed start or a kill use
 * Child::start, since they need the error or the running child itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers/git_fixtures.hpp"
#include "helpers/temp_home.hpp"
#include "platform/child_process.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// Defaults to no input and captured standard error; a case that needs something else changes the
// returned spec before running it.
ChildSpec fake(std::vector<std::string> args) {
  return ChildSpec{.program = VESK_TEST_FAKE_GIT, .args = std::move(args), .input = std::nullopt, .capture_stderr = true};
}

ChildSpec program(std::string name) {
  ChildSpec request;
  request.program = std::move(name);
  return request;
}

TEST(ChildProcess, ArgumentsArriveUnchangedWithoutAShell) {
  // Each entry is one that quoting or a shell could alter: an empty argument, embedded quotes,
  // trailing backslashes, multi-byte UTF-8, and wildcards or variables that a shell would expand.
  const std::vector<std::string> args = {
      "plain", "two words", "", "quote\"inside", "back\\slash", "trailing\\", "\\\"both\\\\\"",
      "tab\there", "caf\xC3\xA9 \xE2\x80\x94 \xE2\x86\x92", "$HOME *? | ; & > x", "'single'"};
  std::vector<std::string> argv = {"args"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = run_child(fake(argv));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  std::string expected;
  // The brackets make boundaries visible: "two words" must come back as one line, [two words], and
  // the empty argument as [] instead of vanishing.
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(result->out, expected);
  EXPECT_TRUE(result->success());
}

TEST(ChildProcess, StandardInputIsTheGivenBytesOrTheNullDevice) {
  // More than a pipe holds in both directions: input must be written while
  // the output is read, or the two block each other.
  std::string big(1 << 20, 'a');
  // Puts a line feed at offsets 0, 997, 1994 and so on, 1052 in all, so any translation of line
  // ends on the way would change the size as well as the bytes.
  for (std::size_t i = 0; i < big.size(); i += 997) big[i] = '\n';
  const struct {
    std::optional<std::string> input;
    std::string out;
  } cases[] = {{std::nullopt, ""}, {std::string(), ""}, {"two\nlines\n", "two\nlines\n"}, {big, big}};
  for (const auto& c : cases) {
    ChildSpec request = fake({"cat"});
    request.input = c.input;
    auto result = run_child(request);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->out.size(), c.out.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a megabyte
    // each; the size check above gives the readable hint.
    EXPECT_TRUE(result->out == c.out);
  }
}

TEST(ChildProcess, BothOutputsAreDrainedTogether) {
  auto result = run_child(fake({"flood", "1048576"}));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // 1048576 is 1 << 20, so each stream carries a full megabyte; reading one to its end before the
  // other would leave the child blocked on the unread pipe.
  EXPECT_EQ(result->out, std::string(1 << 20, 'x'));
  EXPECT_EQ(result->err, std::string(1 << 20, 'x'));
}

TEST(ChildProcess, ExitStatusAndUncapturedStderr) {
  auto failed = run_child(fake({"exit", "7"}));
  // A non-zero exit is still a result with a value; the error side is for a child that could not
  // be run.
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->exit_code, 7);
  EXPECT_FALSE(failed->success());

  ChildSpec quiet = fake({"fail"});
  quiet.capture_stderr = false;
  auto result = run_child(quiet);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_EQ(result->err, "");
}

TEST(ChildProcess, ProgramThatCannotStartIsAnError) {
  EXPECT_FALSE(Child::start(program("vesk-test-no-such-program")).has_value());
  EXPECT_FALSE(Child::start(program((test::make_scratch_dir("none") / "missing").string())).has_value());
#ifndef _WIN32
  // Present but not executable: the failed exec is reported by start itself.
  const fs::path plain = test::make_scratch_dir("plain") / "tool";
  test::write_file(plain, "#!/bin/sh\nexit 0\n");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  auto started = Child::start(program(plain.string()));
  ASSERT_FALSE(started.has_value());
  EXPECT_FALSE(started.error().message.empty());
#endif
}

TEST(ChildProcess, KillTreeEndsTheChildAndWhatItStarted) {
  const fs::path pid_file = test::make_scratch_dir("hang") / "pids";
  auto child = Child::start(fake({"hang", pid_file.string()}));
  ASSERT_TRUE(child.has_value()) << child.error().message;
  // Waits until both process ids are known, so the kill below cannot come before the second
  // process exists.
  const auto pids = test::wait_for_hang_pids(pid_file);
  ASSERT_TRUE(pids.has_value());
  EXPECT_EQ(pids->first, child->pid());

  child->kill_tree();
  // The sleeping copy held both pipes; collecting returns only once it is gone too.
  auto result = child->collect();
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_FALSE(result->success());
  EXPECT_TRUE(test::ends_soon(pids->second));
  child->kill_tree();  // after the end: harmless
}

}  // namespace
}  // namespace vesk
