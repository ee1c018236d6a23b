#include "vesk/lease/lease_machines.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/time.hpp"
#include "common/relay/presence.hpp"
#include "vesk/lease/lease_holders.hpp"
#include "vesk/lease/lease_pattern.hpp"

namespace vesk {

std::expected<std::vector<MachineLease>, Error> leases_to_publish() {
  std::vector<MachineLease> published;
  auto db = open_existing_lease_db();
  if (!db) return std::unexpected(db.error());
  if (!*db) return published;
  auto rows = read_lease_rows(**db);
  if (!rows) return std::unexpected(rows.error());
  auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());
  HolderLooks looks;
  using Key = std::tuple<std::string, std::string, std::string, std::int64_t, std::int64_t, bool, std::string>;
  std::map<Key, MachineLease> grouped;
  for (LeaseRow& row : rows->rows) {
    if (row.first_commit.empty() || !looks.holds(row, *now)) continue;
    MachineLease& lease = grouped[Key(row.first_commit, row.repo, row.holder, row.taken_at, row.expires_at,
                                      row.exclusive, row.reason)];
    if (lease.holder.empty()) {
      lease = MachineLease{.first_commit = row.first_commit, .repo = row.repo, .holder = row.holder, .paths = {},
                           .exclusive = row.exclusive, .reason = row.reason, .taken_at = row.taken_at,
                           .expires_at = row.expires_at};
    }
    lease.paths.push_back(std::move(row.pattern));
  }
  for (auto& [key, lease] : grouped) {
    std::ranges::sort(lease.paths);
    published.push_back(std::move(lease));
  }
  return published;
}

std::expected<std::vector<LeaseRow>, Error> other_machines_leases(std::string_view first_commit, bool every,
                                                                  std::int64_t now, const PathRules& rules,
                                                                  const GrantScope* scope) {
  std::vector<LeaseRow> rows;
  if (!every && first_commit.empty()) return rows;
  const auto out_of_scope = [&](const std::string& pattern) {
    if (!scope) return false;
    const std::optional<std::string> first = plain_first_part(pattern);
    return first && std::ranges::find(scope->first_parts, *first) == scope->first_parts.end();
  };
  auto machines = mirrored_presence(every ? std::string_view() : first_commit);
  if (!machines) return std::unexpected(machines.error().with_context("cannot read the other machines' leases: "));
  for (MachinePresence& machine : *machines) {
    if (is_stale(machine, now)) continue;
    for (MachineLease& lease : machine.leases) {
      if (lease.expires_at <= now || (!every && lease.first_commit != first_commit)) continue;
      for (const std::string& path : lease.paths) {
        auto pattern = normalise_pattern(path, "", rules);
        if (!pattern || out_of_scope(*pattern)) continue;
        rows.push_back(LeaseRow{.id = 0, .holder = lease.holder, .holder_pid = std::nullopt, .repo = lease.repo,
                                .repo_key = {}, .first_commit = lease.first_commit, .in_repository = true,
                                .pattern = std::move(*pattern), .exclusive = lease.exclusive,
                                .reason = lease.reason, .taken_at = lease.taken_at,
                                .expires_at = lease.expires_at, .machine = machine.machine});
      }
    }
  }
  return rows;
}

}  // namespace vesk
