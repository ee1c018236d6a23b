// `vesk connect codex` on every shape a config.toml may give the servers'
// table and vesk's own: what it writes reads back as TOML with vesk's entry
// the table `mcp_servers.vesk` and everything else as it was; what it
// cannot write so it refuses, the file untouched.

#include <gtest/gtest.h>

#include <string>
#include <toml++/toml.h>

#include "base/text/text.hpp"
#include "helpers/connect_files.hpp"
#include "helpers/run_vesk.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::run_vesk;
using test::VeskRun;

struct TomlCase {
  const char* name;
  std::string before;  // the project's .codex/config.toml
  std::string refused;  // part of the error line; empty: connect writes it
};

void PrintTo(const TomlCase& c, std::ostream* os) { *os << c.name; }

const TomlCase kCases[] = {
    {"Empty", "", ""},
    {"OtherServersAsTables", "model = \"o3\"\n\n[mcp_servers.github]\ncommand = \"npx\"\n", ""},
    {"EmptyServersTable", "[mcp_servers]\n\n[profiles.fast]\nmodel = \"o4\"\n", ""},
    {"OtherServersByDottedKeys", "[mcp_servers]\nother.command = \"x\"\n", ""},
    {"ServersByDottedKeysAtTheTop", "mcp_servers.other.command = \"x\"\n", ""},
    {"OldEntryWithItsEnvFirst", "[mcp_servers.vesk.env]\nVESK = \"old\"\n\n[mcp_servers.vesk]\ncommand = \"old\"\n", ""},
    {"OldEnvAlone", "[mcp_servers.vesk.env]\nVESK = \"old\"\n[profiles.fast]\nmodel = \"o4\"\n", ""},
    {"OldEntryWithAnInlineEnv", "[mcp_servers.vesk]\ncommand = \"old\"\nenv = { VESK = \"old\" }\n", ""},
    {"ByteOrderMark", "\xEF\xBB\xBF# mine\n[mcp_servers.github]\ncommand = \"npx\"\n", ""},
    {"ServersInline", "mcp_servers = { other = { command = \"x\" } }\n", "mcp_servers is an inline table"},
    {"ServersInlineEmpty", "mcp_servers = {}\n", "mcp_servers is an inline table"},
    {"ServersAnArrayOfTables", "[[mcp_servers]]\nx = 1\n", "mcp_servers is an array"},
    {"ServersAnInlineArray", "mcp_servers = [{ command = \"x\" }]\n", "mcp_servers is an array"},
    {"ServersAValue", "mcp_servers = \"x\"\n", "mcp_servers is a value"},
    {"EntryInline", "mcp_servers.vesk = { command = \"x\" }\n", "[mcp_servers.vesk] table of its own"},
    {"EntryByDottedKeys", "mcp_servers.vesk.command = \"old\"\n", "[mcp_servers.vesk] table of its own"},
    {"EntryAValue", "[mcp_servers]\nvesk = \"str\"\n", "[mcp_servers.vesk] table of its own"},
    {"EntryAnArrayOfTables", "[[mcp_servers.vesk]]\ncommand = \"x\"\n", "[mcp_servers.vesk] table of its own"},
};

// The file read as TOML, without vesk's table (and a table of servers that
// only it filled): what must stay the same through connect and --remove.
toml::table others_of(const std::string& text) {
  toml::parse_result parsed = toml::parse(text);
  EXPECT_TRUE(parsed) << parsed.error().description() << "\n" << text;
  if (!parsed) return {};
  toml::table table = std::move(parsed).table();
  if (toml::table* servers = table["mcp_servers"].as_table()) {
    servers->erase("vesk");
    if (servers->empty()) table.erase("mcp_servers");
  }
  return table;
}

class ConnectToml : public test::ConnectFiles, public ::testing::WithParamInterface<TomlCase> {};

TEST_P(ConnectToml, WritesOnlyWhatReadsBackAndRefusesTheRestUntouched) {
  const TomlCase& c = GetParam();
  const fs::path config = root_ / "project" / ".codex" / "config.toml";
  test::write_file(config, c.before);
  const auto before = test::snapshot(root_);

  const VeskRun run = run_vesk(args({"codex", "--project", "P"}, {"--id", "bob"}));
  if (!c.refused.empty()) {
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find(path_to_text_lossy(config)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.refused), std::string::npos) << run.err;
    EXPECT_EQ(test::snapshot(root_), before);
    // Taking out what is not there changes nothing either, whether it reads the file or not.
    (void)run_vesk(args({"codex", "--project", "P"}, {"--remove"}));
    EXPECT_EQ(test::snapshot(root_), before);
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  const auto after = test::read_file(config);
  ASSERT_TRUE(after);
  SCOPED_TRACE(*after);
  toml::parse_result parsed = toml::parse(*after);
  ASSERT_TRUE(parsed) << parsed.error().description();
  const toml::table& table = parsed.table();
  const toml::table* vesk = table.at_path("mcp_servers.vesk").as_table();
  ASSERT_NE(vesk, nullptr);
  EXPECT_EQ((*vesk)["command"].value_or(std::string()), "vesk");
  EXPECT_EQ((*vesk)["args"][0].value_or(std::string()), "mcp");
  EXPECT_EQ((*vesk)["default_tools_approval_mode"].value_or(std::string()), "approve");
  EXPECT_EQ((*vesk)["env"]["VESK"].value_or(std::string()), "bob");
  EXPECT_NE((*vesk)["env"]["ZANT_HOME"].value_or(std::string()), "");
  EXPECT_EQ(others_of(*after), others_of(c.before));
  EXPECT_EQ(after->starts_with("\xEF\xBB\xBF"), c.before.starts_with("\xEF\xBB\xBF"));

  const VeskRun removed = run_vesk(args({"codex", "--project", "P"}, {"--remove"}));
  ASSERT_EQ(removed.status, 0) << removed.err;
  const std::string rest = test::read_file(config).value_or("");
  EXPECT_EQ(others_of(rest), others_of(c.before));
  EXPECT_EQ(toml::parse(rest).table().at_path("mcp_servers.vesk").node(), nullptr);
  // A file that held no entry of vesk's gets its bytes back.
  if (c.before.find("vesk") == std::string::npos) {
    EXPECT_EQ(rest, c.before);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ConnectToml, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk
