// The six cases that build outcome records by hand and look for exact JSON
// fragments in their compact text.

#include <string>

#include "cases.hpp"
#include "common/outcomes/outcomes.hpp"

namespace vesk::result_variants {
namespace {

// Plain substring search: a fragment matches wherever it stands, whatever the order or nesting of
// the fields. The fragments have no space after the colon, so they hold only for compact JSON. A
// number is matched as a prefix: "pending":3 would also be found in "pending":30.
bool contains(const std::string& json, std::string_view fragment) {
  return json.find(fragment) != std::string::npos;
}

}  // namespace

RESULT_CASE(test_send_outcome_serializes) {
  // The enumerator and its JSON text differ in form: NoPerch has to come out as no_perch, in lower
  // case with an underscore.
  SendOutcome outcome{.target = "test", .status = SendStatus::NoPerch, .queued = false};
  const std::string json = take(to_json(outcome));
  require(contains(json, R"("target":"test")"), R"(assertion failed: json.contains("\"target\":\"test\""))");
  require(contains(json, R"("status":"no_perch")"), R"(assertion failed: json.contains("\"status\":\"no_perch\""))");
  require(contains(json, R"("queued":false)"), R"(assertion failed: json.contains("\"queued\":false"))");
}

RESULT_CASE(test_ring_outcome_serializes) {
  RingOutcome outcome{.target = "target", .status = RingStatus::Queued, .reply = std::nullopt};
  const std::string json = take(to_json(outcome));
  require(contains(json, R"("status":"queued")"), R"(assertion failed: json.contains("\"status\":\"queued\""))");
  // A reply that is absent must still appear as a null field; leaving the key out would fail here.
  require(contains(json, R"("reply":null)"), R"(assertion failed: json.contains("\"reply\":null"))");
}

RESULT_CASE(test_whoami_outcome_serializes) {
  WhoamiOutcome outcome{.vesk_id = "test-agent", .is_live = true};
  const std::string json = take(to_json(outcome));
  require(contains(json, R"("vesk_id":"test-agent")"), R"(assertion failed: json.contains("\"vesk_id\":\"test-agent\""))");
  require(contains(json, R"("is_live":true)"), R"(assertion failed: json.contains("\"is_live\":true"))");
}

RESULT_CASE(test_list_outcome_serializes) {
  // Only the online list is filled, and the fragments below come from the record nested inside it,
  // so this also shows that list elements are written out field by field.
  ListOutcome outcome;
  outcome.online.push_back(
      PerchInfo{.id = "agent1", .pending = 3, .state = "listener", .online = true, .is_live = false});
  const std::string json = take(to_json(outcome));
  require(contains(json, R"("id":"agent1")"), R"(assertion failed: json.contains("\"id\":\"agent1\""))");
  require(contains(json, R"("pending":3)"), R"(assertion failed: json.contains("\"pending\":3"))");
}

RESULT_CASE(test_stop_outcome_serializes) {
  StopOutcome outcome{.stopped = {"agent1"}, .mode = StopMode::Single};
  const std::string json = take(to_json(outcome));
  // Both brackets are part of the fragment, so a single stopped id must still be written as an
  // array, and one with exactly that element.
  require(contains(json, R"("stopped":["agent1"])"), R"(assertion failed: json.contains("\"stopped\":[\"agent1\"]"))");
  require(contains(json, R"("mode":"single")"), R"(assertion failed: json.contains("\"mode\":\"single\""))");
}

RESULT_CASE(test_doctor_outcome_serializes) {
  DoctorOutcome outcome;
  outcome.checks.push_back(DoctorCheck{.name = "test-check", .status = "pass", .detail = "all good"});
  // The count is set by hand beside the one check; the case asks only that the stored number
  // reaches the JSON.
  outcome.pass_count = 1;
  const std::string json = take(to_json(outcome));
  require(contains(json, R"("name":"test-check")"), R"(assertion failed: json.contains("\"name\":\"test-check\""))");
  require(contains(json, R"("pass_count":1)"), R"(assertion failed: json.contains("\"pass_count\":1"))");
}

}  // namespace vesk::result_variants
