#include "vesk/mcp/line_reader.hpp"

namespace vesk::mcp {

void LineReader::keep(std::string_view part) {
  if (oversized_) return;
  // One byte more than the limit is allowed for a carriage return that the
  // line feed, still to come, may make a terminator.
  if (pending_.size() + part.size() > max_bytes_ + 1) {
    oversized_ = true;
    std::string().swap(pending_);
    return;
  }
  pending_.append(part);
}

Line LineReader::take_line(bool terminated) {
  Line line;
  if (oversized_) {
    line.oversized = true;
  } else {
    if (terminated && !pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    if (pending_.size() > max_bytes_) {
      line.oversized = true;
    } else {
      line.text = std::move(pending_);
    }
  }
  pending_.clear();
  oversized_ = false;
  return line;
}

}  // namespace vesk::mcp
