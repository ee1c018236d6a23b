// The cases that call the commands against the home root and check which
// variant of the result comes back.

#include <filesystem>
#include <system_error>

#include "cases.hpp"
#include "common/outcomes/outcomes.hpp"
#include "common/veskery/perch.hpp"
#include "vesk/send.hpp"

namespace vesk::result_variants {

// Assumes no perch of that name exists.
RESULT_CASE(test_send_result_no_perch) {
  const SendOutcome outcome = take(send("nonexistent-test-perch-xyz", "test-from", "hello"));
  require(outcome.status == SendStatus::NoPerch, "assertion failed: outcome.status == SendStatus::NoPerch");
  require(!outcome.queued, "assertion failed: !outcome.queued");
}

RESULT_CASE(test_send_result_empty_body) {
  const std::filesystem::path dir = perch_dir("test-empty-body-perch");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto result = send("test-empty-body-perch", "test-from", "   ");
  std::filesystem::remove_all(dir, ec);  // before the result is looked at, so that a failure leaves nothing
  const SendOutcome outcome = take(std::move(result));
  require(outcome.status == SendStatus::EmptyMessage, "assertion failed: outcome.status == SendStatus::EmptyMessage");
}

}  // namespace vesk::result_variants
