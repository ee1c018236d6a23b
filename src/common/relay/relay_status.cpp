#include "common/relay/relay_status.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/text/text.hpp"
#include "common/relay/outbox.hpp"
#include "common/types/json_dump.hpp"
#include "common/types/strict_json.hpp"
#include "common/veskery/names.hpp"
#include "platform/private_files.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using Json = nlohmann::ordered_json;
using strict_json::Presence;

constexpr strict_json::IntRange kSeconds{0, std::numeric_limits<std::int64_t>::max()};

fs::path status_file() { return relay_directory() / names::kRelayStatus; }

std::optional<RelayState> state_from_text(std::string_view text) {
  for (const RelayState s : {RelayState::Connecting, RelayState::Connected, RelayState::CannotConnect,
                             RelayState::CredentialsRefused, RelayState::Stopped}) {
    if (to_text(s) == text) return s;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_text(RelayState state) {
  switch (state) {
    case RelayState::Connecting: return "connecting";
    case RelayState::Connected: return "connected";
    case RelayState::CannotConnect: return "cannot_connect";
    case RelayState::CredentialsRefused: return "credentials_refused";
    case RelayState::Stopped: return "stopped";
  }
  return "connecting";
}

std::expected<std::string, Error> to_json(const RelayStatus& s) {
  try {
    return compact_json(Json{{"pid", s.pid},
                {"started_at", s.started_at},
                {"state", to_text(s.state)},
                {"since", s.since},
                {"last_error", s.last_error ? Json(*s.last_error) : Json(nullptr)},
                {"last_error_at", s.last_error_at ? Json(*s.last_error_at) : Json(nullptr)}});
  } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

std::expected<void, Error> write_relay_status(const RelayStatus& status) {
  auto json = to_json(status);
  if (!json) return std::unexpected(json.error());
  if (auto made = create_private_directories(relay_directory()); !made) return made;
  return replace_file(status_file(), *json + "\n");
}

std::expected<std::optional<RelayStatus>, Error> read_relay_status() {
  std::error_code ec;
  if (!fs::exists(status_file(), ec)) return std::nullopt;
  const std::optional<std::string> text = read_utf8_file(status_file());
  if (!text) return std::unexpected(Error("cannot read " + path_to_text_lossy(status_file()), ErrorKind::Io));
  RelayStatus s;
  std::int64_t error_at = 0;
  bool has_error_at = false;
  const strict_json::Shape shape{
      .members = {strict_json::u32("pid", s.pid), strict_json::seconds("started_at", s.started_at),
                  strict_json::one_of("state", s.state, state_from_text), strict_json::seconds("since", s.since),
                  strict_json::text("last_error", s.last_error),
                  strict_json::Member{.name = "last_error_at",
                                      .presence = Presence::Nullable,
                                      .range = kSeconds,
                                      .integer = [&](std::int64_t v) {
                                        error_at = v;
                                        has_error_at = true;
                                      }}}};
  if (auto read = strict_json::read_record(*text, shape); !read) {
    return std::unexpected(read.error().with_context(path_to_text_lossy(status_file()) + ": "));
  }
  if (has_error_at) s.last_error_at = error_at;
  return s;
}

}  // namespace vesk
