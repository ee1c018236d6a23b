/*
 * Builds small home trees for tests and turns check results and whole trees into plain text that
 * assertions can compare. perch_info makes the record text that write_perch can store beside the
 * ready marker, describe flattens entries to lines, and snapshot reads a tree back into a map.
 */
#include "helpers/doctor_fixture.hpp"

#include "base/text/text.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk::test {

std::string perch_info(std::string_view pid_json, std::string_view state,
                       std::optional<std::string_view> parent_pid_json) {
  // The pid text is pasted in as it stands, so 42 gives a JSON number and "42" with its quotes
  // gives a string; state gets its quotes here.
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

std::string describe(const CheckEntry& entry) {
  return std::string(to_text(entry.status)) + " | " + entry.name + " | " + entry.detail;
}

std::vector<std::string> describe(const std::vector<CheckEntry>& entries) {
  std::vector<std::string> out;
  for (const CheckEntry& entry : entries) out.push_back(describe(entry));
  return out;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string& what = out[path_to_text_lossy(fs::relative(entry.path(), root))];
    // Links are tested first because is_directory follows them: a link to a directory would
    // otherwise be recorded as "<dir>" and its target lost.
    if (entry.is_symlink()) {
      what = "-> " + path_to_text_lossy(fs::read_symlink(entry.path()));
    } else if (entry.is_directory()) {
      what = "<dir>";
    } else {
      what = read_file(entry.path()).value_or("<unreadable>");
    }
  }
  return out;
}

}  // namespace vesk::test
