#pragma once
// The page `vesk web --open` hands to the browser: a file in the home,
// private to the user, that sends the browser on to the server's address.
// The token travels in a file only this user can read, never on the command
// line of the opener or of the browser, which every user of the machine can
// list.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace vesk::web {

class HandoffPage {
 public:
  // Writes <home>/web/open-<port>.html, sending the browser on to `url`.
  static std::expected<HandoffPage, Error> write(const std::string& url, std::uint16_t port);

  HandoffPage(HandoffPage&& other) noexcept;
  HandoffPage& operator=(HandoffPage&&) = delete;
  HandoffPage(const HandoffPage&) = delete;
  HandoffPage& operator=(const HandoffPage&) = delete;
  ~HandoffPage();  // removes the file: the token it holds ends with the server

  const std::filesystem::path& file() const { return file_; }

 private:
  explicit HandoffPage(std::filesystem::path file) : file_(std::move(file)) {}
  std::filesystem::path file_;
};

}  // namespace vesk::web
