#include "helpers/log_lines.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vesk::test {

std::vector<std::string> lines_in(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> bodies_in(const std::vector<std::string>& lines) {
  std::vector<std::string> bodies;
  for (const std::string& line : lines) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object() || !json.contains("body")) {
      ADD_FAILURE() << "not a log line: " << line;
      continue;
    }
    bodies.push_back(json["body"].get<std::string>());
  }
  return bodies;
}

}  // namespace vesk::test
