#include "vesk/inbox/inbox.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/requests/ids.hpp"
#include "common/spool/spool.hpp"
#include "common/spool/spool_reader.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

Error no_perch(std::string_view id) { return Error("no perch " + lossy_utf8(id), ErrorKind::NotFound); }

bool still_exists(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec);
}

// Only the oldest message can be larger than the budget (ReadBounds): its
// body is cut so that the answer keeps to the budget, and says so.
void cut_to_budget(std::vector<InboxMessage>& messages, std::int64_t max_bytes) {
  if (messages.empty()) return;
  InboxMessage& first = messages.front();
  const std::int64_t size = budget_bytes_of(first.body.size(), first.from.size());
  if (size <= max_bytes) return;
  const std::int64_t room = std::max<std::int64_t>(max_bytes - kMessageFrameBytes - static_cast<std::int64_t>(first.from.size()), 0);
  first.body_bytes = static_cast<std::int64_t>(first.body.size());
  first.body = std::string(utf8_prefix(first.body, static_cast<std::size_t>(room)));
}

}  // namespace

void wait_for_marker(const fs::path& dir, Clock::time_point deadline, const Cancellation* cancellation) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    if (sleep_for(cancellation, std::min<Clock::duration>(kInboxPollInterval, deadline - now))) return;
    if (has_messages_marked(dir)) return;
  }
}

std::expected<PendingMessages, Error> take_messages(const fs::path& dir, const ReadBounds& bounds,
                                                    const MessageFilter& filter) {
  clear_has_messages(dir);
  auto taken = take_pending(dir, bounds, filter);
  // Whatever is still pending keeps its marker; after a failure the marker
  // comes back too: a needless marker costs a look, a missing one a message.
  if (!taken || taken->others_pending > 0) mark_has_messages(dir);
  return taken;
}

std::expected<InboxOutcome, Error> inbox(const InboxRequest& request) {
  const std::string& id = request.perch;
  if (auto checked = check_perch_id(id); !checked) return std::unexpected(checked.error());
  ReadBounds bounds{.count = std::nullopt, .bytes = std::nullopt};
  if (request.limit) {
    constexpr std::int64_t kLeastLimit = argument_of(kInboxArguments, "limit").least;
    auto limit = read_whole_number("limit", *request.limit, kLeastLimit);
    if (!limit) return std::unexpected(limit.error());
    bounds.count = *limit;
  }
  if (request.max_bytes) {
    constexpr std::int64_t kLeastBudget = argument_of(kInboxArguments, "max_bytes").least;
    auto budget = read_whole_number("max_bytes", *request.max_bytes, kLeastBudget);
    if (!budget) return std::unexpected(budget.error());
    bounds.bytes = *budget;
  }
  std::chrono::milliseconds wait{0};
  if (request.wait) {
    auto given = read_seconds("wait", *request.wait);
    if (!given) return std::unexpected(given.error());
    wait = *given;
  }
  // Opening a spool creates its directory, so the perch must exist first.
  const std::optional<fs::path> dir = existing_perch_dir(id);
  if (!dir) return std::unexpected(no_perch(id));

  InboxOutcome outcome{.perch = std::string(id), .messages = {}, .waiting = 0};
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    std::expected<PendingMessages, Error> read;
    const auto look = [&] { read = request.peek ? read_pending(*dir, bounds) : take_messages(*dir, bounds); };
    if (!unless_cancelled(request.cancellation, look)) return outcome;
    if (!read) return std::unexpected(read.error());
    if (!read->messages.empty() || Clock::now() >= deadline || waits_over(request.cancellation)) {
      outcome.messages = std::move(read->messages);
      outcome.waiting = read->others_pending;
      if (bounds.bytes) cut_to_budget(outcome.messages, *bounds.bytes);
      return outcome;
    }
    wait_for_marker(*dir, deadline, request.cancellation);
    // A perch removed meanwhile (stopped for good) must not be recreated by the next look.
    if (!still_exists(*dir)) return std::unexpected(no_perch(id));
  }
}

std::expected<InboxMessage, Error> message_of(std::string_view perch, std::int64_t id) {
  if (auto checked = check_perch_id(perch); !checked) return std::unexpected(checked.error());
  const std::optional<fs::path> dir = existing_perch_dir(perch);
  if (!dir) return std::unexpected(no_perch(perch));
  auto message = message_by_id(*dir, id);
  if (!message) return std::unexpected(message.error());
  if (!*message) {
    return std::unexpected(
        Error("no message " + std::to_string(id) + " in the spool of " + lossy_utf8(perch), ErrorKind::NotFound));
  }
  return std::move(**message);
}

std::expected<void, Error> give_back(std::string_view id, std::span<const InboxMessage> messages) {
  if (messages.empty()) return {};
  const std::optional<fs::path> dir = existing_perch_dir(id);
  if (!dir) return std::unexpected(no_perch(id));
  auto back = put_back(*dir, messages);
  mark_has_messages(*dir);
  return back;
}

}  // namespace vesk
