// vesk connect <client> [--id ID] [--project DIR | --user] [--dry-run] [--remove]

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/text/text.hpp"
#include "common/outcomes/outcomes.hpp"
#include "common/veskery/caller.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/connect/connect.hpp"

namespace fs = std::filesystem;

namespace vesk::cli {
namespace {

std::string_view verb(FileChange change, bool dry_run) {
  switch (change) {
    case FileChange::Created: return dry_run ? "would create" : "created";
    case FileChange::Updated: return dry_run ? "would update" : "updated";
    case FileChange::Deleted: return dry_run ? "would delete" : "deleted";
    case FileChange::Unchanged: return "unchanged";
  }
  return "unchanged";
}

std::string readable(const ConnectOutcome& outcome) {
  std::string text = outcome.client + " (" + outcome.scope + "): ";
  text += outcome.removed ? "vesk taken out" : "vesk is the perch " + outcome.perch.value_or("");
  for (const ConnectedFile& file : outcome.files) {
    text += "\n  " + std::string(verb(file.change, outcome.dry_run)) + " " + file.path;
    if (file.backup) text += " (backup: " + *file.backup + ")";
    if (!file.diff) continue;
    std::string_view diff = *file.diff;
    while (!diff.empty()) {
      const std::size_t feed = diff.find('\n');
      text += "\n    " + std::string(diff.substr(0, feed));
      diff.remove_prefix(feed == std::string_view::npos ? diff.size() : feed + 1);
    }
  }
  if (outcome.tools_approved) {
    text += "\nvesk's own tools are approved (default_tools_approval_mode = \"approve\"): "
            "codex exec calls them without asking";
  }
  return text;
}

void run_connect(const Arguments& arguments, Context& context) {
  const std::string name = *arguments.positional(0);
  const std::optional<connect::Client> client = connect::client_from_text(name);
  if (!client) {
    return usage_error(context, "unknown client " + cli::quoted(name) + " (known: " + std::string(connect::kClientNames) + ")");
  }
  const bool user = arguments.flag("--user");
  const std::optional<std::string> project = arguments.value("--project");
  if (user && project) return usage_error(context, "--project and --user exclude each other");
  if (project && !connect::has_project_scope(*client)) {
    return usage_error(context, name + " has no project configuration: use --user");
  }
  ConnectRequest request{.client = *client, .perch = {}, .project = {}, .dry_run = arguments.flag("--dry-run"),
                         .remove = arguments.flag("--remove")};
  if (!request.remove) {
    const std::optional<std::string> id = arguments.value("--id") ? arguments.value("--id") : caller_perch_id();
    if (!id) return usage_error(context, "no perch id: give --id or set VESK");
    if (!check_perch_id(context, *id)) return;
    request.perch = *id;
  }
  if (!user && connect::has_project_scope(*client)) {
    std::error_code ec;
    const fs::path dir = fs::absolute(project ? path_from_text(*project) : fs::current_path(ec), ec);
    if (ec || !fs::is_directory(dir, ec)) {
      return fail(context, 1, "no project directory " + cli::quoted(project.value_or(".")));
    }
    request.project = dir;
  }
  const auto outcome = connect_client(request);
  if (!outcome) return fail(context, 1, outcome.error().message);
  print_outcome(context, *outcome, readable);
}

}  // namespace

extern const Command connect_command{
    .name = "connect",
    .summary = "Write vesk into an agent client's configuration",
    .usage = "<client> [--id ID] [--project DIR | --user] [--dry-run] [--remove]",
    .positionals = {{"client", "claude, codex, gemini, cursor, vscode or claude-desktop"}},
    .options = {{"--id", "ID", "The perch the client's sessions are (default: $VESK)"},
                {"--project", "DIR", "The configuration of the project in DIR (default: the current directory)"},
                {"--user", "", "The user's own configuration instead of a project's"},
                {"--dry-run", "", "Show the change, write nothing"},
                {"--remove", "", "Take vesk's entries out again"}},
    .details =
        "Writes the client's MCP server entry for vesk (\"vesk mcp\", with VESK and,\n"
        "when set, ZANT_HOME in its env) and, where the client has hooks, the\n"
        "\"vesk hook\" entries that bring waiting messages to the model. For Codex it\n"
        "also approves vesk's own tools (default_tools_approval_mode = \"approve\"),\n"
        "without which codex exec refuses every call. Only vesk's entries change;\n"
        "everything else in the files stays as it was, comments included. A file\n"
        "that changes is written atomically, its old content kept beside it as\n"
        "<file>.vesk.bak, both with the file's mode; a file that cannot be parsed\n"
        "(or that vesk's entry cannot be added to as the client's format has it)\n"
        "is left alone and nothing is written. --remove takes vesk's entries out,\n"
        "and deletes a file that held nothing else, and the directories that\n"
        "leaves empty. Claude Desktop has only the user's configuration. The\n"
        "JSON is\n"
        "  {\"client\",\"perch\",\"scope\",\"dry_run\",\"removed\",\n"
        "   \"files\":[{\"path\",\"change\",\"backup\",\"diff\"},...],\"tools_approved\"}\n",
    .exit_status =
        "  0  the configuration holds vesk's entries (or, with --remove, no longer does)\n"
        "  1  a file could not be read, parsed or written, or there is no such project directory\n",
    .run = run_connect,
};

}  // namespace vesk::cli
