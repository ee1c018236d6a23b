#include "common/veskery/names.hpp"
#include "common/veskery/session_cache.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "base/text/text.hpp"
#include "common/veskery/home.hpp"
#include "platform/links.hpp"
#include "platform/private_files.hpp"

namespace fs = std::filesystem;

namespace vesk {

fs::path session_cache_path() { return veskery_dir() / names::kSessionCache; }

void forget_session(std::string_view id) {
  const fs::path path = session_cache_path();
  // A link at the cache's name is not the cache: it is neither read nor rewritten.
  if (is_link(path)) return;
  const std::optional<std::string> text = read_utf8_file(path);
  if (!text) return;

  const std::string suffix = "\t" + std::string(id);
  std::string kept;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.ends_with(suffix)) continue;
    kept.append(line);
    kept.push_back('\n');
  }

  (void)replace_file(path, kept);
}

void clear_session_cache() {
  std::error_code ec;
  fs::remove(session_cache_path(), ec);
}

}  // namespace vesk
