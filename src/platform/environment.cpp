/*
 * Builds the two errors for a variable without text, keeping their wording and kinds together.
 */
#include "platform/environment_errors.hpp"

namespace vesk {

Error variable_not_found() { return Error("environment variable not found", ErrorKind::NotFound); }

Error variable_not_text() { return Error("environment variable was not valid unicode", ErrorKind::InvalidData); }

}  // namespace vesk
