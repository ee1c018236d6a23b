#include "vesk/connect/clients.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "base/text/text.hpp"
#include "platform/environment.hpp"
#include "platform/user_dirs.hpp"

namespace fs = std::filesystem;

namespace vesk::connect {
namespace {

constexpr std::array<std::pair<Client, std::string_view>, 6> kNames{{
    {Client::Claude, "claude"},
    {Client::Codex, "codex"},
    {Client::Gemini, "gemini"},
    {Client::Cursor, "cursor"},
    {Client::VsCode, "vscode"},
    {Client::ClaudeDesktop, "claude-desktop"},
}};

// The events each client answers with something the model reads (an event
// whose answer the client only shows the person, such as VS Code's and
// Cursor's prompt submission, is left out: what it took would reach no one).
HookEntries claude_hooks() {
  return {HookLayout::Grouped, {"SessionStart", "UserPromptSubmit", "PostToolUse", "Stop"}, "vesk hook"};
}
HookEntries gemini_hooks() {
  return {HookLayout::Grouped, {"SessionStart", "BeforeAgent", "AfterTool", "AfterAgent"}, "vesk hook --client gemini"};
}
HookEntries cursor_hooks() {
  return {HookLayout::Versioned, {"sessionStart", "postToolUse", "stop"}, "vesk hook --client cursor"};
}
HookEntries vscode_hooks() {
  return {HookLayout::Flat, {"SessionStart", "PostToolUse", "Stop"}, "vesk hook --client vscode"};
}

// `relative` is the file's path from `base`.
ConfigFile mcp_file(const fs::path& base, const fs::path& relative, std::string servers, bool typed) {
  return {.path = base / relative, .base = base, .toml = false, .servers = {std::move(servers)}, .typed_server = typed,
          .hooks = {}};
}
ConfigFile hooks_file(const fs::path& base, const fs::path& relative, HookEntries hooks) {
  return {.path = base / relative, .base = base, .toml = false, .servers = {}, .typed_server = false,
          .hooks = std::move(hooks)};
}

}  // namespace

std::string_view to_text(Client client) {
  return std::ranges::find(kNames, client, &std::pair<Client, std::string_view>::first)->second;
}

std::optional<Client> client_from_text(std::string_view text) {
  const auto found = std::ranges::find(kNames, text, &std::pair<Client, std::string_view>::second);
  if (found == kNames.end()) return std::nullopt;
  return found->first;
}

bool has_project_scope(Client client) { return client != Client::ClaudeDesktop; }

std::expected<std::vector<ConfigFile>, Error> client_files(Client client, const std::optional<fs::path>& project) {
  auto home = user_home();
  if (!home) return std::unexpected(home.error());
  switch (client) {
    case Client::Claude: {
      if (project) return std::vector{mcp_file(*project, ".mcp.json", "mcpServers", true),
                                      hooks_file(*project, fs::path(".claude") / "settings.json", claude_hooks())};
      // CLAUDE_CONFIG_DIR moves both of the user's files.
      const auto custom = env_var("CLAUDE_CONFIG_DIR");
      if (custom && !custom->empty()) {
        const fs::path dir = path_from_text(*custom);
        return std::vector{mcp_file(dir, ".claude.json", "mcpServers", true),
                           hooks_file(dir, "settings.json", claude_hooks())};
      }
      return std::vector{mcp_file(*home, ".claude.json", "mcpServers", true),
                         hooks_file(*home, fs::path(".claude") / "settings.json", claude_hooks())};
    }
    case Client::Codex: {
      // A CODEX_HOME is the person's directory; the default one lies in the home.
      const auto custom = env_var("CODEX_HOME");
      const bool moved = !project && custom && !custom->empty();
      const fs::path base = project ? *project : moved ? path_from_text(*custom) : *home;
      const fs::path dir = moved ? fs::path() : fs::path(".codex");
      ConfigFile config{.path = base / dir / "config.toml", .base = base, .toml = true, .servers = {"mcp_servers"},
                        .typed_server = false, .hooks = {}};
      return std::vector{std::move(config), hooks_file(base, dir / "hooks.json", claude_hooks())};
    }
    case Client::Gemini: {
      ConfigFile settings =
          mcp_file(project ? *project : *home, fs::path(".gemini") / "settings.json", "mcpServers", false);
      settings.hooks = gemini_hooks();
      return std::vector{std::move(settings)};
    }
    case Client::Cursor: {
      const fs::path base = project ? *project : *home;
      return std::vector{mcp_file(base, fs::path(".cursor") / "mcp.json", "mcpServers", false),
                         hooks_file(base, fs::path(".cursor") / "hooks.json", cursor_hooks())};
    }
    case Client::VsCode: {
      // VS Code reads every file in these hook folders: vesk's is its own.
      if (project) {
        return std::vector{mcp_file(*project, fs::path(".vscode") / "mcp.json", "servers", true),
                           hooks_file(*project, fs::path(".github") / "hooks" / "vesk.json", vscode_hooks())};
      }
      auto config = user_config_dir();
      if (!config) return std::unexpected(config.error());
      return std::vector{mcp_file(*config, fs::path("Code") / "User" / "mcp.json", "servers", true),
                         hooks_file(*home, fs::path(".copilot") / "hooks" / "vesk.json", vscode_hooks())};
    }
    case Client::ClaudeDesktop: {
      auto config = user_config_dir();
      if (!config) return std::unexpected(config.error());
      return std::vector{mcp_file(*config, fs::path("Claude") / "claude_desktop_config.json", "mcpServers", false)};
    }
  }
  return std::unexpected(Error("unknown client"));
}

bool is_vesk_hook_command(std::string_view command) {
  // The first two words, quotes around the program taken off.
  std::size_t at = command.find_first_not_of(" \t");
  if (at == std::string_view::npos) return false;
  std::string program;
  if (command[at] == '"' || command[at] == '\'') {
    const std::size_t close = command.find(command[at], at + 1);
    if (close == std::string_view::npos) return false;
    program = command.substr(at + 1, close - at - 1);
    at = close + 1;
  } else {
    const std::size_t stop = std::min(command.find_first_of(" \t", at), command.size());
    program = command.substr(at, stop - at);
    at = stop;
  }
  const std::size_t rest = command.find_first_not_of(" \t", at);
  if (rest == std::string_view::npos || rest == at) return false;
  const std::string_view second = command.substr(rest, command.find_first_of(" \t", rest) - rest);
  std::string name = program.substr(program.find_last_of("/\\") == std::string::npos ? 0 : program.find_last_of("/\\") + 1);
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return (name == "vesk" || name == "vesk.exe") && second == "hook";
}

}  // namespace vesk::connect
