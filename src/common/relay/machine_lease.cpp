#include "common/relay/machine_lease.hpp"

#include <algorithm>

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"

namespace vesk {
namespace {

bool is_commit_id(std::string_view id) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  return (id.size() == 40 || id.size() == 64) && std::ranges::all_of(id, hex);
}

}  // namespace

std::expected<void, Error> check_machine_lease(const MachineLease& lease) {
  const auto fault = [](const char* what) {
    return std::unexpected(Error(std::string("a published lease ") + what, ErrorKind::InvalidData));
  };
  if (!is_commit_id(lease.first_commit)) return fault("names no first commit");
  if (!can_name_perch_dir(lease.holder) || !is_valid_utf8(lease.holder)) {
    return fault("has a holder that cannot be a perch");
  }
  if (lease.paths.empty()) return fault("has no path");
  const auto bad_text = [](const std::string& t) { return t.empty() || !is_valid_utf8(t); };
  if (std::ranges::any_of(lease.paths, bad_text)) return fault("has a path that is not text");
  if (!is_valid_utf8(lease.repo) || !is_valid_utf8(lease.reason)) return fault("holds text that is not UTF-8");
  if (lease.expires_at < lease.taken_at) return fault("expires before it was taken");
  return {};
}

}  // namespace vesk
