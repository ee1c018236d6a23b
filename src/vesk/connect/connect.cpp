#include "vesk/connect/connect.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "base/text/text.hpp"
#include "platform/environment.hpp"
#include "platform/private_files.hpp"
#include "vesk/connect/config_edit.hpp"
#include "vesk/connect/line_diff.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using connect::ConfigFile;

Error about(const fs::path& path, const Error& error) {
  return Error(path_to_text_lossy(path) + ": " + error.message, error.kind);
}

// What the server entry's env holds: clients pass their servers only a few
// variables of their own, so the home is named there too when it is not the default.
connect::ServerEnvironment server_environment(const std::string& perch) {
  connect::ServerEnvironment environment{.variables = {{"VESK", perch}}};
  if (auto home = env_var("ZANT_HOME"); home && !home->empty()) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path_from_text(*home), ec);
    environment.variables.emplace_back("ZANT_HOME", ec ? *home : path_to_text_lossy(absolute));
  }
  return environment;
}

struct PlannedFile {
  fs::path path;                     // the file itself, links followed
  fs::path base;                     // the directory the client's path starts from
  std::optional<std::string> before;  // none: there is no file
  std::optional<std::string> after;   // none: no file afterwards
};

std::expected<PlannedFile, Error> plan(const ConfigFile& file, const ConnectRequest& request) {
  PlannedFile planned{.path = file.path, .base = file.base, .before = {}, .after = {}};
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(file.path, ec))) {
    planned.path = fs::weakly_canonical(file.path, ec);
    if (ec) return std::unexpected(about(file.path, Error(ec.message(), ErrorKind::Io)));
  }
  const fs::file_status status = fs::status(planned.path, ec);
  if (ec && status.type() != fs::file_type::not_found) {
    return std::unexpected(about(planned.path, Error(ec.message(), ErrorKind::Io)));
  }
  if (status.type() != fs::file_type::not_found) {
    planned.before = read_utf8_file(planned.path);
    if (!planned.before) {
      return std::unexpected(about(planned.path, Error("cannot be read as UTF-8 text", ErrorKind::InvalidData)));
    }
  }
  const std::string text = planned.before.value_or("");
  if (request.remove) {
    if (!planned.before) return planned;
    auto after = connect::without_vesk_entries(file, text);
    if (!after) return std::unexpected(about(planned.path, after.error()));
    planned.after = std::move(*after);
  } else {
    auto after = connect::with_vesk_entries(file, text, server_environment(request.perch));
    if (!after) return std::unexpected(about(planned.path, after.error()));
    planned.after = std::move(*after);
  }
  return planned;
}

FileChange change_of(const PlannedFile& file) {
  if (!file.before) return file.after ? FileChange::Created : FileChange::Unchanged;
  if (!file.after) return FileChange::Deleted;
  return *file.after == *file.before ? FileChange::Unchanged : FileChange::Updated;
}

// Takes out the directories between `file` and `base` that its deletion
// left empty, deepest first (those vesk made for it, or that held nothing
// else). A directory with anything in it, or a link, ends the walk.
void remove_emptied_directories(const fs::path& file, const fs::path& base) {
  std::error_code ec;
  for (fs::path dir = file.parent_path(); dir != base; dir = dir.parent_path()) {
    const fs::path inside = dir.lexically_relative(base);
    if (inside.empty() || inside == "." || *inside.begin() == "..") return;
    if (fs::is_symlink(fs::symlink_status(dir, ec)) || !fs::remove(dir, ec)) return;
  }
}

std::expected<void, Error> write(const PlannedFile& file, FileChange change) {
  std::error_code ec;
  // The files are the person's, outside the home: the backup and the new
  // content take the access the file has (or a new file's, where there is none).
  // A file deleted held only vesk's entries: nothing of anyone else's to keep.
  if (file.before && change != FileChange::Deleted) {
    if (auto saved = replace_file_like(backup_path(file.path), *file.before, file.path); !saved) return saved;
  }
  if (change == FileChange::Deleted) {
    if (!fs::remove(file.path, ec) && ec) return std::unexpected(Error(ec.message(), ErrorKind::Io));
    remove_emptied_directories(file.path, file.base);
    return {};
  }
  fs::create_directories(file.path.parent_path(), ec);
  if (ec) return std::unexpected(Error(ec.message(), ErrorKind::Io));
  return replace_file_like(file.path, *file.after, file.path);
}

// Whether `file` can be written where it goes: no part of the path to it
// stands there as something other than a directory (a file named
// `.claude`, say). Looked at for every file before any is written, so that
// a connect that cannot write one writes none.
std::expected<void, Error> can_be_written(const PlannedFile& file) {
  std::error_code ec;
  for (fs::path dir = file.path.parent_path(); !dir.empty() && dir != dir.parent_path(); dir = dir.parent_path()) {
    const fs::file_status status = fs::status(dir, ec);
    if (!fs::exists(status)) continue;
    if (fs::is_directory(status)) return {};
    return std::unexpected(Error(path_to_text_lossy(dir) + " is not a directory", ErrorKind::Io));
  }
  return {};
}

}  // namespace

fs::path backup_path(const fs::path& file) {
  fs::path backup = file;
  backup += ".vesk.bak";
  return backup;
}

std::expected<ConnectOutcome, Error> connect_client(const ConnectRequest& request) {
  auto files = connect::client_files(request.client, request.project);
  if (!files) return std::unexpected(files.error());
  std::vector<PlannedFile> planned;
  for (const ConfigFile& file : *files) {
    auto one = plan(file, request);
    if (!one) return std::unexpected(one.error());
    planned.push_back(std::move(*one));
  }
  if (!request.dry_run) {
    for (const PlannedFile& file : planned) {
      if (change_of(file) == FileChange::Unchanged || !file.after) continue;
      if (auto writable = can_be_written(file); !writable) return std::unexpected(about(file.path, writable.error()));
    }
  }

  ConnectOutcome outcome{.client = std::string(connect::to_text(request.client)),
                         .perch = request.remove ? std::nullopt : std::optional(request.perch),
                         .scope = request.project ? "project" : "user",
                         .dry_run = request.dry_run,
                         .removed = request.remove,
                         .files = {},
                         .tools_approved = request.client == connect::Client::Codex && !request.remove};
  for (const PlannedFile& file : planned) {
    const FileChange change = change_of(file);
    ConnectedFile entry{.path = path_to_text_lossy(file.path), .change = change, .backup = {}, .diff = {}};
    if (request.dry_run && change != FileChange::Unchanged) {
      entry.diff = connect::line_diff(file.before.value_or(""), file.after.value_or(""));
    } else if (change != FileChange::Unchanged) {
      if (auto written = write(file, change); !written) return std::unexpected(about(file.path, written.error()));
      if (change != FileChange::Deleted && file.before) entry.backup = path_to_text_lossy(backup_path(file.path));
    }
    outcome.files.push_back(std::move(entry));
  }
  return outcome;
}

}  // namespace vesk
