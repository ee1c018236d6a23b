// The command cases of the doctor: they run it read-only against the home root
// that ZANT_HOME names (under CTest a scratch directory in the build tree) and
// check only the outcome's own consistency.

#include <cstdint>
#include <string>

#include "cases.hpp"
#include "common/outcomes/outcomes.hpp"
#include "vesk/doctor/doctor.hpp"

namespace vesk::result_variants {

RESULT_CASE(test_doctor_result_has_checks) {
  const DoctorOutcome outcome = run_doctor(false);
  require(!outcome.checks.empty(), "doctor should have at least 1 check");
  const std::uint64_t total =
      std::uint64_t{outcome.pass_count} + outcome.warn_count + outcome.fail_count;
  const std::uint64_t entries = outcome.checks.size();
  require(total == entries, "assertion `left == right` failed\n  left: " + std::to_string(total) +
                                "\n right: " + std::to_string(entries));
}

RESULT_CASE(test_doctor_result_valid_statuses) {
  const DoctorOutcome outcome = run_doctor(false);
  for (const DoctorCheck& check : outcome.checks) {
    require(check.status == "pass" || check.status == "warn" || check.status == "fail",
            "unexpected status: " + check.status);
  }
}

}  // namespace vesk::result_variants
