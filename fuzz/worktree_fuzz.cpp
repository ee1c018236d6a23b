// Git's worktree listing and prune dry run as the tracked inspection reads
// them. The first byte picks the parser; the rest is git's output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/tracked/tracked.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // Every name stands in the text right after "worktrees/" and ends before
    // a colon or white space.
    for (const std::string& name : parse_prune_dry_run(text)) {
      FUZZ_CHECK(!name.empty());
      FUZZ_CHECK(name.find_first_of(": \t\r\n") == std::string::npos);
      FUZZ_CHECK(text.find("worktrees/" + name) != std::string_view::npos);
    }
    return 0;
  }
  std::size_t blocks_with_path_line = 0;
  for (const PorcelainEntry& entry : parse_worktree_porcelain(text)) {
    ++blocks_with_path_line;
    FUZZ_CHECK(entry.path.find('\n') == std::string::npos);
    FUZZ_CHECK(text.find("worktree " + entry.path) != std::string_view::npos);
    if (!entry.branch) continue;
    FUZZ_CHECK(text.find("branch " + *entry.branch) != std::string_view::npos);
    // A recognised branch is exactly its prefix and a non-empty name.
    if (const std::optional<BranchRef> ref = parse_branch_ref(*entry.branch)) {
      FUZZ_CHECK(!ref->name.empty());
      FUZZ_CHECK(*entry.branch == std::string("refs/heads/") + (ref->kind == WorktreeKind::Agent ? "a-" : "p-") +
                                      ref->name);
    }
  }
  FUZZ_CHECK(blocks_with_path_line <= text.size() / 9);
  return 0;
}
