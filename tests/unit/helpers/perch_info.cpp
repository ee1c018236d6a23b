#include "helpers/perch_info.hpp"

#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk::test {

std::string perch_info(std::string_view pid_json, std::string_view state,
                       std::optional<std::string_view> parent_pid_json) {
  std::string text = R"({"vesk_id":"v","started":"s","mode":"m","pid":)" + std::string(pid_json) +
                     R"(,"session_id":"x","state":")" + std::string(state) + "\"";
  if (parent_pid_json) text += ",\"parent_pid\":" + std::string(*parent_pid_json);
  return text + "}";
}

void write_perch(const fs::path& dir, const std::optional<std::string>& info, bool ready) {
  fs::create_directories(dir);
  if (info) write_file(dir / "info.json", *info);
  if (ready) write_file(dir / "ready", "");
}

}  // namespace vesk::test
