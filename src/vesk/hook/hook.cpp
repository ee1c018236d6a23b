#include "vesk/hook/hook.hpp"

#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/spool/spool.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/caller.hpp"
#include "common/veskery/names.hpp"
#include "platform/environment.hpp"
#include "platform/private_files.hpp"
#include "vesk/hook/hook_answer.hpp"
#include "vesk/hook/hook_perch.hpp"
#include "vesk/hook/hook_text.hpp"
#include "vesk/inbox/inbox.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using hook::EventKind;

// Past this size the log starts again: it says what went wrong lately.
constexpr std::uintmax_t kLogLimit = 256 * 1024;

std::expected<void, Error> append_session_environment(const hook::HookPerch& perch, const hook::HookEvent& event) {
  const auto file = env_var("CLAUDE_ENV_FILE");
  if (!file || file->empty()) return {};
  std::ofstream out(path_from_text(*file), std::ios::binary | std::ios::app);
  // A shell reads the file: each value is quoted for it.
  // LIVE: the agent session the perch lives in (its own id when the client gives none).
  const std::string live = event.session_id.empty() ? perch.id : event.session_id;
  out << "export VESK=" << shell_quoted(perch.id) << "\n" << "export LIVE=" << shell_quoted(live) << "\n";
  out.flush();
  if (!out) return std::unexpected(Error("cannot append to CLAUDE_ENV_FILE " + *file, ErrorKind::Io));
  return {};
}

// The blocks in a row so far, kept in the perch's directory.
std::uint32_t blocked_in_a_row(const fs::path& dir) {
  const std::optional<std::string> text = read_utf8_file(dir / names::kStopBlocks);
  std::uint32_t count = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), count);
  return count;
}

}  // namespace

void log_hook_trouble(std::string_view reason) {
  const std::optional<fs::path> veskery = existing_veskery_dir();
  if (!veskery) return;
  const fs::path log = veskery->parent_path() / names::kHookLog;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(log, ec);
  if (fs::is_symlink(status)) return;  // never written through a link planted at its name
  if (fs::exists(status) && fs::file_size(log, ec) > kLogLimit) (void)replace_file(log, "");
  if (!create_private_file(log)) return;
  std::ofstream out(log, std::ios::binary | std::ios::app);
  // One line each, whatever the event held: no reason can pose as another.
  out << now_rfc3339() << " " << escaped_controls(reason, false) << "\n";
}

std::expected<HookAnswer, Error> run_hook(const HookRequest& request) {
  const std::optional<hook::HookEvent> event = hook::parse_hook_event(request.client, request.event);
  if (!event) return std::unexpected(Error("standard input holds no hook event", ErrorKind::InvalidData));
  HookAnswer answer;
  if (event->kind == EventKind::Other) return answer;
  const std::optional<hook::HookPerch> perch = hook::find_hook_perch(event->session_id);
  if (!perch) {
    // $VESK, when set, is the only place looked at.
    if (const std::optional<std::string> named = caller_perch_id()) {
      return std::unexpected(Error(event->name + ": VESK names " + *named + ", which has no perch directory",
                                   ErrorKind::NotFound));
    }
    return std::unexpected(Error(event->name + ": no perch for this session (VESK unset, session \"" +
                                     event->session_id + "\" unknown, no perch hosted for the client)",
                                 ErrorKind::NotFound));
  }
  answer.perch = perch->id;
  if (event->kind == EventKind::SessionStart) {
    if (auto written = append_session_environment(*perch, *event); !written) log_hook_trouble(written.error().message);
  }

  const fs::path blocks_file = perch->dir / names::kStopBlocks;
  std::uint32_t blocked = 0;
  if (event->kind == EventKind::Stop) {
    // A stop the agent came to by itself begins a new run of blocks.
    if (!event->stop_hook_active) {
      std::error_code ec;
      fs::remove(blocks_file, ec);
    } else {
      blocked = blocked_in_a_row(perch->dir);
    }
    if (!hook::may_block_stop(request.client, *event, blocked)) return answer;
  }
  // The cheap look first: a sender writes the marker after every message it stores.
  if (!has_messages_marked(perch->dir)) return answer;
  auto taken = inbox({.perch = perch->id, .max_bytes = static_cast<double>(request.budget)});
  if (!taken) return std::unexpected(Error(event->name + ": " + taken.error().message, taken.error().kind));
  const std::string text = hook::messages_text(perch->id, taken->messages, taken->waiting);
  if (text.empty()) return answer;
  answer.output = hook::answer_json(request.client, *event, text);
  answer.taken = std::move(taken->messages);
  if (event->kind == EventKind::Stop) (void)replace_file(blocks_file, std::to_string(blocked + 1));
  return answer;
}

std::expected<void, Error> give_back(const HookAnswer& answer) { return give_back(answer.perch, answer.taken); }

}  // namespace vesk
