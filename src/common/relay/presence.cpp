#include "common/relay/presence.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/relay/outbox.hpp"
#include "common/types/strict_json.hpp"
#include "common/veskery/names.hpp"
#include "platform/private_files.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// The digits of the "=XX" escapes of keys and file names.
constexpr std::string_view kHex = "0123456789ABCDEF";

void append_escaped(std::string& out, unsigned char byte) {
  out += '=';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// The file of `machine`: its bucket key, with each capital letter as "=XX"
// as well (the key's own escapes never name a letter), so that names that
// differ only in case stay apart where file names do not; after "m-", so
// that no machine's file takes a name a system keeps for itself.
fs::path machine_file(std::string_view machine) {
  std::string name = "m-";
  for (const char c : presence_key(machine)) {
    if (c >= 'A' && c <= 'Z') {
      append_escaped(name, static_cast<unsigned char>(c));
    } else {
      name += c;
    }
  }
  return presence_mirror_directory() / (name + ".json");
}

// A heartbeat (seconds since the epoch) as a file time and back, through
// the two clocks' present.
fs::file_time_type to_file_time(std::int64_t seconds) {
  const auto age = std::chrono::system_clock::now() - std::chrono::sys_seconds(std::chrono::seconds(seconds));
  return fs::file_time_type::clock::now() - std::chrono::duration_cast<fs::file_time_type::duration>(age);
}
std::int64_t from_file_time(fs::file_time_type time) {
  const auto age = fs::file_time_type::clock::now() - time;
  const auto now = std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(age);
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// The machine in `file`, with its file's time as its heartbeat; nullopt
// when there is no such file.
std::expected<std::optional<MachinePresence>, Error> read_machine_file(const fs::path& file,
                                                                       std::string_view holding = {}) {
  const std::optional<std::string> text = read_utf8_file(file);
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(file, ec);
  if (!text || ec) {
    std::error_code missing;
    if (!fs::exists(file, missing) && !missing) return std::optional<MachinePresence>{};
    return std::unexpected(Error("cannot read " + path_to_text_lossy(file), ErrorKind::Io));
  }
  if (!holding.empty() && text->find(holding) == std::string::npos) return std::optional<MachinePresence>{};
  auto presence = parse_presence(*text);
  if (!presence) return std::unexpected(presence.error().with_context(path_to_text_lossy(file) + ": "));
  if (machine_file(presence->machine).filename() != file.filename()) {
    return std::unexpected(Error(path_to_text_lossy(file) + " holds another machine", ErrorKind::InvalidData));
  }
  presence->heartbeat = from_file_time(written);
  std::ranges::sort(presence->perches, {}, &PerchInfo::id);
  return std::optional(std::move(*presence));
}

strict_json::Shape perch_shape(PerchInfo& p) {
  return strict_json::Shape{
      .members = {strict_json::text("id", p.id), strict_json::text("state", p.state),
                  strict_json::flag("online", p.online), strict_json::flag("is_live", p.is_live),
                  strict_json::Member{.name = "pending",
                                      .range = {0, INT64_MAX},
                                      .integer = [&p](std::int64_t v) { p.pending = static_cast<std::uint64_t>(v); }}}};
}

strict_json::Shape lease_shape(MachineLease& lease) {
  return strict_json::Shape{
      .members = {strict_json::text("first_commit", lease.first_commit), strict_json::text("repo", lease.repo),
                  strict_json::text("holder", lease.holder), strict_json::text_list("paths", lease.paths),
                  strict_json::flag("exclusive", lease.exclusive), strict_json::text("reason", lease.reason),
                  strict_json::seconds("taken_at", lease.taken_at), strict_json::seconds("expires_at", lease.expires_at)}};
}

strict_json::Shape presence_shape(MachinePresence& m) {
  return strict_json::Shape{
      .members = {strict_json::text("machine", m.machine), strict_json::list_of("perches", m.perches, perch_shape),
                  strict_json::list_of("leases", m.leases, lease_shape)}};
}

// What every value must be, in the bucket and in the mirror.
std::expected<void, Error> check_presence(const MachinePresence& presence) {
  if (!is_subject_token(presence.machine)) {
    return std::unexpected(Error("the presence record's machine is not a machine name", ErrorKind::InvalidData));
  }
  for (const PerchInfo& p : presence.perches) {
    if (!can_name_relayed_perch(p.id) || !is_valid_utf8(p.state)) {
      return std::unexpected(Error("the presence record names a perch that cannot be one", ErrorKind::InvalidData));
    }
  }
  for (const MachineLease& lease : presence.leases) {
    if (auto checked = check_machine_lease(lease); !checked) return checked;
  }
  return {};
}

}  // namespace

std::string presence_key(std::string_view machine) {
  std::string key;
  for (const char c : machine) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 && byte < 0x80) {
      key += c;
    } else if (c == '-' || c == '_') {
      key += c;
    } else {
      append_escaped(key, byte);
    }
  }
  return key;
}

