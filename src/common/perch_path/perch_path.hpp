#pragma once
// Perch kinds and the id -> directory inference. The kind of a perch is read
// from the ending of its id; Psyche and Worker perches live nested under the
// parent their id names, every other kind lives flat. Ids are compared byte by
// byte; lengths are in bytes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

enum class PerchKind { Self_, Psyche, Worker, Spine, Touch };

// How the kind is printed in messages: "Self_", "Psyche", "Worker", "Spine", "Touch".
std::string_view to_text(PerchKind kind);

// The first rule that matches: a worker id (is_worker_id) is Worker; then a
// longer-than-suffix id ending in "-psyche", "-spine" or "-touch" is Psyche,
// Spine or Touch; anything else is Self_.
PerchKind classify_perch_id(std::string_view id);

// Psyche: the id without "-psyche". Worker: the id before its last "-w" (under
// the worker-id tests). Other kinds, or an id that fails those tests: nullopt.
std::optional<std::string> infer_parent_id(std::string_view id, PerchKind kind);

// The perch's directory: nested under the given parent, else the inferred one,
// for Psyche and Worker ids; flat otherwise. When a nested kind has no parent,
// writes "perch_path: inference failed for id=<id> kind=<Kind>, falling back
// to flat" to standard error and answers the flat directory. Neither creates
// nor checks the perch directory. The id (and parent) are not checked: for an
// id from outside, use checked_perch_dir.
std::filesystem::path resolve_perch_dir(std::string_view id,
                                        std::optional<std::string_view> parent = std::nullopt);
// ready_path(resolve_perch_dir(id)).
std::filesystem::path resolve_ready_path(std::string_view id);

// resolve_perch_dir(id), or nullopt when the id or the parent inferred from
// it is not safe (is_safe_perch_id): such an id has no directory, and nothing
// may be opened, created or removed for it.
std::optional<std::filesystem::path> checked_perch_dir(std::string_view id);

}  // namespace vesk
