// Forgetting one perch's lines of the session cache, against a model of the
// line rules. The input is the id, a NUL, then the cache's content.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/text/text.hpp"
#include "common/veskery/session_cache.hpp"
#include "support/check.hpp"
#include "support/scratch_home.hpp"

namespace vesk::fuzz {
namespace {

// Lines end at a line feed, a carriage return before it belonging to the
// terminator; the last line may lack one. Kept lines end in one line feed.
std::string model(std::string_view content, std::string_view id) {
  const std::string suffix = "\t" + std::string(id);
  std::string out;
  std::string line;
  const auto finish = [&](bool terminated) {
    if (terminated && !line.empty() && line.back() == '\r') line.pop_back();
    if (!(line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)) {
      out += line + '\n';
    }
    line.clear();
  };
  for (const char c : content) {
    if (c == '\n') finish(true);
    else line += c;
  }
  if (!line.empty()) finish(false);
  return out;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string_view id = input.substr(0, nul);
  const std::string_view content = input.substr(nul + 1);

  fuzz::scratch_home();
  const std::filesystem::path cache = session_cache_path();
  std::ofstream(cache, std::ios::binary | std::ios::trunc).write(content.data(), static_cast<std::streamsize>(content.size()));
  forget_session(id);
  // A cache that is not UTF-8 is left as it was.
  const std::string expected = is_valid_utf8(content) ? fuzz::model(content, id) : std::string(content);
  FUZZ_CHECK(fuzz::read_all(cache) == expected);
  return 0;
}
