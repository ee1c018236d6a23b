// The relay's envelope, as it arrives from the engine: whatever is accepted
// names a perch and a machine that are usable here, and writes back as an
// envelope that reads as the same one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/perch_path/perch_path.hpp"
#include "common/relay/envelope.hpp"
#include "common/relay/remote_address.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto envelope = parse_envelope(bytes);
  if (!envelope) return 0;
  FUZZ_CHECK(can_name_perch_dir(envelope->to) && is_subject_token(envelope->to));
  FUZZ_CHECK(is_subject_token(envelope->from_machine) && is_subject_token(envelope->id));
  const auto again = parse_envelope(to_json(*envelope));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->kind == envelope->kind && again->id == envelope->id && again->to == envelope->to);
  FUZZ_CHECK(again->from_machine == envelope->from_machine);
  if (envelope->kind == EnvelopeKind::Message) {
    FUZZ_CHECK(again->from == envelope->from && again->body == envelope->body);
  } else {
    FUZZ_CHECK(again->about == envelope->about && again->status == envelope->status);
  }
  return 0;
}
