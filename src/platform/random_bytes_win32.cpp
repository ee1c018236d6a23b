#include <windows.h>
// After windows.h, which bcrypt.h needs.
#include <bcrypt.h>

#include <algorithm>
#include <string>

#include "platform/random_bytes.hpp"

namespace vesk {

std::expected<void, Error> fill_random_bytes(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, 1u << 20));
    const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + filled), chunk,
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
      return std::unexpected(Error("cannot read the system's random source: status " +
                                       std::to_string(static_cast<unsigned long>(status)),
                                   ErrorKind::Io));
    }
    filled += chunk;
  }
  return {};
}

}  // namespace vesk
