// Objects left to the end of the process.
#pragma once

#include <vector>

namespace helpers {

// Every object made by keptUntilExit, so that each stays reachable.
std::vector<const void*>& keptObjects();

// A new value-initialised T that is never destroyed: the process ends with
// it. For the records of a large read, millions of small blocks whose
// freeing one by one costs a good part of the reading, when the process has
// little left to do after them.
template <class T>
T& keptUntilExit()
{
    T* object = new T();
    keptObjects().push_back(object);
    return *object;
}

} // namespace helpers
