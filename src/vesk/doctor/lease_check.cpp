// The lease check: whether the home's lease database can be read. Leases are
// advisory, so nothing here fails: a database that cannot be read, or rows
// that are no leases (skipped, never trusted), are warnings.

#include <string>

#include "base/text/text.hpp"
#include "vesk/doctor/checks.hpp"
#include "vesk/lease/lease_store.hpp"

namespace vesk {

std::vector<CheckEntry> check_leases() {
  const std::string file = path_to_text_lossy(lease_db_file());
  const auto warning = [&](const std::string& detail) {
    return std::vector<CheckEntry>{{.name = "leases", .detail = detail, .status = CheckStatus::Warn}};
  };
  auto db = open_existing_lease_db();
  if (!db) return warning("cannot read " + file + ": " + db.error().message);
  if (!*db) return {};
  const auto rows = read_lease_rows(**db);
  if (!rows) return warning("cannot read " + file + ": " + rows.error().message);
  if (rows->corrupt > 0) {
    return warning(std::to_string(rows->corrupt) + (rows->corrupt == 1 ? " row of " : " rows of ") + file +
                   (rows->corrupt == 1 ? " is no lease and is skipped" : " are no leases and are skipped"));
  }
  return {{.name = "leases", .detail = std::to_string(rows->rows.size()) + " stored in " + file,
           .status = CheckStatus::Pass}};
}

}  // namespace vesk
