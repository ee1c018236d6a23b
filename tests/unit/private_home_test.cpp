// A home the system makes is private to its user, whatever the umask; a home
// made before is left as it is.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "base/text/text.hpp"
#include "common/sqlite/sqlite.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/child.hpp"
#include "helpers/temp_home.hpp"
#include "platform/private_files.hpp"
#include "vesk/perch/perch_claim.hpp"

namespace fs = std::filesystem;
using ::testing::IsEmpty;

namespace vesk {
namespace {

using PrivateHome = test::TempHome;

#ifndef _WIN32
// `root` and every entry below it, each with its permission bits in octal.
std::map<std::string, std::string> modes_under(const fs::path& root) {
  std::map<std::string, std::string> modes;
  const auto mode_of = [](const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::string("?");
    char text[8];
    std::snprintf(text, sizeof text, "%s%03o", S_ISDIR(info.st_mode) ? "d" : "", info.st_mode & 07777);
    return std::string(text);
  };
  modes["."] = mode_of(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    modes[fs::relative(entry.path(), root).generic_string()] = mode_of(entry.path());
  }
  return modes;
}
#endif

TEST_F(PrivateHome, EverythingTheCommandsMakeIsPrivate) {
#ifdef _WIN32
  GTEST_SKIP() << "file modes are POSIX";
#else
  // The usual umask, which alone would leave everything readable by all.
  const mode_t saved_umask = ::umask(022);
  const fs::path fresh = home() / "fresh";
  const test::EnvScope env("ZANT_HOME", path_to_text(fresh));

  auto claim = perch::claim_perch({.id = "alpha"});
  ASSERT_TRUE(claim.has_value());
  ASSERT_TRUE(perch::announce(*claim, "127.0.0.1:1").has_value());  // nothing listens: sends are spooled
  EXPECT_EQ(test::run_vesk({"send", "alpha", "one"}).status, 0);
  // A reader keeps the spool open, so its WAL file outlives the next send.
  auto reader = sqlite::Connection::open_existing(claim->dir / "spool.db");
  ASSERT_TRUE(reader.has_value());
  ASSERT_TRUE(reader->exec("BEGIN; SELECT COUNT(*) FROM messages").has_value());
  EXPECT_EQ(test::run_vesk({"send", "alpha", "two"}).status, 0);
  (void)test::run_vesk({"list"});
  (void)test::run_vesk({"doctor"});
  ::umask(saved_umask);

  const auto modes = modes_under(fresh);
  ASSERT_TRUE(modes.contains("veskery/alpha/spool.db-wal"));
  std::map<std::string, std::string> open;
  for (const auto& [name, mode] : modes) {
    if (mode != (mode.starts_with('d') ? "d700" : "600")) open[name] = mode;
  }
  EXPECT_THAT(open, IsEmpty());
#endif
}

TEST_F(PrivateHome, AnExistingHomeKeepsItsModes) {
#ifdef _WIN32
  GTEST_SKIP() << "file modes are POSIX";
#else
  const fs::path old = home() / "old";
  fs::create_directories(old / "veskery" / "beta");
  for (const fs::path& dir : {old, old / "veskery", old / "veskery" / "beta"}) {
    fs::permissions(dir, fs::perms(0755));
  }
  const test::EnvScope env("ZANT_HOME", path_to_text(old));
  EXPECT_EQ(test::run_vesk({"send", "beta", "hi"}).status, 0);
  (void)test::run_vesk({"list"});

  const auto modes = modes_under(old);
  for (const char* dir : {".", "veskery", "veskery/beta"}) EXPECT_EQ(modes.at(dir), "d755") << dir;
  EXPECT_EQ(modes.at("veskery/beta/spool.db"), "600");  // what is new is private

  // `vesk init` makes such a home private and says so, once.
  const test::VeskRun init = test::run_vesk({"init"});
  EXPECT_NE(init.out.find(R"("made_private":true)"), std::string::npos) << init.out << init.err;
  const auto after = modes_under(old);
  for (const char* dir : {".", "veskery", "pulses"}) EXPECT_EQ(after.at(dir), "d700") << dir;
  EXPECT_EQ(after.at("veskery/beta"), "d755");  // out of others' reach behind the root
  EXPECT_NE(test::run_vesk({"init"}).out.find(R"("made_private":false)"), std::string::npos);
#endif
}

// Outside %LOCALAPPDATA% a new directory gets a protected DACL of three
// entries (the user, SYSTEM, Administrators); inside it, it inherits.
TEST_F(PrivateHome, DirectoriesOutsideTheUserDataGetAPrivateAcl) {
#ifndef _WIN32
  GTEST_SKIP() << "access control lists are Windows'";
#else
  const test::EnvScope env("LOCALAPPDATA", path_to_text(home() / "local"));
  const fs::path shared = home() / "shared" / "zant";
  const fs::path local = home() / "local" / "zant";
  ASSERT_TRUE(create_private_directories(shared).has_value());
  ASSERT_TRUE(create_private_directories(local).has_value());

  const auto acl_of = [](const fs::path& dir) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    EXPECT_EQ(::GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                      nullptr, &descriptor),
              ERROR_SUCCESS);
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const std::pair<bool, int> acl{(control & SE_DACL_PROTECTED) != 0, dacl != nullptr ? dacl->AceCount : -1};
    ::LocalFree(descriptor);
    return acl;
  };
  // Wine makes the directories but keeps no access control lists of its own.
  if (test::running_under_wine()) GTEST_SKIP() << "Wine keeps no access control lists";
  EXPECT_EQ(acl_of(shared), std::make_pair(true, 3));
  EXPECT_EQ(acl_of(shared.parent_path()), std::make_pair(true, 3));
  EXPECT_FALSE(acl_of(local).first);
#endif
}

}  // namespace
}  // namespace vesk
