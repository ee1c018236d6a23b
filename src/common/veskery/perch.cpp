#include "common/veskery/perch.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "base/text/text.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/names.hpp"

namespace fs = std::filesystem;

namespace vesk {

fs::path perch_dir(std::string_view id) { return veskery_dir() / path_from_text(id); }

fs::path nested_perch_dir(std::string_view parent_id, std::string_view child_id) {
  return veskery_dir() / path_from_text(parent_id) / names::kNested / path_from_text(child_id);
}

fs::path info_path(const fs::path& dir) { return dir / names::kInfo; }

fs::path ready_path(const fs::path& dir) { return dir / names::kReady; }

bool is_worker_id(std::string_view id) {
  const std::size_t at = id.rfind("-w");
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view digits = id.substr(at + 2);
  if (digits.empty()) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_nested_path(const fs::path& path) {
  if (!path.has_parent_path()) return false;
  return file_name_text(path.parent_path()) == names::kNested;
}

bool is_nested_psyche(const fs::path& path) {
  if (!is_nested_path(path)) return false;
  const std::optional<std::string> name = file_name_text(path);
  return name && name->ends_with("-psyche");
}

bool is_nested_worker(const fs::path& path) {
  if (!is_nested_path(path)) return false;
  const std::optional<std::string> name = file_name_text(path);
  return name && is_worker_id(*name);
}

namespace {
constexpr std::string_view kMarkers[] = {names::kReady, names::kPoison, names::kIdleReady, names::kHasMessages};
}  // namespace

std::vector<std::string> markers_present(const fs::path& dir) {
  std::vector<std::string> present;
  std::error_code ec;
  for (const std::string_view marker : kMarkers) {
    if (fs::exists(dir / marker, ec)) present.emplace_back(marker);
  }
  return present;
}

void clear_markers(const fs::path& dir) {
  std::error_code ec;
  for (const std::string_view marker : kMarkers) {
    fs::remove(dir / marker, ec);
  }
  fs::directory_iterator it(dir / names::kInbox, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // path::extension() treats a leading dot as part of the stem, so ".msg"
    // has no extension while "a.msg" and "..msg" have ".msg".
    if (it->path().extension() == names::kMessageExtension) fs::remove(it->path(), ec);
  }
}

}  // namespace vesk
