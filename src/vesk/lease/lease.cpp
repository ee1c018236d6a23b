#include "vesk/lease/lease.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/relay/presence.hpp"
#include "common/requests/ids.hpp"
#include "vesk/lease/lease_holders.hpp"
#include "vesk/lease/lease_machines.hpp"
#include "vesk/lease/lease_pattern.hpp"
#include "vesk/lease/lease_place.hpp"
#include "vesk/lease/lease_store.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// The place of the caller's directory, and its key.
struct Where {
  LeasePlace place;
  std::string key;
};

std::expected<Where, Error> where_of(const fs::path& directory, const PathRules& rules) {
  auto place = lease_place_of(directory);
  if (!place) return std::unexpected(place.error());
  std::string key = place_key(*place, rules);
  return Where{std::move(*place), std::move(key)};
}

bool same_pattern(std::string_view a, std::string_view b, const PathRules& rules) {
  return rules.fold_case ? ascii_lowercase(a) == ascii_lowercase(b) : a == b;
}

// A path as given, in its stored form: an absolute one relative to the top
// level, any other relative to the caller's directory within it.
std::expected<std::string, Error> stored_path(std::string_view given, const LeasePlace& place,
                                              const PathRules& rules, std::string_view argument) {
  const fs::path path = path_from_text(given);
  if (!path.is_absolute()) return normalise_pattern(given, place.prefix, rules, argument);
  // Git names the top level with "/" on Windows too: both in the platform's own form first.
  fs::path top = path_from_text(place.top);
  fs::path given_path = path;
  const fs::path inside =
      given_path.make_preferred().lexically_normal().lexically_relative(top.make_preferred().lexically_normal());
  if (inside.empty() || *inside.begin() == "..") {
    return std::unexpected(
        Error::usage("'" + lossy_utf8(given) + "' is outside " + place.top, std::string(argument)));
  }
  return normalise_pattern(path_to_text_lossy(inside.generic_string()), {}, rules, argument);
}

// Every given path stored, each once.
std::expected<std::vector<std::string>, Error> stored_paths(const std::vector<std::string>& given,
                                                            const LeasePlace& place, const PathRules& rules) {
  std::vector<std::string> stored;
  for (const std::string& path : given) {
    auto one = stored_path(path, place, rules, "paths");
    if (!one) return std::unexpected(one.error());
    const bool repeated = std::ranges::any_of(stored, [&](const auto& s) { return same_pattern(s, *one, rules); });
    if (!repeated) stored.push_back(std::move(*one));
  }
  return stored;
}

template <class T>
void sort_unique(std::vector<T>& values) {
  std::ranges::sort(values);
  const auto [first, last] = std::ranges::unique(values);
  values.erase(first, last);
}

// The rows of the caller's place that are still leases, and the ids of
// those that are not (expired, or their holder is gone): removed lazily.
struct Sorted {
  std::vector<LeaseRow> valid;
  std::vector<std::int64_t> stale;
};

// (Sorted in place: a thousand rows are not copied again.)
Sorted sort_rows(std::vector<LeaseRow> rows, const Where* where, HolderLooks& looks, std::int64_t now) {
  Sorted sorted;
  std::erase_if(rows, [&](const LeaseRow& row) {
    if (where && !same_place(row.repo_key, row.first_commit, where->key, where->place.first_commit)) return true;
    if (looks.holds(row, now)) return false;
    sorted.stale.push_back(row.id);
    return true;
  });
  sorted.valid = std::move(rows);
  return sorted;
}

// The rows a grant of `paths` must look at, when their first parts are
// plain names; nullopt when one is a glob, which could meet any row.
std::optional<GrantScope> grant_scope(const std::string& holder, const std::vector<std::string>& paths) {
  GrantScope scope{.holder = holder, .first_parts = {}};
  for (const std::string& path : paths) {
    std::optional<std::string> first = plain_first_part(path);
    if (!first) return std::nullopt;
    scope.first_parts.push_back(std::move(*first));
  }
  return scope;
}

// The machine of another machine's lease, as the records say it.
std::optional<std::string> machine_of(const LeaseRow& row) {
  return row.machine.empty() ? std::nullopt : std::optional(row.machine);
}

std::expected<void, Error> check_holder(std::string_view holder) {
  if (holder.empty()) return std::unexpected(Error::usage("no perch: give --from or set VESK"));
  return check_perch_id(holder);
}

