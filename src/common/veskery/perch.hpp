#pragma once
// Perch directories and their marker files. A perch lives flat in the veskery
// directory (V/<id>) or nested under a parent perch (V/<parent>/nested/<id>);
// only one level of nesting exists. Ids become path components through
// path_from_text; an id from outside must first pass the checks of perch_path
// (can_name_perch_dir), since these builders do no checking of their own.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// Path builders; only veskery_dir() touches the disk (it creates V when missing).
std::filesystem::path perch_dir(std::string_view id);
std::filesystem::path nested_perch_dir(std::string_view parent_id, std::string_view child_id);
std::filesystem::path info_path(const std::filesystem::path& dir);
std::filesystem::path ready_path(const std::filesystem::path& dir);

// True when the last "-w" of `id` is not at its start and is followed by one
// or more ASCII digits and nothing else.
bool is_worker_id(std::string_view id);
// True when the name of the path's parent directory is the text "nested".
bool is_nested_path(const std::filesystem::path& path);
// A nested path whose own name ends in "-psyche" (the name "-psyche" included).
bool is_nested_psyche(const std::filesystem::path& path);
// A nested path whose own name is a worker id.
bool is_nested_worker(const std::filesystem::path& path);

// The marker files among ready, poison, .idle-ready and .has-messages that
// exist in `dir`, in that order.
std::vector<std::string> markers_present(const std::filesystem::path& dir);

// Removes ready, poison, .idle-ready, .has-messages and every inbox entry with
// the extension "msg" (a file named ".msg" has none). Failures are ignored.
void clear_markers(const std::filesystem::path& dir);

}  // namespace vesk
