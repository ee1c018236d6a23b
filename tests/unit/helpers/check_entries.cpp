/*
 * Turns a check entry into one line of status, name and detail, and a list into such lines in
 * order.
 */
#include "helpers/check_entries.hpp"

namespace vesk::test {

std::string describe(const CheckEntry& entry) {
  return std::string(to_text(entry.status)) + " | " + entry.name + " | " + entry.detail;
}

std::vector<std::string> describe(const std::vector<CheckEntry>& entries) {
  std::vector<std::string> out;
  for (const CheckEntry& entry : entries) out.push_back(describe(entry));
  return out;
}

}  // namespace vesk::test
