#pragma once
// The whole home's conversation in summary, read through the search index
// (search_index.hpp), brought up to date with every spool first and created
// when missing. Like the log, it only reads the perches; a home without
// perches has nothing to sum up, and no index is made for it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"
#include "vesk/log/search_index.hpp"

namespace vesk {

// Each spool's messages pending now, by the directory the walk of the
// perches gives it; a spool without any is left out.
// Errors: a spool or the index that cannot be read, the index not written.
std::expected<std::map<std::filesystem::path, std::int64_t>, Error> pending_by_spool();

// Who sent how many messages to whom between `since` and `until`
// (inclusive), ordered by sender, then perch. Errors as pending_by_spool's.
std::expected<std::vector<TalkPair>, Error> talk_pairs(std::int64_t since, std::int64_t until);

// Who talks to whom between `since` and `until` (inclusive; the least and
// the greatest value are open ends): talk_pairs, busiest first, pairs of the
// same count in order of sender, then perch. Errors as pending_by_spool's.
std::expected<TalkGraph, Error> talk_graph(std::int64_t since, std::int64_t until);

// The perches as the person's page shows them: what `vesk list` reports
// (psyches included, online ones first), each with the perch a nested one
// lives under and this machine's name (this_machine_name, else its own). The counts come
// from the index, which takes in only the spools that changed; should it
// fail, from each spool that exists. Reads only: no spool or veskery
// directory is created. Never fails.
PerchesView perches_view();

// Brings the index up to date ahead of its readers (it may be missing, or
// far behind), until `cancelled` says to stop. Errors as pending_by_spool's.
std::expected<void, Error> prepare_index(const std::function<bool()>& cancelled);

}  // namespace vesk
