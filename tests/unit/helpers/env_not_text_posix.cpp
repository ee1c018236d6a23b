/*
 * Puts 0xFF, a byte that UTF-8 never contains, into an environment variable.
 */
#include <cstdlib>

#include "helpers/env_scope.hpp"

namespace vesk::test {

void set_env_var_not_text(const char* name) { ::setenv(name, "x\xFF", 1); }

}  // namespace vesk::test
