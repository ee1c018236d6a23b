#include "vesk/send.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/process/process.hpp"
#include "common/protocol/frame.hpp"
#include "common/protocol/tcp_client.hpp"
#include "common/registry/registry.hpp"
#include "common/types/info_json.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/perch.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

constexpr std::chrono::milliseconds kConnectTimeout{2000};

// A path that cannot be examined counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

bool target_is_live(std::string_view target) {
  const std::optional<fs::path> dir = checked_perch_dir(target);
  if (!dir || !path_exists(ready_path(*dir))) return false;
  const std::optional<std::uint32_t> pid = read_pid(*dir);
  if (!pid) return true;
  if (process_alive(*pid)) return true;
  const std::optional<std::uint32_t> parent = read_parent_pid(*dir);
  return parent && process_alive(*parent);
}

std::expected<void, Error> deliver(std::string_view target, std::string_view sender, std::string_view body) {
  const fs::path veskery = veskery_dir();
  if (const std::optional<std::string> text = registry_address_of(target, veskery)) {
    if (const std::optional<SocketAddress> address = parse_socket_address(*text)) {
      auto stream = TcpStream::connect(*address, kConnectTimeout);
      if (stream) {
        const bool written = write_frame(*stream, sender, body).has_value();
        stream->close();
        if (written) return {};
      } else if (const std::optional<std::uint32_t> pid = registry_pid_of(target, veskery);
                 pid && !process_alive(*pid)) {
        (void)registry_delete(target, veskery);  // a stale row costs the next sender a connect attempt, no more
      }
    }
  }
  return enqueue_for(target, sender, body, veskery);
}

std::expected<SendOutcome, Error> send(std::string_view target, std::string_view sender, std::string_view body) {
  SendOutcome outcome{.target = std::string(target), .status = SendStatus::NoPerch, .queued = false};
  // An id that cannot name a perch has no directory, so no perch: nothing is
  // looked up or created for it.
  const std::optional<fs::path> dir = checked_perch_dir(target);
  if (!dir) return outcome;

  const bool live = path_exists(ready_path(*dir)) && target_is_live(target);
  if (!live && !path_exists(*dir)) return outcome;

  const std::string_view trimmed = trim_unicode_whitespace(body);
  if (trimmed.empty()) {
    outcome.status = SendStatus::EmptyMessage;
    return outcome;
  }
  if (auto delivered = deliver(target, sender, trimmed); !delivered) {
    return std::unexpected(delivered.error().with_context("cannot store the message for " + lossy_utf8(target) + ": "));
  }
  outcome.status = live ? SendStatus::Sent : SendStatus::Queued;
  outcome.queued = !live;
  return outcome;
}

}  // namespace vesk
