/*
 * Holds the search clock as a function pointer that starts as time(nullptr) and that searchNow
 * calls each time.
 */
#include "placement/search_clock.h"

namespace placement {
namespace {

std::time_t systemNow()
{
    return std::time(nullptr);
}

SearchClock currentClock = systemNow;

}  // namespace

std::time_t searchNow()
{
    return currentClock();
}

void setSearchClock(SearchClock clock)
{
    currentClock = clock != nullptr ? clock : systemNow;
}

}  // namespace placement
