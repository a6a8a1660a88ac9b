#include "helpers/kept_until_exit.h"

namespace helpers {

std::vector<const void*>& keptObjects()
{
    // Never destroyed either: the objects stay reachable through it.
    static auto* objects = new std::vector<const void*>;
    return *objects;
}

} // namespace helpers
