#include "common/relay/presence.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/relay/outbox.hpp"
#include "common/sqlite/sqlite.hpp"
#include "common/types/strict_json.hpp"
#include "common/veskery/names.hpp"
#include "platform/private_files.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kMirrorSchema =
    "CREATE TABLE IF NOT EXISTS machines ("
    "machine TEXT PRIMARY KEY, "
    "heartbeat INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS perches ("
    "machine TEXT NOT NULL, "
    "id TEXT NOT NULL, "
    "state TEXT NOT NULL, "
    "online INTEGER NOT NULL, "
    "is_live INTEGER NOT NULL, "
    "pending INTEGER NOT NULL)";
constexpr std::string_view kForgetPerches = "DELETE FROM perches WHERE machine = ?1";
constexpr std::string_view kForgetMachine = "DELETE FROM machines WHERE machine = ?1";
constexpr std::string_view kPutMachine =
    "INSERT INTO machines (machine, heartbeat) VALUES (?1, ?2) "
    "ON CONFLICT (machine) DO UPDATE SET heartbeat = excluded.heartbeat";
constexpr std::string_view kPutPerch =
    "INSERT INTO perches (machine, id, state, online, is_live, pending) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kMachines = "SELECT machine, heartbeat FROM machines ORDER BY machine";
constexpr std::string_view kPerches =
    "SELECT id, state, online, is_live, pending FROM perches WHERE machine = ?1 ORDER BY id";
constexpr std::string_view kHeartbeat = "SELECT heartbeat FROM machines WHERE machine = ?1";
constexpr std::string_view kHasPerch = "SELECT 1 FROM perches WHERE machine = ?1 AND id = ?2";

fs::path mirror_file() { return relay_directory() / names::kPresence; }

}  // namespace

std::expected<sqlite::Connection, Error> open_presence_mirror() {
  if (auto made = create_private_directories(relay_directory()); !made) {
    return std::unexpected(made.error().with_context("cannot create " + path_to_text_lossy(relay_directory()) + ": "));
  }
  return sqlite::open_shared(mirror_file(), kMirrorSchema, {});
}

std::expected<std::optional<sqlite::Connection>, Error> open_existing_mirror() {
  std::error_code ec;
  if (!fs::exists(mirror_file(), ec)) return std::optional<sqlite::Connection>();
  auto db = sqlite::Connection::open_existing(mirror_file());
  if (!db) return std::unexpected(db.error());
  return std::optional<sqlite::Connection>(std::move(*db));
}

namespace {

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

// Runs `work` in one write transaction.
template <class Work>
std::expected<void, Error> in_transaction(sqlite::Connection& db, Work work) {
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  auto done = work();
  if (done) done = db.exec("COMMIT");
  if (!done) (void)db.exec("ROLLBACK");
  return done;
}

std::expected<void, Error> run_with(sqlite::Connection& db, std::string_view sql, std::string_view machine) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, machine); !bound) return std::unexpected(bound.error());
  return statement->run();
}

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
  Json perches = Json::array();
  for (const PerchInfo& p : presence.perches) {
    perches.push_back(Json{{"id", p.id},
                           {"state", p.state},
                           {"online", p.online ? 1 : 0},
                           {"is_live", p.is_live ? 1 : 0},
                           {"pending", p.pending}});
  }
  return Json{{"machine", presence.machine}, {"perches", std::move(perches)}}.dump(-1, ' ', false,
                                                                                 Json::error_handler_t::replace);
}

std::expected<MachinePresence, Error> parse_presence(std::string_view bytes) {
  MachinePresence presence;
  if (auto read = strict_json::read_record(bytes, presence_shape(presence)); !read) {
    return std::unexpected(Error("not a presence record: " + read.error().message, ErrorKind::InvalidData));
  }
  if (!is_subject_token(presence.machine)) {
    return std::unexpected(Error("the presence record's machine is not a machine name", ErrorKind::InvalidData));
  }
  for (const PerchInfo& p : presence.perches) {
    if (!can_name_perch_dir(p.id) || !is_subject_token(p.id) || !is_valid_utf8(p.state)) {
      return std::unexpected(Error("the presence record names a perch that cannot be one", ErrorKind::InvalidData));
    }
  }
  return presence;
}

