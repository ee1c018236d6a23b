#include "common/outcomes/outcomes.hpp"

#include <algorithm>

#include "common/types/json_dump.hpp"

namespace vesk {
namespace {

using Json = nlohmann::ordered_json;

std::expected<std::string, Error> dump(const Json& value) { return compact_json(value); }

Json json_of(const PerchInfo& p) {
  return Json{{"id", p.id}, {"pending", p.pending}, {"state", p.state},
              {"online", p.online}, {"is_live", p.is_live}};
}

Json json_of(const InboxMessage& m) {
  Json json{{"id", m.id}, {"from", m.from}, {"body", m.body}, {"created_at", m.created_at}};
  if (m.body_bytes) {
    json["cut"] = true;
    json["body_bytes"] = *m.body_bytes;
  }
  return json;
}

Json json_of(const DoctorCheck& c) {
  return Json{{"name", c.name}, {"status", c.status}, {"detail", c.detail}};
}

Json json_of(const LeaseConflict& c) {
  Json json{{"path", c.path},           {"held_by", c.held_by}, {"held_path", c.held_path},
            {"exclusive", c.exclusive}, {"reason", c.reason},   {"expires_at", c.expires_at}};
  if (c.machine) json["machine"] = *c.machine;
  return json;
}

Json json_of(const LeaseEntry& e) {
  Json json{{"holder", e.holder},         {"paths", e.paths},           {"exclusive", e.exclusive},
            {"reason", e.reason},         {"taken_at", e.taken_at},     {"expires_at", e.expires_at},
            {"repo", e.repo},             {"in_repository", e.in_repository}};
  if (e.machine) json["machine"] = *e.machine;
  return json;
}

template <class T>
Json array_of(const std::vector<T>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(json_of(item));
  return array;
}

}  // namespace

std::string_view to_text(SendStatus status) {
  switch (status) {
    case SendStatus::Sent: return "sent";
    case SendStatus::Queued: return "queued";
    case SendStatus::NoPerch: return "no_perch";
    case SendStatus::EmptyMessage: return "empty_message";
    case SendStatus::Relayed: return "relayed";
  }
  return "no_perch";
}

std::string_view to_text(RingStatus status) {
  switch (status) {
    case RingStatus::SentAndReplied: return "sent_and_replied";
    case RingStatus::Queued: return "queued";
    case RingStatus::NoPerch: return "no_perch";
    case RingStatus::EmptyMessage: return "empty_message";
    case RingStatus::Relayed: return "relayed";
  }
  return "no_perch";
}

std::string_view to_text(StopMode mode) {
  return mode == StopMode::All ? "all" : "single";
}

std::string_view to_text(CheckStatus status) {
  switch (status) {
    case CheckStatus::Pass: return "pass";
    case CheckStatus::Warn: return "warn";
    case CheckStatus::Fail: return "fail";
  }
  return "fail";
}

std::expected<std::string, Error> to_json(const SendOutcome& o) {
  return dump(Json{{"target", o.target}, {"status", to_text(o.status)}, {"queued", o.queued}});
}

std::expected<std::string, Error> to_json(const RingOutcome& o) {
  Json reply = o.reply ? Json(*o.reply) : Json(nullptr);
  return dump(Json{{"target", o.target}, {"status", to_text(o.status)}, {"reply", reply}});
}

std::expected<std::string, Error> to_json(const WhoamiOutcome& o) {
  return dump(Json{{"vesk_id", o.vesk_id}, {"is_live", o.is_live}});
}

std::expected<std::string, Error> to_json(const PerchInfo& p) { return dump(json_of(p)); }

std::expected<std::string, Error> to_json(const ListOutcome& o) {
  return dump(Json{{"online", array_of(o.online)}, {"offline", array_of(o.offline)}});
}

std::expected<std::string, Error> to_json(const EverywhereListOutcome& o) {
  const auto entries = [](const std::vector<EverywherePerch>& perches) {
    Json array = Json::array();
    for (const EverywherePerch& p : perches) {
      Json entry = json_of(p.info);
      if (p.machine) {
        entry["machine"] = *p.machine;
        entry["stale"] = p.stale;
      }
      array.push_back(std::move(entry));
    }
    return array;
  };
  return dump(Json{{"online", entries(o.online)}, {"offline", entries(o.offline)}});
}

std::string to_json(const HostReady& ready) {
  return compact_json(Json{{"perch", ready.id}, {"address", ready.address}, {"pid", ready.pid}});
}

std::string to_json(const HostMessage& message) {
  return compact_json(
      Json{{"id", message.id}, {"from", message.from}, {"body", message.body}, {"created_at", message.created_at}});
}

std::expected<std::string, Error> to_json(const ClaimOutcome& o) {
  return dump(Json{{"perch", o.perch},
                   {"hosted", o.hosted},
                   {"address", o.address ? Json(*o.address) : Json(nullptr)},
                   {"hosted_by", o.hosted_by ? Json(*o.hosted_by) : Json(nullptr)}});
}

std::expected<std::string, Error> to_json(const StopOutcome& o) {
  return dump(Json{{"stopped", o.stopped}, {"mode", to_text(o.mode)}});
}

std::expected<std::string, Error> to_json(const InboxMessage& m) { return dump(json_of(m)); }

namespace {

// Appends `text` as a JSON string, the bytes dump() gives it. Printable
// ASCII without quotes or backslashes stands as it is; anything else is
// left to the library.
std::expected<void, Error> append_json_string(std::string& out, std::string_view text) {
  const bool plain = std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
  if (plain) {
    out.append(1, '"').append(text).append(1, '"');
    return {};
  }
  auto dumped = dump(Json(std::string(text)));
  if (!dumped) return std::unexpected(dumped.error());
  out += *dumped;
  return {};
}

}  // namespace

// The log writes thousands of these at a time: each field is put in its
// place, the same bytes as dumping the whole object, at a fraction of the
// cost of building that object first.
std::expected<std::string, Error> to_json(const LogMessage& m) {
  std::string out = R"({"perch":)";
  out.reserve(m.perch.size() + m.from.size() + m.body.size() + 96);
  if (auto perch = append_json_string(out, m.perch); !perch) return std::unexpected(perch.error());
  out.append(R"(,"id":)").append(std::to_string(m.id)).append(R"(,"from":)");
  if (auto from = append_json_string(out, m.from); !from) return std::unexpected(from.error());
  out.append(R"(,"body":)");
  if (auto body = append_json_string(out, m.body); !body) return std::unexpected(body.error());
  out.append(R"(,"created_at":)").append(std::to_string(m.created_at));
  out.append(m.delivered ? R"(,"delivered":true)" : R"(,"delivered":false)");
  if (m.receipt) {
    out.append(R"(,"state":"refused","receipt":)");
    if (auto receipt = append_json_string(out, *m.receipt); !receipt) return std::unexpected(receipt.error());
  }
  out.push_back('}');
  return out;
}

std::expected<std::string, Error> to_json(const InboxOutcome& o) {
  return dump(Json{{"perch", o.perch}, {"messages", array_of(o.messages)}, {"waiting", o.waiting}});
}

std::expected<std::string, Error> to_json(const DoctorCheck& c) { return dump(json_of(c)); }

std::expected<std::string, Error> to_json(const DoctorOutcome& o) {
  return dump(Json{{"checks", array_of(o.checks)},
                   {"pass_count", o.pass_count},
                   {"warn_count", o.warn_count},
                   {"fail_count", o.fail_count}});
}

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::expected<std::string, Error> to_json(const ShowOutcome& o) {
  return dump(Json{{"id", o.id},
                   {"directory", o.directory},
                   {"nested", o.nested},
                   {"parent", or_null(o.parent)},
                   {"state", o.state},
                   {"pid", or_null(o.pid)},
                   {"pid_running", o.pid_running},
                   {"parent_pid", or_null(o.parent_pid)},
                   {"parent_pid_running", o.parent_pid_running},
                   {"is_live", o.is_live},
                   {"address", or_null(o.address)},
                   {"pending", or_null(o.pending)},
                   {"markers", o.markers}});
}

std::expected<std::string, Error> to_json(const InitOutcome& o) {
  return dump(Json{{"home", o.home}, {"created", o.created}, {"made_private", o.made_private}});
}

std::string_view to_text(FileChange change) {
  switch (change) {
    case FileChange::Created: return "created";
    case FileChange::Updated: return "updated";
    case FileChange::Unchanged: return "unchanged";
    case FileChange::Deleted: return "deleted";
  }
  return "unchanged";
}

std::expected<std::string, Error> to_json(const ConnectOutcome& o) {
  Json files = Json::array();
  for (const ConnectedFile& f : o.files) {
    files.push_back(Json{{"path", f.path}, {"change", to_text(f.change)}, {"backup", or_null(f.backup)},
                         {"diff", or_null(f.diff)}});
  }
  return dump(Json{{"client", o.client},
                   {"perch", or_null(o.perch)},
                   {"scope", o.scope},
                   {"dry_run", o.dry_run},
                   {"removed", o.removed},
                   {"files", std::move(files)},
                   {"tools_approved", o.tools_approved}});
}

std::expected<std::string, Error> to_json(const LeaseOutcome& o) {
  return dump(Json{{"holder", o.holder},
                   {"repo", o.repo},
                   {"in_repository", o.in_repository},
                   {"paths", o.paths},
                   {"exclusive", o.exclusive},
                   {"reason", o.reason},
                   {"taken_at", o.taken_at},
                   {"expires_at", o.expires_at},
                   {"granted", o.granted},
                   {"renewed", o.renewed},
                   {"conflicts", array_of(o.conflicts)}});
}

std::expected<std::string, Error> to_json(const LeasesOutcome& o) {
  return dump(Json{{"repo", or_null(o.repo)}, {"leases", array_of(o.leases)}});
}

std::expected<std::string, Error> to_json(const ReleaseOutcome& o) {
  return dump(Json{{"holder", o.holder}, {"repo", o.repo}, {"released", o.released}});
}

std::expected<std::string, Error> to_json(const GuardOutcome& o) {
  return dump(Json{{"refused", array_of(o.refused)}});
}

std::expected<std::string, Error> to_json(const GuardInstallOutcome& o) {
  return dump(Json{{"hook", o.hook}, {"change", to_text(o.change)}, {"chained", or_null(o.chained)}});
}

std::expected<std::string, Error> to_json(const PerchesView& view) {
  Json perches = Json::array();
  for (const PerchView& p : view.perches) {
    Json entry = json_of(p.info);
    entry["parent"] = or_null(p.parent);
    entry["machine"] = p.machine;
    if (p.machine != view.machine) entry["stale"] = p.stale;
    perches.push_back(std::move(entry));
  }
  return dump(Json{{"machine", view.machine}, {"perches", std::move(perches)}});
}

std::expected<std::string, Error> to_json(const TalkGraph& graph) {
  Json edges = Json::array();
  for (const TalkPair& pair : graph.edges) {
    edges.push_back(Json{{"from", pair.from}, {"to", pair.to}, {"count", pair.count}, {"last_at", pair.last_at}});
  }
  return dump(Json{{"since", or_null(graph.since)},
                   {"until", or_null(graph.until)},
                   {"perches", graph.perches},
                   {"edges", std::move(edges)}});
}

std::expected<std::string, Error> to_json(const LogFeed& feed) {
  std::string out = "{";
  if (feed.perch) {
    out.append(R"("perch":)");
    if (auto perch = append_json_string(out, *feed.perch); !perch) return std::unexpected(perch.error());
    out.push_back(',');
  }
  out.append(R"("messages":[)");
  for (std::size_t i = 0; i < feed.messages.size(); ++i) {
    const LogMessage& message = feed.messages[i];
    auto record = to_json(message);
    if (!record) return record;
    if (i > 0) out.push_back(',');
    if (message.matches.empty()) {
      out.append(*record);
      continue;
    }
    record->pop_back();  // its closing brace
    out.append(*record).append(R"(,"matches":[)");
    for (std::size_t m = 0; m < message.matches.size(); ++m) {
      if (m > 0) out.push_back(',');
      out.append("[").append(std::to_string(message.matches[m].first)).append(",");
      out.append(std::to_string(message.matches[m].second)).append("]");
    }
    out.append("]}");
  }
  out.append("]}");
  return out;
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
  Json value{{"machine", presence.machine}, {"perches", std::move(perches)}};
  if (!presence.leases.empty()) {
    Json& leases = value["leases"] = Json::array();
    for (const MachineLease& lease : presence.leases) {
      leases.push_back(Json{{"first_commit", lease.first_commit}, {"repo", lease.repo},
                            {"holder", lease.holder},             {"paths", lease.paths},
                            {"exclusive", lease.exclusive ? 1 : 0}, {"reason", lease.reason},
                            {"taken_at", lease.taken_at},         {"expires_at", lease.expires_at}});
    }
  }
  return compact_json(value);
}

std::string to_json(const WebReady& ready) { return compact_json(Json{{"url", ready.url}, {"port", ready.port}}); }

}  // namespace vesk
