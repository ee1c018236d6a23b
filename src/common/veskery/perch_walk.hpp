#pragma once
// The one walk of the perch directories, which list, stop and the doctor
// share: each directory of the veskery directory, followed by the directories
// inside its "nested" subdirectory. Nothing deeper is a perch, and nothing is
// sorted or removed as a duplicate here.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/types/info_json.hpp"

namespace vesk {

struct PerchDir {
  std::filesystem::path dir;
  bool nested = false;      // inside the "nested" subdirectory of a flat one
  bool is_link = false;     // the directory's own entry is a link (any reparse point on Windows)
  bool link_above = false;  // nested: its owner or the owner's "nested" is a link
  // Whatever is reached through a link may lie outside the veskery directory.
  bool through_link() const { return is_link || link_above; }
};

// Every perch directory in listing order, each flat one (links followed)
// followed by its nested ones when its "nested" is a directory that can be
// listed. Entries that cannot be examined are skipped, and a failure to
// advance ends that listing. nullopt when the veskery directory cannot be
// listed. Reads no file.
std::optional<std::vector<PerchDir>> walk_perch_dirs();

// The directories of walk_perch_dirs(); empty when it cannot list.
std::vector<std::filesystem::path> list_perch_dirs();

// `flat`, a directory of the veskery directory, followed by the perch
// directories nested in it, as walk_perch_dirs() gives them.
std::vector<std::filesystem::path> perch_dir_and_nested(const std::filesystem::path& flat);

struct PerchRecord {
  std::string id;  // the directory's name
  InfoJson info;
  std::filesystem::path dir;
};

// The walked directories whose info.json reads and parses and whose name is
// text, in walk order, with a flat perch dropped when a nested perch of the
// same id was collected.
std::vector<PerchRecord> perch_records(const std::vector<PerchDir>& walk);
// perch_records of a fresh walk; empty when it cannot list.
std::vector<PerchRecord> list_all_perches();

}  // namespace vesk
