#pragma once
// A perch's info.json read from its directory. The file is read once, as
// UTF-8 text; the strict record (parse_info_json) and the lenient pids
// (parse_info_pids) both come from that one text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/types/info_json.hpp"

namespace vesk {

// The text of `dir`/info.json; nullopt when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_info_text(const std::filesystem::path& dir);

// The record, nullopt when the file cannot be read or is not a valid record.
std::optional<InfoJson> read_info(const std::filesystem::path& dir);

// The lenient pids; both absent when the file cannot be read or is not JSON.
InfoPids read_info_pids(const std::filesystem::path& dir);
std::optional<std::uint32_t> read_pid(const std::filesystem::path& dir);
std::optional<std::uint32_t> read_parent_pid(const std::filesystem::path& dir);

}  // namespace vesk
