#include "common/veskery/perch.hpp"

#include <system_error>

#include "common/perch_path/perch_path.hpp"
#include "common/process/process.hpp"
#include "base/text/text.hpp"
#include "common/veskery/home.hpp"

namespace fs = std::filesystem;

namespace vesk {

fs::path perch_dir(std::string_view id) { return veskery_dir() / path_from_text(id); }

fs::path nested_perch_dir(std::string_view parent_id, std::string_view child_id) {
  return veskery_dir() / path_from_text(parent_id) / "nested" / path_from_text(child_id);
}

fs::path info_path(const fs::path& dir) { return dir / "info.json"; }

fs::path ready_path(const fs::path& dir) { return dir / "ready"; }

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
  return file_name_text(path.parent_path()) == "nested";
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

bool perch_is_live(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(ready_path(dir), ec)) return false;
  const std::optional<InfoJson> info = read_info(dir);
  if (!info) return false;
  if (const std::optional<std::uint32_t> pid = info->pid.number()) return process_alive(*pid);
  return true;  // a Text pid cannot be checked and is taken at its word
}

bool perch_id_is_live(std::string_view id) {
  return is_safe_perch_id(id) && perch_is_live(perch_dir(id));
}

namespace {
constexpr const char* kMarkers[] = {"ready", "poison", ".idle-ready", ".has-messages"};
}  // namespace

std::vector<std::string> markers_present(const fs::path& dir) {
  std::vector<std::string> present;
  std::error_code ec;
  for (const char* marker : kMarkers) {
    if (fs::exists(dir / marker, ec)) present.emplace_back(marker);
  }
  return present;
}

void clear_markers(const fs::path& dir) {
  std::error_code ec;
  for (const char* marker : kMarkers) {
    fs::remove(dir / marker, ec);
  }
  fs::directory_iterator it(dir / "inbox", ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // path::extension() treats a leading dot as part of the stem, so ".msg"
    // has no extension while "a.msg" and "..msg" have ".msg".
    if (it->path().extension() == ".msg") fs::remove(it->path(), ec);
  }
}

}  // namespace vesk
