// vesk list [--online] [--live] [--psyches]

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/outcomes/outcomes.hpp"
#include "vesk/cli/cli.hpp"
#include "vesk/list/list.hpp"

namespace vesk::cli {
namespace {

constexpr std::string_view kCommand = "list";

struct ListFlags {
  bool online = false;
  bool live = false;
  bool psyches = false;
};

// Characters, not bytes, so that non-ASCII ids keep the columns aligned.
std::size_t display_width(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One row per perch, online ones first: id, state, pending count, online or
// offline, and a "*" for a live perch.
std::string render_table(const ListOutcome& outcome) {
  if (outcome.online.empty() && outcome.offline.empty()) return "no perches";
  using Row = std::array<std::string, 5>;
  std::vector<Row> rows{{"ID", "STATE", "PENDING", "STATUS", "LIVE"}};
  for (const auto* perches : {&outcome.online, &outcome.offline}) {
    for (const PerchInfo& p : *perches) {
      rows.push_back({p.id, p.state, std::to_string(p.pending), p.online ? "online" : "offline", p.is_live ? "*" : ""});
    }
  }
  std::array<std::size_t, 5> widths{};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], display_width(row[i]));
  }
  std::string table;
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line.append(widths[i] - display_width(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!table.empty()) table += '\n';
    table += line;
  }
  return table;
}

}  // namespace

void add_list_command(CLI::App& app, Context& context) {
  auto flags = std::make_shared<ListFlags>();
  CLI::App* command = app.add_subcommand(std::string(kCommand), "List the perches, online and offline, with their waiting messages");
  command->add_flag("--online", flags->online, "Only perches that are online now");
  command->add_flag("--live", flags->live, "Only perches in the live state");
  command->add_flag("--psyches", flags->psyches, "Include perches in the psyche state");
  command->callback([flags, &context] {
    const ListOutcome outcome = list(flags->online, flags->live, flags->psyches);
    print_outcome(context, kCommand, outcome, render_table);
  });
}

}  // namespace vesk::cli