std::expected<void, Error> mirror_presence(const MachinePresence& presence) {
  auto db = open_presence_mirror();
  if (!db) return std::unexpected(db.error());
  return in_transaction(*db, [&]() -> std::expected<void, Error> {
    if (auto forgot = run_with(*db, kForgetPerches, presence.machine); !forgot) return forgot;
    auto machine = db->prepare(kPutMachine);
    if (!machine) return std::unexpected(machine.error());
    for (auto bound : {machine->bind(1, presence.machine), machine->bind(2, presence.heartbeat)}) {
      if (!bound) return std::unexpected(bound.error());
    }
    if (auto put = machine->run(); !put) return put;
    auto perch = db->prepare(kPutPerch);
    if (!perch) return std::unexpected(perch.error());
    for (const PerchInfo& p : presence.perches) {
      perch->reset();
      for (auto bound : {perch->bind(1, presence.machine), perch->bind(2, p.id), perch->bind(3, p.state),
                         perch->bind(4, std::int64_t{p.online}), perch->bind(5, std::int64_t{p.is_live}),
                         perch->bind(6, static_cast<std::int64_t>(std::min<std::uint64_t>(p.pending, INT64_MAX)))}) {
        if (!bound) return std::unexpected(bound.error());
      }
      if (auto put = perch->run(); !put) return put;
    }
    return {};
  });
}

std::expected<void, Error> forget_presence(std::string_view machine) {
  auto db = open_presence_mirror();
  if (!db) return std::unexpected(db.error());
  return in_transaction(*db, [&]() -> std::expected<void, Error> {
    if (auto forgot = run_with(*db, kForgetPerches, machine); !forgot) return forgot;
    return run_with(*db, kForgetMachine, machine);
  });
}

std::expected<std::vector<MachinePresence>, Error> mirrored_presence() {
  auto db = open_existing_mirror();
  if (!db) return std::unexpected(db.error());
  std::vector<MachinePresence> machines;
  if (!*db) return machines;
  auto query = (*db)->prepare(kMachines);
  if (!query) return std::unexpected(query.error());
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    machines.push_back(MachinePresence{.machine = query->column_text(0).value_or(""),
                                       .perches = {},
                                       .heartbeat = query->column_integer(1).value_or(0)});
  }
  auto perches = (*db)->prepare(kPerches);
  if (!perches) return std::unexpected(perches.error());
  for (MachinePresence& m : machines) {
    perches->reset();
    if (auto bound = perches->bind(1, m.machine); !bound) return std::unexpected(bound.error());
    for (;;) {
      auto row = perches->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      m.perches.push_back(PerchInfo{.id = perches->column_text(0).value_or(""),
                                    .pending = static_cast<std::uint64_t>(perches->column_integer(4).value_or(0)),
                                    .state = perches->column_text(1).value_or(""),
                                    .online = perches->column_integer(2).value_or(0) != 0,
                                    .is_live = perches->column_integer(3).value_or(0) != 0});
    }
  }
  return machines;
}

bool is_stale(const MachinePresence& presence, std::int64_t now_seconds) {
  return now_seconds - presence.heartbeat > kPresenceStaleAfter.count();
}

RemotePerch remote_perch(const RemoteAddress& address) {
  auto db = open_existing_mirror();
  if (!db || !*db) return RemotePerch::Unknown;
  return remote_perch(**db, address);
}

RemotePerch remote_perch(sqlite::Connection& mirror, const RemoteAddress& address) {
  auto heartbeat = mirror.prepare(kHeartbeat);
  if (!heartbeat || !heartbeat->bind(1, address.machine)) return RemotePerch::Unknown;
  auto found = heartbeat->step();
  if (!found || !*found) return RemotePerch::Unknown;
  const auto now = now_unix_seconds();
  const MachinePresence machine{.machine = address.machine, .perches = {},
                                .heartbeat = heartbeat->column_integer(0).value_or(0)};
  if (!now || is_stale(machine, *now)) return RemotePerch::Unknown;
  auto perch = mirror.prepare(kHasPerch);
  if (!perch || !perch->bind(1, address.machine) || !perch->bind(2, address.id)) return RemotePerch::Unknown;
  auto has = perch->step();
  if (!has) return RemotePerch::Unknown;
  return *has ? RemotePerch::Present : RemotePerch::Absent;
}

}  // namespace vesk
