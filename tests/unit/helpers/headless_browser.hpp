#pragma once
// Debian's Chromium, headless, driven over its DevTools protocol (a
// WebSocket on a loopback port it picks): open a page, evaluate expressions
// in it as it lives on (event streams and all), and take a screenshot. For
// the browser test of the web page and its benchmark.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vesk::test {

class HeadlessBrowser {
 public:
  // Starts `chromium` with a fresh profile in `profile` (created) and a
  // window of 1400x900, and connects to its first page.
  static std::expected<std::unique_ptr<HeadlessBrowser>, std::string> start(const std::string& chromium,
                                                                            const std::filesystem::path& profile);
  ~HeadlessBrowser();  // ends the browser

  // Loads `url` in the page (returns once the navigation has begun).
  std::expected<void, std::string> navigate(const std::string& url);
  // The value of a JavaScript expression in the page, as text (String(value)).
  std::expected<std::string, std::string> evaluate(const std::string& expression);
  // Evaluates `expression` until it gives "true", at most `limit`.
  bool wait_for(const std::string& expression, std::chrono::milliseconds limit);
  // A PNG of what the page shows, written to `file`.
  std::expected<void, std::string> screenshot(const std::filesystem::path& file);

  struct State;

 private:
  explicit HeadlessBrowser(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vesk::test
