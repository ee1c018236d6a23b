#include "helpers/vesk_child.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace vesk::test {
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::string text = read_file(file).value_or("");
  for (std::size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) {
    std::string line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

VeskChild VeskChild::start(const fs::path& io, const std::vector<std::string>& args) {
  fs::create_directories(io);
  return VeskChild{ChildProcess::start(VESK_PROGRAM, args,
                                       {.input = std::nullopt, .output = io / "out", .error = io / "err"}),
                   io / "out", io / "err"};
}

std::vector<std::string> VeskChild::lines(std::size_t n) const {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::vector<std::string> got;
  while ((got = lines_of(out)).size() < n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  return got;
}

nlohmann::json VeskChild::readiness() const {
  const auto got = lines(1);
  return got.empty() ? nlohmann::json() : nlohmann::json::parse(got[0], nullptr, false);
}

std::string VeskChild::errors() const { return read_file(err).value_or(""); }

}  // namespace vesk::test