std::optional<std::string> presence_machine(std::string_view key) {
  std::string machine;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != '=') {
      machine += key[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= key.size()) return std::nullopt;
    for (const char c : key.substr(i + 1, 2)) {
      const auto digit = kHex.find(c);
      if (digit == std::string_view::npos) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    machine += static_cast<char>(value);
    i += 2;
  }
  if (presence_key(machine) != key) return std::nullopt;
  return machine;
}

std::size_t keep_leases_within(MachinePresence& presence, std::size_t limit) {
  if (to_json(presence).size() <= limit) return 0;
  std::ranges::stable_sort(presence.leases, {}, &MachineLease::taken_at);
  std::vector<MachineLease> leases = std::move(presence.leases);
  // The value grows with each lease kept: the most that fit, by halving.
  const auto fits = [&](std::size_t count) {
    presence.leases.assign(leases.begin(), leases.begin() + static_cast<std::ptrdiff_t>(count));
    return to_json(presence).size() <= limit;
  };
  std::size_t low = 0, high = leases.size();
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    if (fits(middle)) low = middle;
    else high = middle - 1;
  }
  fits(low);
  return leases.size() - low;
}

std::expected<MachinePresence, Error> parse_presence(std::string_view bytes) {
  MachinePresence presence;
  if (auto read = strict_json::read_record(bytes, presence_shape(presence)); !read) {
    return std::unexpected(Error("not a presence record: " + read.error().message, ErrorKind::InvalidData));
  }
  if (auto checked = check_presence(presence); !checked) return std::unexpected(checked.error());
  return presence;
}

fs::path presence_mirror_directory() { return relay_directory() / names::kPresence; }

std::expected<std::vector<MachinePresence>, Error> mirrored_presence(std::string_view holding) {
  const fs::path dir = presence_mirror_directory();
  std::vector<MachinePresence> machines;
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec) {
    std::error_code missing;
    if (!fs::exists(dir, missing) && !missing) return machines;
    return std::unexpected(Error("cannot read " + path_to_text_lossy(dir) + ": " + ec.message(), ErrorKind::Io));
  }
  for (const fs::directory_entry& entry : entries) {
    if (entry.path().extension() != ".json") continue;  // a file being written
    auto machine = read_machine_file(entry.path(), holding);
    if (!machine) return std::unexpected(machine.error());
    if (*machine) machines.push_back(std::move(**machine));  // unless removed meanwhile, or not holding it
  }
  std::ranges::sort(machines, {}, &MachinePresence::machine);
  return machines;
}

std::expected<std::optional<MachinePresence>, Error> mirrored_machine(std::string_view machine) {
  if (!is_subject_token(machine)) return std::optional<MachinePresence>{};
  return read_machine_file(machine_file(machine));
}

std::optional<std::string> mirrored_value(std::string_view machine) { return read_utf8_file(machine_file(machine)); }

std::expected<void, Error> write_mirrored_machine(std::string_view machine, std::string_view value,
                                                  std::int64_t heartbeat) {
  if (auto made = create_private_directories(presence_mirror_directory()); !made) {
    return std::unexpected(
        made.error().with_context("cannot create " + path_to_text_lossy(presence_mirror_directory()) + ": "));
  }
  if (auto written = replace_file(machine_file(machine), value); !written) return written;
  return touch_mirrored_machine(machine, heartbeat);
}

std::expected<void, Error> touch_mirrored_machine(std::string_view machine, std::int64_t heartbeat) {
  const fs::path file = machine_file(machine);
  std::error_code ec;
  fs::last_write_time(file, to_file_time(heartbeat), ec);
  if (ec) return std::unexpected(Error("cannot set the time of " + path_to_text_lossy(file) + ": " + ec.message(), ErrorKind::Io));
  return {};
}

std::expected<void, Error> remove_mirrored_machine(std::string_view machine) {
  const fs::path file = machine_file(machine);
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) return std::unexpected(Error("cannot remove " + path_to_text_lossy(file) + ": " + ec.message(), ErrorKind::Io));
  return {};
}

std::expected<void, Error> write_presence_mirror(const std::vector<MachinePresence>& machines) {
  auto before = mirrored_presence();
  if (!before) return std::unexpected(before.error());
  for (const MachinePresence& old : *before) {
    if (auto removed = remove_mirrored_machine(old.machine); !removed) return removed;
  }
  for (const MachinePresence& m : machines) {
    if (auto checked = check_presence(m); !checked) return std::unexpected(checked.error());
    if (auto written = write_mirrored_machine(m.machine, to_json(m), m.heartbeat); !written) return written;
  }
  return {};
}

bool is_stale(const MachinePresence& presence, std::int64_t now_seconds) {
  return now_seconds - presence.heartbeat > kPresenceStaleAfter.count();
}

RemotePerch remote_perch(const RemoteAddress& address) {
  auto machine = mirrored_machine(address.machine);
  if (!machine || !*machine) return RemotePerch::Unknown;
  const auto now = now_unix_seconds();
  if (!now || is_stale(**machine, *now)) return RemotePerch::Unknown;
  const bool listed = std::ranges::find((*machine)->perches, address.id, &PerchInfo::id) != (*machine)->perches.end();
  return listed ? RemotePerch::Present : RemotePerch::Absent;
}

}  // namespace vesk
