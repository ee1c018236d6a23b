#include "vesk/web/handoff_page.hpp"

#include <system_error>
#include <utility>

#include "base/text/text.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/names.hpp"
#include "platform/private_files.hpp"

namespace fs = std::filesystem;

namespace vesk::web {
namespace {

// The server's address is its own making (digits and a hex token), yet
// escaped as any attribute's text.
std::string attribute_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::expected<HandoffPage, Error> HandoffPage::write(const std::string& url, std::uint16_t port) {
  const fs::path dir = home_root() / names::kWeb;
  if (auto made = create_private_directories(dir); !made) {
    return std::unexpected(made.error().with_context("cannot create " + path_to_text_lossy(dir) + ": "));
  }
  fs::path file = dir / ("open-" + std::to_string(port) + ".html");
  const std::string address = attribute_text(url);
  const std::string page = "<!doctype html>\n<meta charset=\"utf-8\">\n<title>vesk</title>\n"
                           "<meta http-equiv=\"refresh\" content=\"0;url=" + address + "\">\n"
                           "<a href=\"" + address + "\">Open the vesk page</a>\n";
  if (auto written = replace_file(file, page); !written) {
    return std::unexpected(written.error().with_context("cannot write " + path_to_text_lossy(file) + ": "));
  }
  return HandoffPage(std::move(file));
}

HandoffPage::HandoffPage(HandoffPage&& other) noexcept : file_(std::exchange(other.file_, {})) {}

HandoffPage::~HandoffPage() {
  if (file_.empty()) return;
  std::error_code ec;
  fs::remove(file_, ec);
}

}  // namespace vesk::web
