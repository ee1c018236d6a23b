#include "vesk/inbox/inbox.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"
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

}  // namespace

void wait_for_marker(const fs::path& dir, Clock::time_point deadline, const Cancellation* cancellation) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    if (sleep_for(cancellation, std::min<Clock::duration>(kInboxPollInterval, deadline - now))) return;
    if (has_messages_marked(dir)) return;
  }
}

std::expected<std::vector<InboxMessage>, Error> take_messages(const fs::path& dir, std::optional<std::int64_t> limit,
                                                              const MessageFilter& filter) {
  clear_has_messages(dir);
  auto taken = take_pending(dir, limit, filter);
  // Whatever is still pending keeps its marker; after a failure the marker
  // comes back too: a needless marker costs a look, a missing one a message.
  if (!taken || taken->still_pending > 0) mark_has_messages(dir);
  if (!taken) return std::unexpected(taken.error());
  return std::move(taken->messages);
}

std::expected<InboxOutcome, Error> inbox(std::string_view id, const InboxRequest& request) {
  if (!can_name_perch_dir(id)) {
    return std::unexpected(Error("\"" + lossy_utf8(id) + "\" cannot name a perch", ErrorKind::InvalidData));
  }
  // Opening a spool creates its directory, so the perch must exist first.
  const std::optional<fs::path> dir = existing_perch_dir(id);
  if (!dir) return std::unexpected(no_perch(id));

  InboxOutcome outcome{.perch = std::string(id), .messages = {}};
  const Clock::time_point deadline = Clock::now() + request.wait;
  for (;;) {
    std::expected<std::vector<InboxMessage>, Error> messages;
    const auto look = [&] {
      messages = request.peek ? read_pending(*dir, request.limit) : take_messages(*dir, request.limit);
    };
    if (!unless_cancelled(request.cancellation, look)) return outcome;
    if (!messages) return std::unexpected(messages.error());
    if (!messages->empty() || Clock::now() >= deadline) {
      outcome.messages = std::move(*messages);
      return outcome;
    }
    wait_for_marker(*dir, deadline, request.cancellation);
    // A perch removed meanwhile (stopped for good) must not be recreated by the next look.
    if (!still_exists(*dir)) return std::unexpected(no_perch(id));
  }
}

}  // namespace vesk
