// `vesk init`, run as the program itself on a home that does not exist yet.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "base/text/text.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using InitCommand = test::TempHome;
using test::run_vesk;
using test::VeskRun;

// The home and its layout are made once; what exists (a file where a
// directory would go) is left alone; the doctor then finds nothing failing.
TEST_F(InitCommand, MakesTheStandingLayoutOnce) {
  const fs::path fresh = home() / "fresh";
  const test::EnvScope env("ZANT_HOME", path_to_text_lossy(fresh));
  fs::create_directories(fresh);
  fs::permissions(fresh, fs::perms::owner_all);  // private already: nothing for init to narrow
  test::write_file(fresh / "pulses", "not a directory");

  const VeskRun first = run_vesk({"init"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, nlohmann::ordered_json({{"home", path_to_text_lossy(fresh)},
                                       {"created", {"veskery", "psyches/tracked", "status", "logs_latest"}},
                                               {"made_private", false}})
                               .dump() + "\n");
  const auto made = test::snapshot(fresh);
  EXPECT_EQ(test::names_under(fresh), (std::set<std::string>{"veskery", "psyches", "psyches/tracked", "pulses",
                                                             "status", "logs_latest"}));

  const VeskRun again = run_vesk({"--text", "init"});
  EXPECT_EQ(again.out, path_to_text_lossy(fresh) + "\nthe standing layout was already complete\n");
  EXPECT_EQ(test::snapshot(fresh), made);

  // The layout check passes; no other check fails unless git is missing
  // (the tracked check's finding, as under Wine).
  const VeskRun doctor = run_vesk({"doctor"});
  const auto report = nlohmann::json::parse(doctor.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << doctor.out << doctor.err;
  for (const auto& check : report["checks"]) {
    if (check["name"] == "zant layout") {
      EXPECT_EQ(check["status"], "pass") << doctor.out;
    }
    if (check["status"] == "fail") {
      EXPECT_EQ(check["name"], "tracked") << doctor.out;
    }
  }
}

}  // namespace
}  // namespace vesk
