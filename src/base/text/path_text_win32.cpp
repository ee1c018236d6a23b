#include "base/text/text.hpp"
#include "base/text/wide.hpp"

// On Windows a name is UTF-16; it is text when it has no unpaired surrogate.

namespace vesk {
namespace {

std::u16string_view units_of(const std::filesystem::path& path) {
  const std::wstring& w = path.native();
  return {reinterpret_cast<const char16_t*>(w.data()), w.size()};
}

}  // namespace

std::optional<std::string> path_to_text(const std::filesystem::path& path) {
  return utf16_to_utf8(units_of(path));
}

std::string path_to_text_lossy(const std::filesystem::path& path) {
  return utf16_to_utf8_lossy(units_of(path));
}

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(wide(text));
}

}  // namespace vesk
