// Replacing a file whole: a reader that has the old file open for a moment
// does not make the replace fail (on Windows it is waited for), and sees the
// old content to the end.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "helpers/temp_home.hpp"
#include "platform/private_files.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

TEST(ReplaceFile, AReaderHoldingTheFileIsWaitedForNotFailed) {
  const std::filesystem::path dir = test::make_scratch_dir("replace");
  const std::filesystem::path file = dir / "presence.json";
  ASSERT_TRUE(replace_file(file, "old"));
  auto reader = std::make_unique<std::ifstream>(file, std::ios::binary);
  ASSERT_TRUE(*reader);
  std::string seen;
  std::thread closes([&] {
    std::this_thread::sleep_for(100ms);
    seen.assign(std::istreambuf_iterator<char>(*reader), {});
    reader.reset();
  });
  const auto replaced = replace_file(file, "new");
  closes.join();
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(seen, "old");
  EXPECT_EQ(test::read_file(file), "new");

  // A directory in the way is no reader to wait for.
  std::filesystem::create_directories(dir / "taken" / "inside");
  EXPECT_FALSE(replace_file(dir / "taken", "new"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vesk
