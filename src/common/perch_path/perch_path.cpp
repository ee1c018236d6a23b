/*
 * Turns a perch id into the directory that holds it. The ending of the id decides its kind, and
 * the kind decides whether the directory is flat or nested under a parent whose id is cut out of
 * the same string. The resolve functions take the id as given; the checked and existing variants
 * test it, and the parent it implies, before any path is built. No state is kept here, so each
 * call works the kind out again.
 */
#include "common/perch_path/perch_path.hpp"

#include <array>
#include <string>
#include <system_error>

#include "base/diagnostics.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/perch.hpp"
#include "platform/native_name.hpp"

namespace vesk {
namespace {

constexpr std::string_view kPsycheSuffix = "-psyche";

// True when `id` ends with `suffix` and has at least one byte before it.
bool has_suffix_after_something(std::string_view id, std::string_view suffix) {
  // The strict size test keeps a bare "-psyche" from counting as a Psyche, whose parent id would
  // then be empty.
  return id.size() > suffix.size() && id.ends_with(suffix);
}

bool is_nested_kind(PerchKind kind) { return kind == PerchKind::Psyche || kind == PerchKind::Worker; }

}  // namespace

bool is_safe_perch_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  if (id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return is_plain_native_name(id);
}

std::string_view to_text(PerchKind kind) {
  static constexpr std::array<std::string_view, 5> kNames{"Self_", "Psyche", "Worker", "Spine", "Touch"};
  // Indexed by the enum's value, so the names must stay in the order of PerchKind.
  return kNames[static_cast<std::size_t>(kind)];
}

PerchKind classify_perch_id(std::string_view id) {
  if (is_worker_id(id)) return PerchKind::Worker;
  if (has_suffix_after_something(id, kPsycheSuffix)) return PerchKind::Psyche;
  if (has_suffix_after_something(id, "-spine")) return PerchKind::Spine;
  if (has_suffix_after_something(id, "-touch")) return PerchKind::Touch;
  return PerchKind::Self_;
}

std::optional<std::string> infer_parent_id(std::string_view id, PerchKind kind) {
  switch (kind) {
    case PerchKind::Psyche:
      if (!id.ends_with(kPsycheSuffix)) return std::nullopt;
      // "ada-psyche" is 10 bytes and the suffix 7, so the first 3 remain: "ada".
      return std::string(id.substr(0, id.size() - kPsycheSuffix.size()));
    case PerchKind::Worker:
      if (!is_worker_id(id)) return std::nullopt;
      return std::string(id.substr(0, id.rfind("-w")));
    default:
      return std::nullopt;
  }
}

std::filesystem::path resolve_perch_dir(std::string_view id, std::optional<std::string_view> parent) {
  const PerchKind kind = classify_perch_id(id);
  if (!is_nested_kind(kind)) return perch_dir(id);
  // A parent given by the caller wins over the one the id implies.
  if (parent) return nested_perch_dir(*parent, id);
  if (const std::optional<std::string> inferred = infer_parent_id(id, kind)) {
    return nested_perch_dir(*inferred, id);
  }
  report_diagnostic("perch_path: inference failed for id=" + std::string(id) + " kind=" + std::string(to_text(kind)) +
                    ", falling back to flat");
  return perch_dir(id);
}

std::filesystem::path resolve_ready_path(std::string_view id) { return ready_path(resolve_perch_dir(id)); }

bool can_name_perch_dir(std::string_view id) {
  if (!is_safe_perch_id(id)) return false;
  const PerchKind kind = classify_perch_id(id);
  if (!is_nested_kind(kind)) return true;
  const std::optional<std::string> parent = infer_parent_id(id, kind);
  // "..-psyche" is neither "." nor ".." itself, but its parent is "..", which would lead the
  // nested path out.
  return !parent || is_safe_perch_id(*parent);
}

std::optional<std::filesystem::path> checked_perch_dir(std::string_view id) {
  if (!can_name_perch_dir(id)) return std::nullopt;
  return resolve_perch_dir(id);
}

std::optional<std::filesystem::path> existing_perch_dir(std::string_view id) {
  // Resolving a directory creates the veskery directory, so look for it first.
  if (!can_name_perch_dir(id) || !existing_veskery_dir()) return std::nullopt;
  std::filesystem::path dir = resolve_perch_dir(id);
  std::error_code ec;
  // With the error_code overload, a failed lookup answers false instead of throwing, so it too
  // ends in nullopt.
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace vesk
