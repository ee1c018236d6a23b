// Links planted at the names the system writes under the home: each one is
// replaced or refused, and the file it points to outside the home is never
// written.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/registry/registry.hpp"
#include "common/veskery/home.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/temp_home.hpp"
#include "platform/links.hpp"
#include "vesk/perch/perch_claim.hpp"
#include "vesk/send.hpp"
#include "vesk/stop/stop.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using PlantedLinks = test::TempHome;

TEST_F(PlantedLinks, NoWriteFollowsALinkAtTheFinalName) {
  const fs::path outside = test::make_scratch_dir("outside");
  const fs::path v = veskery_dir();
  for (const char* id : {"alpha", "beta", "delta"}) test::write_perch(v / id, test::perch_info(), false);

  const struct {
    fs::path link;
    std::string sentinel;       // the content of the file it points to
    bool replaced;              // a file of the system's own stands there afterwards (else the link stays)
    std::function<bool()> act;  // true when the operation ended as it must
  } cases[] = {
      // A queued message marks the perch; the marker is a fresh file.
      {v / "alpha" / ".has-messages", "precious", true,
       [] { return send("alpha", "me", "hi").value_or(SendOutcome{}).status == SendStatus::Queued; }},
      // An empty file is what SQLite would turn into a database.
      {v / "beta" / "spool.db", "", false, [] { return !send("beta", "me", "hi").has_value(); }},
      {v / ".session-cache", "key\tdelta\nkey\tother\n", false, [] {
         (void)stop_one("delta");
         return true;
       }},
      {v / "epsilon" / "info.json", "precious", true, [] {
         auto claim = perch::claim_perch({.id = "epsilon"});
         return claim && perch::announce(*claim, "127.0.0.1:1").has_value();
       }},
      {v / "epsilon" / "ready", "precious", true, [] { return true; }},  // written by the announce above
      // In a veskery directory of its own, so that the host above can register.
      {home() / "other" / ".registry", "", false,
       [&] { return !registry_register("zeta", "127.0.0.1:1", 1, "now", home() / "other").has_value(); }},
  };

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path sentinel = outside / std::to_string(i);
    test::write_file(sentinel, cases[i].sentinel);
    fs::create_directories(cases[i].link.parent_path());
    if (!test::make_link(sentinel, cases[i].link, false)) GTEST_SKIP() << "symbolic links cannot be made here";
    if (!is_link(cases[i].link)) GTEST_SKIP() << "links made here are not seen as links (Wine)";
  }
  const auto before = test::snapshot(outside);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.filename().string());
    EXPECT_TRUE(c.act());
    EXPECT_NE(is_link(c.link), c.replaced);
    if (c.replaced) {
      EXPECT_TRUE(fs::is_regular_file(c.link));
    }
  }
  EXPECT_EQ(test::snapshot(outside), before);
}

}  // namespace
}  // namespace vesk