// The leases as `vesk leases` lists them: the rows one holder took together
// (same place, mode, reason and times) as one entry, sorted.
std::vector<LeaseEntry> entries_of(const std::vector<LeaseRow>& rows) {
  std::map<std::tuple<std::string, std::string, std::string, std::int64_t, std::int64_t, bool, std::string>,
           LeaseEntry>
      grouped;
  for (const LeaseRow& row : rows) {
    auto key = std::tuple(row.machine, row.repo, row.holder, row.taken_at, row.expires_at, row.exclusive, row.reason);
    LeaseEntry& entry = grouped[std::move(key)];
    if (entry.holder.empty()) {
      entry = LeaseEntry{.holder = row.holder, .paths = {}, .exclusive = row.exclusive, .reason = row.reason,
                         .taken_at = row.taken_at, .expires_at = row.expires_at, .repo = row.repo,
                         .in_repository = row.in_repository, .machine = machine_of(row)};
    }
    entry.paths.push_back(row.pattern);
  }
  std::vector<LeaseEntry> entries;
  for (auto& [key, entry] : grouped) {
    std::ranges::sort(entry.paths);
    entries.push_back(std::move(entry));
  }
  std::ranges::sort(entries, [](const LeaseEntry& a, const LeaseEntry& b) {
    return std::tie(a.repo, a.machine, a.holder, a.paths, a.expires_at) <
           std::tie(b.repo, b.machine, b.holder, b.paths, b.expires_at);
  });
  return entries;
}

}  // namespace

std::expected<LeaseOutcome, Error> take_leases(const LeaseRequest& request) {
  const PathRules rules = native_path_rules();
  if (auto checked = check_holder(request.holder); !checked) return std::unexpected(checked.error());
  if (request.paths.empty()) return std::unexpected(Error::usage("give at least one path to lease"));
  auto ttl = read_duration("ttl", request.ttl.value_or(ArgumentValue(std::to_string(kDefaultLeaseTtl.count()))),
                           kLongestLeaseTtl);
  if (!ttl) return std::unexpected(ttl.error());
  auto where = where_of(request.directory, rules);
  if (!where) return std::unexpected(where.error());
  auto paths = stored_paths(request.paths, where->place, rules);
  if (!paths) return std::unexpected(paths.error());

  HolderLooks looks;
  const HolderState& holder = looks.of(request.holder);
  if (!holder.up) {
    return std::unexpected(Error("perch " + lossy_utf8(request.holder) +
                                 " is not up: a lease ends with its holder, so it cannot take one"));
  }
  auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());

  LeaseOutcome outcome{.holder = request.holder, .repo = where->place.top, .in_repository = where->place.in_repository,
                       .paths = *paths, .exclusive = !request.shared, .reason = request.reason, .taken_at = *now,
                       .expires_at = *now + ttl->count(), .granted = false, .renewed = {}, .conflicts = {}};
  auto db = open_lease_db();
  if (!db) return std::unexpected(db.error());
  if (auto learnt = learn_first_commit(where->place, &*db); !learnt) return std::unexpected(learnt.error());
  const std::optional<GrantScope> scope = grant_scope(request.holder, *paths);
  // Read before the lock is taken: the mirror is no part of the transaction.
  auto remote = other_machines_leases(where->place.first_commit, false, *now, rules, scope ? &*scope : nullptr);
  if (!remote) return std::unexpected(remote.error());
  auto transaction = LeaseTransaction::begin(*db);
  if (!transaction) return std::unexpected(transaction.error());
  auto rows = scope ? read_lease_rows(*db, where->key, where->place.first_commit, *scope)
                    : read_lease_rows(*db, where->key, where->place.first_commit);
  if (!rows) return std::unexpected(rows.error());
  Sorted sorted = sort_rows(std::move(rows->rows), &*where, looks, *now);
  std::ranges::move(*remote, std::back_inserter(sorted.valid));

  std::vector<std::int64_t> replaced = sorted.stale;
  for (const std::string& path : *paths) {
    for (const LeaseRow& row : sorted.valid) {
      if (row.machine.empty() && row.holder == request.holder) {
        if (same_pattern(row.pattern, path, rules)) {
          replaced.push_back(row.id);
          outcome.renewed.push_back(path);
        }
        continue;
      }
      if (!(row.exclusive || outcome.exclusive) || !patterns_overlap(path, row.pattern, rules)) continue;
      outcome.conflicts.push_back(LeaseConflict{.path = path, .held_by = row.holder, .held_path = row.pattern,
                                                .exclusive = row.exclusive, .reason = row.reason,
                                                .expires_at = row.expires_at, .machine = machine_of(row)});
    }
  }
  if (!outcome.conflicts.empty()) {
    // Nothing is granted; what was found stale goes all the same.
    outcome.renewed.clear();
    if (auto removed = delete_lease_rows(*db, sorted.stale); !removed) return std::unexpected(removed.error());
    if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
    return outcome;
  }
  sort_unique(replaced);
  if (auto removed = delete_lease_rows(*db, replaced); !removed) return std::unexpected(removed.error());
  for (const std::string& path : *paths) {
    const LeaseRow row{.id = 0, .holder = request.holder, .holder_pid = holder.pid, .repo = where->place.top,
                       .repo_key = where->key, .first_commit = where->place.first_commit,
                       .in_repository = where->place.in_repository, .pattern = path,
                       .exclusive = outcome.exclusive, .reason = request.reason, .taken_at = *now,
                       .expires_at = outcome.expires_at};
    if (auto inserted = insert_lease_row(*db, row); !inserted) return std::unexpected(inserted.error());
  }
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  outcome.granted = true;
  return outcome;
}

