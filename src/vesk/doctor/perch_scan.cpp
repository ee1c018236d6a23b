/*
 * Computes the walk and its records lazily, each step pulling the one before it.
 */
#include "vesk/doctor/perch_scan.hpp"

namespace vesk {

const std::optional<std::vector<PerchDir>>& PerchScan::walk() {
  // A failed walk is cached too, as an inner nullopt.
  if (!walk_) walk_ = walk_perch_dirs();
  return *walk_;
}

const std::vector<PerchDir>& PerchScan::dirs() {
  static const std::vector<PerchDir> kNone;
  const std::optional<std::vector<PerchDir>>& walked = walk();
  return walked ? *walked : kNone;
}

const std::vector<PerchRecord>& PerchScan::records() {
  if (!records_) records_ = perch_records(dirs());
  return *records_;
}

void PerchScan::changed() {
  // References into either cache end here.
  walk_.reset();
  records_.reset();
}

}  // namespace vesk
