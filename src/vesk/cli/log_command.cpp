// vesk log [<id>] [--with S] [--search TEXT] [--since T] [--until T] [--limit N] [--follow]

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "common/spool/spool_watcher.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/stop_requests.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/cli/table.hpp"
#include "vesk/log/log.hpp"

namespace vesk::cli {
namespace {

// How a search's matches are marked in a table: reverse video on a terminal
// that takes it, guillemets in a file or a pipe.
struct MatchMarks {
  std::string_view open;
  std::string_view close;
};

MatchMarks match_marks() {
  const auto no_colour = env_var("NO_COLOR");
  const bool colour = standard_output_is_terminal() && !(no_colour && !no_colour->empty());
  return colour ? MatchMarks{"\x1b[7m", "\x1b[27m"} : MatchMarks{"\u00ab", "\u00bb"};
}

// The body kept to one line, its matches marked. Each piece is made safe on
// its own; matches never split a character.
std::string marked_body(const LogMessage& m) {
  if (m.matches.empty()) return one_line_safe(m.body);
  const MatchMarks marks = match_marks();
  const std::string_view body = m.body;
  std::string text;
  std::size_t at = 0;
  for (const auto& [first, last] : m.matches) {
    if (first < at || last > body.size() || first > last) continue;
    text += one_line_safe(body.substr(at, first - at));
    text.append(marks.open).append(one_line_safe(body.substr(first, last - first))).append(marks.close);
    at = last;
  }
  return text + one_line_safe(body.substr(at));
}

std::string state_of(const LogMessage& m) {
  if (m.receipt) return "refused: " + one_line_safe(*m.receipt);
  return m.delivered ? "read" : "pending";
}

// One row per message: local time, perch, sender, delivered or pending (or
// refused, for a message to another machine), body; every cell kept to one
// line and made safe on its own (the match marks stand between safe pieces).
// The header only when `header`.
std::string render_rows(const std::vector<LogMessage>& messages, bool header) {
  std::vector<std::vector<std::string>> rows;
  if (header) rows.push_back({"TIME", "PERCH", "FROM", "STATE", "MESSAGE"});
  for (const LogMessage& m : messages) {
    const std::string when = one_line_safe(local_time_text(m.created_at).value_or(std::to_string(m.created_at)));
    rows.push_back({when, one_line_safe(m.perch), m.from.empty() ? "(no sender)" : one_line_safe(m.from),
                    state_of(m), marked_body(m)});
  }
  return render_columns(rows);
}

// Prints `messages` as JSON lines, or as table rows under --text.
void print_messages(Context& context, const std::vector<LogMessage>& messages, bool header) {
  if (context.text) {
    if (!messages.empty()) print_safe_text(render_rows(messages, header));
    return;
  }
  for (const LogMessage& message : messages) print_json(context, message);
}

// What wakes --follow: a change to the perches, or a request to stop. Held
// by the threads that set it, which may outlive the command.
struct FollowWakes {
  std::mutex mutex;
  std::condition_variable woken;
  bool changed = false;
};

void follow(Context& context, const LogRequest& request) {
  catch_stop_requests();
  const auto wakes = std::make_shared<FollowWakes>();
  const auto wake = [wakes](bool change) {
    const std::scoped_lock lock(wakes->mutex);
    wakes->changed = wakes->changed || change;
    wakes->woken.notify_all();
  };
  on_stop_request([wake] { wake(false); });
  // Watching before the first look: what lands after it wakes the next.
  const SpoolWatcher watcher([wake] { wake(true); });
  LogFollower follower(request);
  bool header = true;
  for (;;) {
    const auto messages = follower.poll();
    if (!messages) return fail(context, messages.error());
    for (const Error& trouble : follower.take_troubles()) warn(context, trouble.message + "; the others are followed");
    print_messages(context, *messages, header && !messages->empty());
    if (!messages->empty()) header = false;
    flush_out();
    // Nobody reads any more (a pager or `head` that quit): following is over.
    if (std::ferror(stdout)) break;
    std::unique_lock lock(wakes->mutex);
    wakes->woken.wait(lock, [&] { return wakes->changed || stop_requested(); });
    wakes->changed = false;
    if (stop_requested()) break;
  }
  stop_completed();
}

void run_log(const Arguments& arguments, Context& context) {
  auto request = log_request_of({.perch = arguments.positional(0),
                                 .with = arguments.value("--with"),
                                 .search = arguments.value("--search"),
                                 .since = arguments.value("--since"),
                                 .until = arguments.value("--until"),
                                 .limit = arguments.value("--limit")});
  if (!request) return fail(context, request.error());
  request->mark_matches = context.text;  // only the table shows them
  if (arguments.flag("--follow")) return follow(context, *request);
  const auto messages = read_log(*request);
  if (!messages) return fail(context, messages.error());
  if (context.text && messages->empty()) return print_text("no messages");
  print_messages(context, *messages, true);
}

}  // namespace

extern const Command log_command{
    .name = "log",
    .summary = "Show the conversation of the home's perches, oldest first",
    .usage = "[<id>] [--with <sender>] [--search TEXT] [--since T] [--until T] [--limit N] [--follow]",
    .positionals = {{"id", "Only the messages in this perch's spool", false}},
    .options = {{"--with", "<sender>", "Only the messages from this sender"},
                {"--search", "TEXT", "Only messages whose bodies match TEXT (full-text search)"},
                {"--since", "T", "Only messages stored at or after T"},
                {"--until", "T", "Only messages stored at or before T"},
                {"--limit", "N", "Only the newest N messages (still shown oldest first)"},
                {"--follow", "", "Go on showing messages as they arrive, until interrupted"}},
    .details =
        "Shows the messages of every perch's spool (flat and nested), delivered\n"
        "ones included, oldest first. It only reads: nothing is taken out of an\n"
        "inbox, and no perch or spool is created or changed. T is an RFC 3339\n"
        "time (2026-05-01T09:30:00Z) or a count of seconds, minutes, hours or\n"
        "days before now (45s, 30m, 2h, 3d). Each message is one JSON line\n"
        "  {\"perch\",\"id\",\"from\",\"body\",\"created_at\",\"delivered\"}\n"
        "and a row of a table on a terminal. Without <id> or --search it also\n"
        "shows the messages sent from here to other machines that came back\n"
        "refused, under the address they went to, with \"state\":\"refused\" and\n"
        "their \"receipt\" (no_perch, too_large).\n"
        "\n"
        "--search takes words, \"a phrase\", prefix*, AND, OR, NOT, NEAR(a b)\n"
        "and parentheses (SQLite FTS5's query syntax); letters match without\n"
        "regard to case or accents. Matches come in order of time like the rest,\n"
        "marked in the table (reverse video on a terminal, \u00abthus\u00bb elsewhere).\n"
        "It reads a full-text index kept in the home's search directory, brought\n"
        "up to date with the spools first; removing it only costs the next\n"
        "search the time to build it again.\n",
    .exit_status =
        "  0  the messages (perhaps none) were printed; --follow was interrupted\n"
        "  1  there is no such perch, or a spool or the search index could not be read\n"
        "  2  a search that is not valid FTS5 query syntax\n",
    .run = run_log,
};

}  // namespace vesk::cli
