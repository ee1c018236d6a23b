#include "common/relay/presence.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <nlohmann/json.hpp>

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

using Json = nlohmann::ordered_json;

fs::path mirror_file() { return relay_directory() / names::kPresence; }

strict_json::Member flag(std::string_view name, bool& out) {
  return strict_json::Member{.name = name, .range = {0, 1}, .integer = [&out](std::int64_t v) { out = v != 0; }};
}

strict_json::Shape perch_shape(PerchInfo& p) {
  return strict_json::Shape{
      .members = {strict_json::text("id", p.id), strict_json::text("state", p.state), flag("online", p.online),
                  flag("is_live", p.is_live),
                  strict_json::Member{.name = "pending",
                                      .range = {0, INT64_MAX},
                                      .integer = [&p](std::int64_t v) { p.pending = static_cast<std::uint64_t>(v); }}}};
}

strict_json::Shape presence_shape(MachinePresence& m) {
  return strict_json::Shape{
      .members = {strict_json::text("machine", m.machine), strict_json::list_of("perches", m.perches, perch_shape)}};
}

// A machine in the mirror: its value's members and its heartbeat.
strict_json::Shape mirrored_shape(MachinePresence& m) {
  strict_json::Shape shape = presence_shape(m);
  shape.members.push_back(strict_json::Member{
      .name = "heartbeat", .range = {0, INT64_MAX}, .integer = [&m](std::int64_t v) { m.heartbeat = v; }});
  return shape;
}

struct Mirror {
  std::vector<MachinePresence> machines;
};

strict_json::Shape mirror_shape(Mirror& mirror) {
  return strict_json::Shape{.members = {strict_json::list_of("machines", mirror.machines, mirrored_shape)}};
}

// What every value must be, in the bucket and in the mirror.
std::expected<void, Error> check_presence(const MachinePresence& presence) {
  if (!is_subject_token(presence.machine)) {
    return std::unexpected(Error("the presence record's machine is not a machine name", ErrorKind::InvalidData));
  }
  for (const PerchInfo& p : presence.perches) {
    if (!can_name_perch_dir(p.id) || !is_subject_token(p.id) || !is_valid_utf8(p.state)) {
      return std::unexpected(Error("the presence record names a perch that cannot be one", ErrorKind::InvalidData));
    }
  }
  return {};
}

Json perches_json(const std::vector<PerchInfo>& perches) {
  Json list = Json::array();
  for (const PerchInfo& p : perches) {
    list.push_back(Json{{"id", p.id},
                        {"state", p.state},
                        {"online", p.online ? 1 : 0},
                        {"is_live", p.is_live ? 1 : 0},
                        {"pending", p.pending}});
  }
  return list;
}

std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string presence_key(std::string_view machine) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string key;
  for (const char c : machine) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 && byte < 0x80) {
      key += c;
    } else if (c == '-' || c == '_') {
      key += c;
    } else {
      key += '=';
      key += kHex[byte >> 4];
      key += kHex[byte & 0xF];
    }
  }
  return key;
}

std::string to_json(const MachinePresence& presence) {
  return dump(Json{{"machine", presence.machine}, {"perches", perches_json(presence.perches)}});
}

std::expected<MachinePresence, Error> parse_presence(std::string_view bytes) {
  MachinePresence presence;
  if (auto read = strict_json::read_record(bytes, presence_shape(presence)); !read) {
    return std::unexpected(Error("not a presence record: " + read.error().message, ErrorKind::InvalidData));
  }
  if (auto checked = check_presence(presence); !checked) return std::unexpected(checked.error());
  return presence;
}

std::expected<std::vector<MachinePresence>, Error> mirrored_presence() {
  const fs::path file = mirror_file();
  const std::optional<std::string> text = read_utf8_file(file);
  if (!text) {
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return std::vector<MachinePresence>{};
    return std::unexpected(Error("cannot read " + path_to_text_lossy(file), ErrorKind::Io));
  }
  Mirror mirror;
  if (auto read = strict_json::read_record(*text, mirror_shape(mirror)); !read) {
    return std::unexpected(Error(path_to_text_lossy(file) + " is not a presence mirror: " + read.error().message,
                                 ErrorKind::InvalidData));
  }
  for (const MachinePresence& m : mirror.machines) {
    if (auto checked = check_presence(m); !checked) {
      return std::unexpected(checked.error().with_context(path_to_text_lossy(file) + ": "));
    }
  }
  return std::move(mirror.machines);
}

std::expected<void, Error> write_presence_mirror(std::vector<MachinePresence> machines) {
  std::ranges::sort(machines, {}, &MachinePresence::machine);
  Json list = Json::array();
  for (MachinePresence& m : machines) {
    std::ranges::sort(m.perches, {}, &PerchInfo::id);
    list.push_back(Json{{"machine", m.machine}, {"heartbeat", m.heartbeat}, {"perches", perches_json(m.perches)}});
  }
  if (auto made = create_private_directories(relay_directory()); !made) {
    return std::unexpected(made.error().with_context("cannot create " + path_to_text_lossy(relay_directory()) + ": "));
  }
  return replace_file(mirror_file(), dump(Json{{"machines", std::move(list)}}));
}

bool is_stale(const MachinePresence& presence, std::int64_t now_seconds) {
  return now_seconds - presence.heartbeat > kPresenceStaleAfter.count();
}

RemotePerch remote_perch(const RemoteAddress& address) {
  auto machines = mirrored_presence();
  if (!machines) return RemotePerch::Unknown;
  const auto machine = std::ranges::find(*machines, address.machine, &MachinePresence::machine);
  if (machine == machines->end()) return RemotePerch::Unknown;
  const auto now = now_unix_seconds();
  if (!now || is_stale(*machine, *now)) return RemotePerch::Unknown;
  const bool listed = std::ranges::find(machine->perches, address.id, &PerchInfo::id) != machine->perches.end();
  return listed ? RemotePerch::Present : RemotePerch::Absent;
}

}  // namespace vesk
