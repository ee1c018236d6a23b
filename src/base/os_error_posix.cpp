#include <cerrno>
#include <system_error>

#include "base/os_error.hpp"

namespace vesk {
namespace {

ErrorKind kind_of(int code) {
  switch (code) {
    case ENOENT: return ErrorKind::NotFound;
    case EBUSY:
    case EAGAIN: return ErrorKind::Busy;
    case ETIMEDOUT: return ErrorKind::TimedOut;
    case EACCES:
    case EPERM:
    case ECONNREFUSED: return ErrorKind::Refused;
    default: return ErrorKind::Io;
  }
}

}  // namespace

Error posix_error(int code) {
  return Error(std::system_category().message(code), kind_of(code), ErrorDomain::Posix, code);
}

}  // namespace vesk