std::expected<LeasesOutcome, Error> list_leases(const LeasesRequest& request) {
  const PathRules rules = native_path_rules();
  if (request.mine) {
    if (request.caller.empty()) return std::unexpected(Error::usage("no perch of your own: set VESK", "mine"));
    if (auto checked = check_perch_id(request.caller); !checked) return std::unexpected(checked.error());
  }
  if (request.all && request.path) {
    return std::unexpected(Error::usage("asks within one repository: leave out --all", "path"));
  }
  std::optional<Where> where;
  std::optional<std::string> path;
  if (!request.all) {
    auto found = where_of(request.directory, rules);
    if (!found) return std::unexpected(found.error());
    where = std::move(*found);
    if (request.path) {
      auto stored = stored_path(*request.path, where->place, rules, "path");
      if (!stored) return std::unexpected(stored.error());
      path = std::move(*stored);
    }
  }
  LeasesOutcome outcome{.repo = where ? std::optional(where->place.top) : std::nullopt, .leases = {}};
  auto db = open_existing_lease_db();
  if (!db) return std::unexpected(db.error());
  sqlite::Connection* const kept = *db ? &**db : nullptr;
  // Without a database git is asked only when another machine's leases could match.
  std::error_code no_mirror;
  if (where && (kept || fs::exists(presence_mirror_directory(), no_mirror))) {
    if (auto learnt = learn_first_commit(where->place, kept); !learnt) return std::unexpected(learnt.error());
  }
  auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());
  auto remote = other_machines_leases(where ? where->place.first_commit : "", !where, *now, rules);
  if (!remote) return std::unexpected(remote.error());

  Sorted sorted;
  if (kept) {
    auto transaction = LeaseTransaction::begin(*kept);
    if (!transaction) return std::unexpected(transaction.error());
    auto rows = where ? read_lease_rows(*kept, where->key, where->place.first_commit) : read_lease_rows(*kept);
    if (!rows) return std::unexpected(rows.error());
    HolderLooks looks;
    sorted = sort_rows(std::move(rows->rows), where ? &*where : nullptr, looks, *now);
    if (auto removed = delete_lease_rows(*kept, sorted.stale); !removed) return std::unexpected(removed.error());
    if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  }
  std::ranges::move(*remote, std::back_inserter(sorted.valid));

  std::erase_if(sorted.valid, [&](const LeaseRow& row) {
    const bool mine = row.machine.empty() && row.holder == request.caller;
    return (request.mine && !mine) || (path && !patterns_overlap(*path, row.pattern, rules));
  });
  outcome.leases = entries_of(sorted.valid);
  return outcome;
}

std::expected<ReleaseOutcome, Error> release_leases(const ReleaseRequest& request) {
  const PathRules rules = native_path_rules();
  if (auto checked = check_holder(request.holder); !checked) return std::unexpected(checked.error());
  auto where = where_of(request.directory, rules);
  if (!where) return std::unexpected(where.error());
  auto paths = stored_paths(request.paths, where->place, rules);
  if (!paths) return std::unexpected(paths.error());
  ReleaseOutcome outcome{.holder = request.holder, .repo = where->place.top, .released = {}};
  auto db = open_existing_lease_db();
  if (!db) return std::unexpected(db.error());
  if (!*db) return outcome;
  if (auto learnt = learn_first_commit(where->place, &**db); !learnt) return std::unexpected(learnt.error());

  auto transaction = LeaseTransaction::begin(**db);
  if (!transaction) return std::unexpected(transaction.error());
  auto rows = read_lease_rows(**db, where->key, where->place.first_commit);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::int64_t> given_up;
  for (const LeaseRow& row : rows->rows) {
    if (row.holder != request.holder) continue;
    if (!same_place(row.repo_key, row.first_commit, where->key, where->place.first_commit)) continue;
    const bool asked = paths->empty() ||
                       std::ranges::any_of(*paths, [&](const auto& p) { return same_pattern(p, row.pattern, rules); });
    if (!asked) continue;
    given_up.push_back(row.id);
    outcome.released.push_back(row.pattern);
  }
  if (auto removed = delete_lease_rows(**db, given_up); !removed) return std::unexpected(removed.error());
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  sort_unique(outcome.released);
  return outcome;
}

std::expected<void, Error> release_all_leases_of(std::string_view holder) {
  auto db = open_existing_lease_db();
  if (!db) return std::unexpected(db.error());
  if (!*db) return {};
  auto removed = delete_leases_of(**db, holder);
  if (!removed) return std::unexpected(removed.error());
  return {};
}

}  // namespace vesk
