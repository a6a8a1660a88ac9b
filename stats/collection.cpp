/*
 * Seeds the binary and native_opt operation tables with an unknown entry at index 0; vpm counter
 * lookups fall back to an empty vector.
 */
#include "stats/collection.h"

namespace stats {

namespace {
const char* const unknownOperation = "*** UNKNOWN ***";
} // namespace

binary::Storage::Storage()
    : opNames{unknownOperation}
    , opTypes{BinaryBaseParser::eUnknown}
{
}

native_opt::Storage::Storage()
    : opNames{unknownOperation}
{
}

const std::vector<float>& vpm::Storage::counterDataFloat(CounterType counter) const
{
    // The static outlives the call, so a missing counter still yields a valid reference.
    static const std::vector<float> s_empty;
    const auto found = countersFloat.find(counter);
    return found == countersFloat.end() ? s_empty : found->second;
}

} // namespace stats
