#include <ctime>

namespace vesk {

bool local_calendar_time(std::time_t time, std::tm& out) { return localtime_r(&time, &out) != nullptr; }

}  // namespace vesk
