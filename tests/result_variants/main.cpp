// result_variants: hands the case table to GoogleTest and exits with its status.

#include <gtest/gtest.h>

#include <string>

#include "cases.hpp"

namespace vesk::result_variants {
namespace {

// Thrown by require() after it has recorded the failure, to end the case.
struct CaseFailed {};

struct Case {
  const char* name;
  void (*body)();
  const char* file;
  const int* line;
};

#define ENTRY(name, file) {#name, &name, "tests/result_variants/" file, &name##_line}

// The case table, in ascending byte order of the names.
const Case kCases[] = {
    ENTRY(test_doctor_outcome_serializes, "serialization_cases.cpp"),
    ENTRY(test_doctor_result_has_checks, "doctor_cases.cpp"),
    ENTRY(test_doctor_result_valid_statuses, "doctor_cases.cpp"),
    ENTRY(test_list_outcome_serializes, "serialization_cases.cpp"),
    ENTRY(test_list_result_online_only, "list_stop_cases.cpp"),
    ENTRY(test_list_result_returns_outcome, "list_stop_cases.cpp"),
    ENTRY(test_ring_outcome_serializes, "serialization_cases.cpp"),
    ENTRY(test_send_outcome_serializes, "serialization_cases.cpp"),
    ENTRY(test_send_result_empty_body, "send_cases.cpp"),
    ENTRY(test_send_result_no_perch, "send_cases.cpp"),
    ENTRY(test_stop_outcome_serializes, "serialization_cases.cpp"),
    ENTRY(test_stop_result_no_args, "list_stop_cases.cpp"),
    ENTRY(test_whoami_outcome_serializes, "serialization_cases.cpp"),
};

#undef ENTRY

class CaseTest : public ::testing::Test {
 public:
  explicit CaseTest(void (*body)()) : body_(body) {}
  void TestBody() override {
    try {
      body_();
    } catch (const CaseFailed&) {
      // The failure is already recorded.
    }
  }

 private:
  void (*body_)();
};

}  // namespace

void require(bool condition, std::string_view message) {
  if (condition) return;
  ADD_FAILURE() << message;
  throw CaseFailed{};
}

}  // namespace vesk::result_variants

int main(int argc, char** argv) {
  using namespace vesk::result_variants;
  ::testing::InitGoogleTest(&argc, argv);
  for (const Case& c : kCases) {
    ::testing::RegisterTest("result_variants", c.name, nullptr, nullptr, c.file, *c.line,
                            [body = c.body]() -> ::testing::Test* { return new CaseTest(body); });
  }
  return RUN_ALL_TESTS();
}
