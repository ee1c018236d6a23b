#pragma once
// `vesk relay setup`: checks a relay configuration and stores it in the
// home's settings.json.

#include <expected>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "common/relay/relay_permissions.hpp"
#include "common/relay/relay_settings.hpp"

namespace vesk {

struct RelaySetupOutcome {
  std::string url;
  std::string machine;
  std::string auth;                    // "creds", "password" or "none"
  bool tls = false;
  std::optional<std::string> warning;  // said, and stored anyway
};

// Stores `settings` after check_relay_settings, with every file path made
// absolute (the relay may run from anywhere). A machine name is required
// when the default one cannot be used on the relay. The warning: a server
// beyond this machine reached without TLS, and without credentials or with
// a password that then travels in the clear.
std::expected<RelaySetupOutcome, Error> relay_setup(RelaySettings settings);

std::expected<std::string, Error> to_json(const RelaySetupOutcome& outcome);

// The permissions `vesk relay setup --print-permissions` prints: of
// `machine` when given, else of the machine named in the home's relay
// configuration, else of this machine's own name. Reads the settings only
// when no machine is given, and creates nothing. Errors: a name that cannot
// be used on the relay (usage), a settings file that cannot be read.
std::expected<RelayPermissions, Error> relay_permissions_of(const std::optional<std::string>& machine);

}  // namespace vesk
