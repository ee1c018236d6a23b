#pragma once
// What a perch id is: whether it can name a perch at all, its kind and its
// parent, and the id -> directory inference. The kind of a perch is read
// from the ending of its id; Psyche and Worker perches live nested under the
// parent their id names, every other kind lives flat. Ids are compared byte by
// byte; lengths are in bytes. Every check of an id from outside comes here
// (the worker-id shape is the perch layout's is_worker_id).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

enum class PerchKind { Self_, Psyche, Worker, Spine, Touch };

// How the kind is printed in messages: "Self_", "Psyche", "Worker", "Spine", "Touch".
std::string_view to_text(PerchKind kind);

// False for an id that can name no perch because, as a path component, it
// would leave (or stand for) the veskery directory: empty, "." or "..", or
// holding '/', '\\' or NUL. On Windows also ':' (a drive or stream) and a
// trailing '.' or ' ' (which Windows strips, so "..." would name V itself).
bool is_safe_perch_id(std::string_view id);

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
// True when checked_perch_dir(id) answers a directory: the id, and the parent
// inferred from it, are safe. Touches nothing.
bool can_name_perch_dir(std::string_view id);

// checked_perch_dir(id) when that directory exists; nullopt otherwise, and
// then nothing was created on the way, not even the veskery directory.
std::optional<std::filesystem::path> existing_perch_dir(std::string_view id);

}  // namespace vesk
