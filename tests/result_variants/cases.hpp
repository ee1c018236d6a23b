#pragma once
// The result_variants cases: each is a function of no arguments that fails
// through require() and passes by returning.

#include <string>
#include <string_view>
#include <utility>

namespace vesk::result_variants {

// Fails the running case with `message` and ends it when `condition` is false.
void require(bool condition, std::string_view message);

// Takes the value out of a result, failing the case when it holds an error.
template <class Expected>
auto take(Expected&& result) {
  require(result.has_value(), "called `Result::unwrap()` on an `Err` value: " +
                                  std::string(result.has_value() ? "" : result.error().message));
  return std::move(*result);
}

// Defines a case and records the line of its name, which the case table reports.
#define RESULT_CASE(name)                   \
  extern const int name##_line = __LINE__;  \
  void name()

#define DECLARE_CASE(name)  \
  extern const int name##_line; \
  void name();

// Serialisation cases, in source order.
DECLARE_CASE(test_send_outcome_serializes)
DECLARE_CASE(test_ring_outcome_serializes)
DECLARE_CASE(test_whoami_outcome_serializes)
DECLARE_CASE(test_list_outcome_serializes)
DECLARE_CASE(test_stop_outcome_serializes)
DECLARE_CASE(test_doctor_outcome_serializes)

// Command cases, in source order.
DECLARE_CASE(test_send_result_no_perch)
DECLARE_CASE(test_send_result_empty_body)
DECLARE_CASE(test_list_result_returns_outcome)
DECLARE_CASE(test_list_result_online_only)
DECLARE_CASE(test_stop_result_no_args)

// Command cases of the doctor, in source order.
DECLARE_CASE(test_doctor_result_has_checks)
DECLARE_CASE(test_doctor_result_valid_statuses)

}  // namespace vesk::result_variants
