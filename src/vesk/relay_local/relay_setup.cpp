#include "vesk/relay_local/relay_setup.hpp"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/text/text.hpp"
#include "common/relay/remote_address.hpp"
#include "common/types/json_dump.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using Json = nlohmann::ordered_json;

void make_absolute(std::optional<std::string>& file) {
  if (!file) return;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path_from_text(*file), ec);
  if (!ec) file = path_to_text_lossy(absolute.lexically_normal());
}

}  // namespace

std::expected<RelayPermissions, Error> relay_permissions_of(const std::optional<std::string>& machine) {
  auto name = machine ? std::expected<std::string, Error>(*machine) : this_machine_name();
  if (!name) return std::unexpected(name.error());
  if (!is_subject_token(*name)) {
    return std::unexpected(
        Error::usage("the machine name '" + lossy_utf8(*name) + "' cannot be used on the relay; give one with --machine"));
  }
  return relay_permissions(*name);
}

std::expected<RelaySetupOutcome, Error> relay_setup(RelaySettings settings) {
  if (auto checked = check_relay_settings(settings); !checked) return std::unexpected(checked.error());
  const std::string machine = relay_machine(settings);
  if (!is_subject_token(machine)) {
    return std::unexpected(Error::usage("this machine's name '" + lossy_utf8(machine) +
                                        "' cannot be used on the relay; give one with --machine"));
  }
  make_absolute(settings.creds_file);
  make_absolute(settings.password_file);
  make_absolute(settings.tls_ca);
  if (auto saved = save_relay_settings(settings); !saved) return std::unexpected(saved.error());

  RelaySetupOutcome outcome{.url = settings.url,
                            .machine = machine,
                            .auth = settings.creds_file ? "creds" : settings.user ? "password" : "none",
                            .tls = relay_uses_tls(settings),
                            .warning = std::nullopt};
  if (!relay_is_loopback_only(settings) && !outcome.tls) {
    if (outcome.auth == "none") {
      outcome.warning = "the server is reached over the network without credentials or TLS: anyone who can reach it "
                        "can read and send messages";
    } else if (outcome.auth == "password") {
      outcome.warning = "the password goes over the network without TLS: anyone on the way can read it, and with it "
                        "read and send messages";
    }
  }
  return outcome;
}

std::expected<std::string, Error> to_json(const RelaySetupOutcome& o) {
  try {
    return compact_json(Json{{"url", o.url}, {"machine", o.machine}, {"auth", o.auth}, {"tls", o.tls},
                             {"warning", o.warning ? Json(*o.warning) : Json(nullptr)}});
  } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

}  // namespace vesk
