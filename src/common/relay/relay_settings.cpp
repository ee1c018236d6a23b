#include "common/relay/relay_settings.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/text/text.hpp"
#include "common/git/machine_name.hpp"
#include "common/protocol/tcp_client.hpp"
#include "common/relay/remote_address.hpp"
#include "common/types/strict_json.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/names.hpp"
#include "platform/private_files.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using Json = nlohmann::ordered_json;
using strict_json::Presence;
using strict_json::Shape;

constexpr std::string_view kMember = "relay";

struct Loaded {
  bool present = false;
  RelaySettings settings;
};

Shape relay_shape(RelaySettings& s) {
  return Shape{.members = {strict_json::text("url", s.url),
                           strict_json::text("creds_file", s.creds_file),
                           strict_json::text("user", s.user),
                           strict_json::text("password_file", s.password_file),
                           strict_json::text("tls_ca", s.tls_ca),
                           strict_json::text("machine", s.machine),
                           strict_json::u32("replicas", s.replicas)}};
}

Shape settings_file_shape(Loaded& loaded) {
  return Shape{.members = {strict_json::Member{
      .name = kMember,
      .presence = Presence::Optional,
      .record = [&loaded] {
        loaded.present = true;
        return relay_shape(loaded.settings);
      }}}};
}

// The host of one URL: after the scheme, before the port; brackets kept off.
std::string_view url_host(std::string_view url) { return relay_server(url).host; }

// Decided on the address: a literal IPv4 address in 127.0.0.0/8, the IPv6
// loopback (or an IPv4-mapped loopback), or the name "localhost", which is
// reserved for it. Any other name, however it reads ("127.example.com"),
// may lead anywhere.
bool is_loopback_host(std::string_view host) {
  const std::string lowered = ascii_lowercase(host);
  if (lowered == "localhost" || lowered == "localhost.") return true;
  const bool v6 = host.find(':') != std::string_view::npos;
  const std::optional<SocketAddress> address =
      parse_socket_address(v6 ? "[" + std::string(host) + "]:0" : std::string(host) + ":0");
  if (!address) return false;
  if (!address->is_v6) return address->ip[0] == 127;
  constexpr std::array<std::uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return address->ip == kLoopback || (std::equal(kMapped.begin(), kMapped.end(), address->ip.begin()) && address->ip[12] == 127);
}

// The user and password part of a URL ("user:pass@"), empty when none.
std::string_view url_credentials(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::string_view authority = url.substr(start, url.find('/', start) - start);
  const std::size_t at = authority.rfind('@');
  return at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
}

std::expected<void, Error> check_file(std::string_view what, const std::optional<std::string>& file) {
  if (!file) return {};
  std::error_code ec;
  if (!fs::is_regular_file(path_from_text(*file), ec)) {
    return std::unexpected(Error("the " + std::string(what) + " " + lossy_utf8(*file) + " is not a file",
                                 ErrorKind::NotFound));
  }
  return {};
}

Json to_json(const RelaySettings& s) {
  Json member{{"url", s.url}};
  const auto put = [&member](std::string_view name, const std::optional<std::string>& value) {
    if (value) member[std::string(name)] = *value;
  };
  put("creds_file", s.creds_file);
  put("user", s.user);
  put("password_file", s.password_file);
  put("tls_ca", s.tls_ca);
  put("machine", s.machine);
  if (s.replicas) member["replicas"] = *s.replicas;
  return member;
}

}  // namespace

std::expected<std::optional<RelaySettings>, Error> load_relay_settings() {
  const std::optional<std::string> text = read_utf8_file(settings_file());
  if (!text) return std::nullopt;
  Loaded loaded;
  if (auto read = strict_json::read_record(*text, settings_file_shape(loaded)); !read) {
    return std::unexpected(read.error().with_context("the relay settings in " + path_to_text_lossy(settings_file()) + ": "));
  }
  if (!loaded.present) return std::nullopt;
  return loaded.settings;
}

bool settings_may_name_relay() {
  const std::optional<std::string> text = read_utf8_file(settings_file());
  return text && text->find("\"" + std::string(kMember) + "\"") != std::string::npos;
}

