#pragma once
// The doctor's check entries in a form that reads well in a failed assertion.

#include <string>
#include <vector>

#include "common/outcomes/outcomes.hpp"

namespace vesk::test {

// "status | name | detail".
std::string describe(const CheckEntry& entry);
std::vector<std::string> describe(const std::vector<CheckEntry>& entries);

}  // namespace vesk::test
