#pragma once
// The clock of the placement search: whole seconds, as time() gives them.
// Tests put a scripted clock in its place.
#include <ctime>

namespace placement {

using SearchClock = std::time_t (*)();

std::time_t searchNow();

// Replaces the clock; null puts time() back.
void setSearchClock(SearchClock clock);

}  // namespace placement
