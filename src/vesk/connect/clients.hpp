#pragma once
// The agent clients `vesk connect` knows, and for each one the files that
// hold its MCP servers and its hooks, and how it writes them: one table.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesk::connect {

enum class Client { Claude, Codex, Gemini, Cursor, VsCode, ClaudeDesktop };

// "claude", "codex", "gemini", "cursor", "vscode", "claude-desktop".
std::string_view to_text(Client client);
std::optional<Client> client_from_text(std::string_view text);
inline constexpr std::string_view kClientNames = "claude, codex, gemini, cursor, vscode, claude-desktop";

// Whether the client reads a project's own configuration (Claude Desktop has
// only the user's).
bool has_project_scope(Client client);

// How a client lists the commands of its hook events.
enum class HookLayout {
  Grouped,  // "Event": [{"hooks": [{"type": "command", "command": C}]}]
  Flat,     // "Event": [{"type": "command", "command": C}]
  Versioned,  // "event": [{"command": C}], beside "version": 1
};

struct HookEntries {
  HookLayout layout = HookLayout::Grouped;
  std::vector<std::string_view> events;  // the events whose answer reaches the model
  std::string command;                   // "vesk hook", with --client where the contract differs
};

// One configuration file and what vesk keeps in it.
struct ConfigFile {
  std::filesystem::path path;
  std::filesystem::path base;              // the directory the client's path starts from (the project's, the
                                           // home, ...): what lies between is taken out when left empty
  bool toml = false;                       // a TOML file (else JSON with comments)
  std::vector<std::string> servers;        // where the MCP server entries are; empty: none here
  bool typed_server = false;               // the entry says "type": "stdio"
  std::optional<HookEntries> hooks;        // the hook entries, when this file holds them
};

// The files of `client` for a project in `project_dir`, or the user's when
// there is none. Errors: a variable the user's directories need is missing.
std::expected<std::vector<ConfigFile>, Error> client_files(Client client,
                                                           const std::optional<std::filesystem::path>& project_dir);

// Whether `command` (a hook's command line) runs `vesk hook`: vesk's own entry.
bool is_vesk_hook_command(std::string_view command);

}  // namespace vesk::connect
