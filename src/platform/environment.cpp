#include "platform/environment.hpp"

namespace vesk {

std::string_view describe(EnvError error) {
  switch (error) {
    case EnvError::NotPresent: return "environment variable not found";
    case EnvError::NotUnicode: return "environment variable was not valid unicode";
  }
  return "environment variable not found";
}

}  // namespace vesk
