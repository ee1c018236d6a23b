#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/registry/registry.hpp"
#include "helpers/child.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

class Registry : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    veskery_ = home() / "veskery";
    fs::create_directories(veskery_);
  }

  // Adds a row the way a listening agent would; `pid` is SQL so that rows of any
  // type can be written.
  void add(std::string_view id, std::string_view address, std::string_view pid_sql) {
    auto db = open_registry(veskery_);
    ASSERT_TRUE(db.has_value());
    auto insert = db->prepare("INSERT INTO agents (id, address, pid, started) VALUES (?1, ?2, " +
                              std::string(pid_sql) + ", 'now')");
    ASSERT_TRUE(insert.has_value()) << insert.error().message;
    ASSERT_TRUE(insert->bind(1, id) && insert->bind(2, address));
    ASSERT_TRUE(insert->run().has_value());
  }
  void add(std::string_view id, std::uint32_t pid) { add(id, "127.0.0.1:1", std::to_string(pid)); }

  std::set<std::string> ids() {
    auto db = open_registry(veskery_);
    auto query = db->prepare("SELECT id FROM agents");
    std::set<std::string> found;
    while (query && query->step().value_or(false)) found.insert(query->column_text(0).value_or("?"));
    return found;
  }

  fs::path veskery_;
};

TEST_F(Registry, LookupWithoutRegistryCreatesItAndFindsNothing) {
  EXPECT_EQ(registry_pid_of("alpha", veskery_), std::nullopt);
  EXPECT_TRUE(fs::is_regular_file(veskery_ / ".registry"));
  EXPECT_EQ(registry_address_of("alpha", veskery_), std::nullopt);
  EXPECT_TRUE(ids().empty());
}

TEST_F(Registry, LookupsReadOnlyUsableValues) {
  add("alpha", "127.0.0.1:4000", "1234");
  add("v6", "[::1]:4001", "0");
  add("max", "x", "4294967295");
  add("negative", "x", "-1");
  add("too-big", "x", "4294967296");
  add("text-pid", "x", "'abc'");
  add("real-pid", "x", "12.5");
  add("blob-address", "x", "1");
  {
    auto db = open_registry(veskery_);
    ASSERT_TRUE(db->exec("UPDATE agents SET address = X'3132' WHERE id = 'blob-address'").has_value());
  }
  const struct {
    const char* id;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> address;
  } cases[] = {
      {"alpha", 1234, "127.0.0.1:4000"},
      {"v6", 0, "[::1]:4001"},
      {"max", 4294967295u, "x"},
      {"negative", std::nullopt, "x"},
      {"too-big", std::nullopt, "x"},
      {"text-pid", std::nullopt, "x"},
      {"real-pid", std::nullopt, "x"},
      {"blob-address", 1, std::nullopt},
      {"missing", std::nullopt, std::nullopt},
      {"ALPHA", std::nullopt, std::nullopt},  // ids are case-sensitive
      {"' OR '1'='1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry_pid_of(c.id, veskery_), c.pid) << c.id;
    EXPECT_EQ(registry_address_of(c.id, veskery_), c.address) << c.id;
  }
}

TEST_F(Registry, DeleteRemovesOnlyThatAgent) {
  add("alpha", 1);
  add("bravo", 2);
  EXPECT_TRUE(registry_delete("alpha", veskery_).has_value());
  EXPECT_TRUE(registry_delete("nobody", veskery_).has_value());
  EXPECT_TRUE(registry_delete("' OR '1'='1", veskery_).has_value());
  EXPECT_EQ(ids(), std::set<std::string>{"bravo"});
}

TEST_F(Registry, PruneRemovesExactlyTheDeadAgents) {
  auto running = test::ChildProcess::sleeper();
  const std::uint32_t gone = test::dead_pid();
  add("live", running.pid());
  add("dead", gone);
  add("pid-zero", 0);  // 0 is never alive
  add("negative", "x", "-1");
  add("too-big", "x", "4294967296");
  add("text-pid", "x", "'abc'");
  add("dead-too", gone);
  EXPECT_TRUE(registry_prune_dead(veskery_).has_value());
  EXPECT_EQ(ids(), (std::set<std::string>{"live", "negative", "too-big", "text-pid"}));

  running.kill_and_reap();
  EXPECT_TRUE(registry_prune_dead(veskery_).has_value());
  EXPECT_EQ(ids(), (std::set<std::string>{"negative", "too-big", "text-pid"}));
}

TEST_F(Registry, PruneOfAnEmptyRegistrySucceeds) {
  EXPECT_TRUE(registry_prune_dead(veskery_).has_value());
  EXPECT_TRUE(ids().empty());
}

TEST_F(Registry, MissingVeskeryDirectoryIsNeitherCreatedNorUsable) {
  const fs::path missing = home() / "absent";
  EXPECT_EQ(registry_pid_of("alpha", missing), std::nullopt);
  EXPECT_EQ(registry_address_of("alpha", missing), std::nullopt);
  EXPECT_FALSE(registry_delete("alpha", missing).has_value());
  const auto pruned = registry_prune_dead(missing);
  ASSERT_FALSE(pruned.has_value());
  EXPECT_NE(pruned.error().code, 0);
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace vesk
