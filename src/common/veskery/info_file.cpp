#include "common/veskery/info_file.hpp"

#include "base/text/text.hpp"
#include "common/veskery/perch.hpp"

namespace vesk {

std::optional<std::string> read_info_text(const std::filesystem::path& dir) { return read_utf8_file(info_path(dir)); }

std::optional<InfoJson> read_info(const std::filesystem::path& dir) {
  const std::optional<std::string> text = read_info_text(dir);
  return text ? parse_info_json(*text) : std::nullopt;
}

InfoPids read_info_pids(const std::filesystem::path& dir) {
  const std::optional<std::string> text = read_info_text(dir);
  return text ? parse_info_pids(*text) : InfoPids{};
}

std::optional<std::uint32_t> read_pid(const std::filesystem::path& dir) { return read_info_pids(dir).pid; }

std::optional<std::uint32_t> read_parent_pid(const std::filesystem::path& dir) {
  return read_info_pids(dir).parent_pid;
}

}  // namespace vesk