std::expected<void, Error> save_relay_settings(const RelaySettings& settings) {
  const fs::path path = home_root() / names::kSettings;
  Json file = Json::object();
  std::error_code ec;
  if (fs::exists(path, ec)) {
    const std::optional<std::string> text = read_utf8_file(path);
    if (!text) return std::unexpected(Error("cannot read " + path_to_text_lossy(path), ErrorKind::Io));
    try {
      file = Json::parse(*text);
    } catch (const std::exception&) {
      return std::unexpected(Error(path_to_text_lossy(path) + " is not JSON; it was left as it is", ErrorKind::InvalidData));
    }
    if (!file.is_object()) {
      return std::unexpected(Error(path_to_text_lossy(path) + " is not a JSON object; it was left as it is",
                                   ErrorKind::InvalidData));
    }
  }
  file[std::string(kMember)] = to_json(settings);
  std::string text;
  try {
    text = file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
  return replace_file(path, text);
}

RelayServer relay_server(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find('/'));
  std::string_view host = url, port;
  if (url.starts_with('[')) {
    const std::size_t close = url.find(']');
    host = url.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    if (close != std::string_view::npos && url.substr(close + 1).starts_with(':')) port = url.substr(close + 2);
  } else if (const std::size_t colon = url.rfind(':'); colon != std::string_view::npos) {
    host = url.substr(0, colon);
    port = url.substr(colon + 1);
  }
  return RelayServer{.host = host, .port = port.empty() ? std::string_view(kDefaultRelayPort) : port};
}

std::vector<std::string> relay_urls(std::string_view url) {
  std::vector<std::string> urls;
  while (!url.empty()) {
    const std::size_t comma = url.find(',');
    const std::string_view one = trim_unicode_whitespace(url.substr(0, comma));
    if (!one.empty()) urls.emplace_back(one);
    if (comma == std::string_view::npos) break;
    url.remove_prefix(comma + 1);
  }
  return urls;
}

std::string url_for_display(std::string_view url) {
  const std::string_view credentials = url_credentials(url);
  if (credentials.empty()) return lossy_utf8(url);
  const std::size_t at = static_cast<std::size_t>(credentials.data() - url.data());
  return lossy_utf8(url.substr(0, at)) + "***@" + lossy_utf8(url.substr(at + credentials.size()));
}

bool relay_uses_tls(const RelaySettings& settings) {
  if (settings.tls_ca) return true;
  const std::vector<std::string> urls = relay_urls(settings.url);
  return std::any_of(urls.begin(), urls.end(), [](const std::string& url) { return url.starts_with("tls://"); });
}

std::expected<void, Error> check_relay_settings(const RelaySettings& s) {
  const std::vector<std::string> urls = relay_urls(s.url);
  if (urls.empty()) return std::unexpected(Error::usage("no server URL given"));
  for (const std::string& url : urls) {
    const std::string_view view = url;
    // Never echoed with its password: the error goes to standard error.
    const std::string shown = "'" + url_for_display(view) + "'";
    if (!url_credentials(view).empty()) {
      return std::unexpected(Error::usage(shown + " holds credentials; give them with --creds or --user and --password-file"));
    }
    if (!view.starts_with("nats://") && !view.starts_with("tls://")) {
      return std::unexpected(Error::usage(shown + " is not a nats:// or tls:// URL"));
    }
    if (url_host(view).empty()) return std::unexpected(Error::usage(shown + " names no host"));
  }
  if (s.creds_file && (s.user || s.password_file)) {
    return std::unexpected(Error::usage("give either --creds or --user with --password-file, not both"));
  }
  if (s.user.has_value() != s.password_file.has_value()) {
    return std::unexpected(Error::usage("--user and --password-file go together"));
  }
  if (s.machine && !is_subject_token(*s.machine)) {
    return std::unexpected(Error::usage("'" + lossy_utf8(*s.machine) + "' cannot name a machine"));
  }
  if (s.replicas && (*s.replicas < 1 || *s.replicas > 5)) {
    return std::unexpected(Error::usage("replicas must be 1 to 5"));
  }
  for (auto checked : {check_file("credentials file", s.creds_file), check_file("password file", s.password_file),
                       check_file("CA file", s.tls_ca)}) {
    if (!checked) return checked;
  }
  return {};
}

bool relay_is_loopback_only(const RelaySettings& settings) {
  for (const std::string& url : relay_urls(settings.url)) {
    if (!is_loopback_host(url_host(url))) return false;
  }
  return true;
}

std::string relay_machine(const RelaySettings& settings) { return settings.machine.value_or(machine_name()); }

std::expected<std::string, Error> this_machine_name() {
  const auto settings = load_relay_settings();
  if (!settings) return std::unexpected(settings.error());
  return *settings ? relay_machine(**settings) : machine_name();
}

}  // namespace vesk
