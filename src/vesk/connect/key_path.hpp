#pragma once
// A member's path in a client's configuration, as its messages name it.

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::connect {

// The first `count` parts of `path`, joined with "." ("mcp_servers.vesk").
inline std::string dotted(const std::vector<std::string>& path, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i ? "." : "") + path[i];
  return text;
}

inline std::string dotted(const std::vector<std::string>& path) { return dotted(path, path.size()); }

}  // namespace vesk::connect
