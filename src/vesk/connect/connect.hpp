#pragma once
// The connect command: vesk written into an agent client's own configuration
// (its MCP server entry and, where the client has them, its hook entries), or
// taken out of it again, with nothing else in those files changed.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"
#include "vesk/connect/clients.hpp"

namespace vesk {

struct ConnectRequest {
  connect::Client client = connect::Client::Claude;
  std::string perch;                             // the id the client's session is (unused by remove)
  std::optional<std::filesystem::path> project;  // a project's configuration; none: the user's
  bool dry_run = false;                          // compute and show the change, write nothing
  bool remove = false;                           // take vesk's entries out instead
};

// Every file is read and edited before any is written: a file that cannot be
// read or parsed fails the whole request with nothing written ("<path>: <why>").
// A file that changes is written atomically, its old content first copied to
// "<name>.vesk.bak" beside it, both with the file's access (a new file gets an
// ordinary new file's); a file that held only vesk's entries is deleted by
// remove, with the directories its deletion leaves empty below the client's
// starting directory. Links at a file's path are followed: the file a user links to
// from a dotfile directory is the one edited. A deleted file gets no backup:
// it held nothing but vesk's.
std::expected<ConnectOutcome, Error> connect_client(const ConnectRequest& request);

// Where a file's backup goes.
std::filesystem::path backup_path(const std::filesystem::path& file);

}  // namespace vesk
