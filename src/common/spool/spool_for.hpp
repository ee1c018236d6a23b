#pragma once
// The spool operations keyed by perch id: pending_count, enqueue and
// spool_stats on the spool of the directory that the id's inference gives
// (checked_perch_dir), with their results unchanged. An id without a
// directory is an error, and nothing is touched for it.

#include <cstdint>
#include <expected>
#include <string_view>

#include "base/error.hpp"
#include "common/spool/spool.hpp"

namespace vesk {

std::expected<std::int64_t, Error> pending_count_for(std::string_view id);
std::expected<void, Error> enqueue_for(std::string_view target, std::string_view from, std::string_view body);
std::expected<SpoolStats, Error> spool_stats_for(std::string_view id);

}  // namespace vesk
