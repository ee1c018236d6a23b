#include "common/spool/kept_spools.hpp"

#include "common/spool/spool.hpp"

namespace vesk {

std::expected<sqlite::Connection*, Error> KeptSpools::get(const std::filesystem::path& dir) {
  const auto now = std::chrono::steady_clock::now();
  if (auto found = kept_.find(dir); found != kept_.end()) {
    if (!found->second.db.file_has_moved()) {
      found->second.used = now;
      return &found->second.db;
    }
    kept_.erase(found);  // the perch went away (and may be back with a new spool)
  }
  auto db = open_spool(dir);
  if (!db) return std::unexpected(db.error());
  return &kept_.insert_or_assign(dir, Kept{std::move(*db), now}).first->second.db;
}

void KeptSpools::drop(const std::filesystem::path& dir) { kept_.erase(dir); }

void KeptSpools::close_idle() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(kept_, [&](const auto& entry) { return now - entry.second.used >= kIdleClose; });
}

}  // namespace vesk
