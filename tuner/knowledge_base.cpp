/*
 * Maps each collective operation's key to the library variable that picks its algorithm and to a
 * range of algorithm numbers, stepped by one; any other name falls back to the eager threshold,
 * doubled from 8. An Item yields its candidates on demand through its step functor. toString pads
 * variables to a static width that each KnowledgeBase constructor widens, so padding appears only
 * once one has been built, as globalKnowledgeBase is.
 */
#include "tuner/knowledge_base.h"

#include <algorithm>
#include <utility>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "helpers/mpi_installation.h"

// Only grows, over every KnowledgeBase built; while zero, toString adds no padding.
unsigned long KnowledgeBase::Item::_max_var_len = 0;

KnowledgeBase globalKnowledgeBase;

namespace {

// A row with first and last both 0 has no candidates, and getFunctionNames leaves it out.
struct Row {
    const char* key;
    const char* variable;
    unsigned long first;
    unsigned long last;
};

// Algorithm selectors of the collective operations; first and last bound the
// algorithm numbers, last excluded. Alltoallw and Scan have none to choose.
const Row collectiveRows[] = {
    {"Allgather", "KMQ_ADJUST_ALLGATHER", 1, 6},
    {"Allgatherv", "KMQ_ADJUST_ALLGATHERV", 1, 5},
    {"Allreduce", "KMQ_ADJUST_ALLREDUCE", 1, 10},
    {"Alltoall", "KMQ_ADJUST_ALLTOALL", 1, 5},
    {"Alltoallv", "KMQ_ADJUST_ALLTOALLV", 1, 3},
    {"Alltoallw", "KMQ_ADJUST_ALLTOALLW", 0, 0},
    {"Barrier", "KMQ_ADJUST_BARRIER", 1, 7},
    {"Bcast", "KMQ_ADJUST_BCAST", 1, 9},
    {"Exscan", "KMQ_ADJUST_EXSCAN", 1, 3},
    {"Gather", "KMQ_ADJUST_GATHER", 1, 4},
    {"Gatherv", "KMQ_ADJUST_GATHERV", 1, 4},
    {"Reduce_scatter", "KMQ_ADJUST_REDUCE_SCATTER", 1, 6},
    {"Reduce", "KMQ_ADJUST_REDUCE", 1, 8},
    {"Scan", "KMQ_ADJUST_SCAN", 0, 0},
    {"Scatter", "KMQ_ADJUST_SCATTER", 1, 4},
    {"Scatterv", "KMQ_ADJUST_SCATTERV", 1, 3},
};

const std::string mpiPrefix = "MPI_";

}  // namespace

KnowledgeBase::Item::Item(unsigned long first, unsigned long last, boost::shared_ptr<IFunctor<unsigned long>> step,
                          std::string variable)
    : first(first), last(last), step(std::move(step)), variable(std::move(variable))
{
}

std::vector<unsigned long> KnowledgeBase::Item::candidates() const
{
    std::vector<unsigned long> values;
    // Stops only once step carries v to last or beyond, so a step must grow v. Example: 1 to 6 by
    // one gives 1, 2, 3, 4, 5; the fallback gives 8, 16, ..., 2097152.
    for (unsigned long v = first; v < last; v = (*step)(v))
        values.push_back(v);
    return values;
}

std::string KnowledgeBase::Item::toString() const
{
    std::string line = variable;
    if (line.size() < _max_var_len)
        line.append(_max_var_len - line.size(), ' ');
    line += " [ ";
    const std::vector<unsigned long> values = candidates();
    for (std::size_t i = 0; i < values.size(); ++i)
        line += std::to_string(values[i]) + (i + 1 < values.size() ? ", " : " ");
    return line + "]";
}

KnowledgeBase::KnowledgeBase()
{
    // One incrementor is shared by all rows; it holds no state but its delta.
    const auto increment = boost::make_shared<Incrementor<unsigned long>>(1);
    for (const Row& row : collectiveRows)
        _items.insert({row.key, Item(row.first, row.last, increment, row.variable)});
    // Measured after the inserts, so the maxima cover every row.
    for (const auto& [key, item] : _items) {
        _max_key_len = std::max<unsigned long>(_max_key_len, key.size());
        Item::_max_var_len = std::max<unsigned long>(Item::_max_var_len, item.variable.size());
    }
}

std::string KnowledgeBase::keyOf(const std::string& name)
{
    // A name shorter than the prefix compares unequal and is kept whole: "MPI_Bcast" gives
    // "Bcast", "Bcast" stays "Bcast".
    const bool prefixed = name.compare(0, mpiPrefix.size(), mpiPrefix) == 0;
    return prefixed ? name.substr(mpiPrefix.size()) : name;
}

KnowledgeBase::Item KnowledgeBase::getItem(const std::string& name) const
{
    const auto found = _items.find(keyOf(name));
    if (found != _items.end())
        return found->second;
    // Any other operation is governed by the eager threshold, measured at
    // doubling message sizes.
    return Item(8, 4194304, boost::make_shared<Multiplicator<unsigned long>>(2), mpi_installation::eagerThresholdVariable);
}

std::vector<std::string> KnowledgeBase::getFunctionNames() const
{
    std::vector<std::string> names;
    // The map is ordered by key, so the names come out sorted; Alltoallw and Scan are skipped.
    for (const auto& [key, item] : _items)
        if (item.first != 0 || item.last != 0)
            names.push_back((boost::format("MPI_%1%") % key).str());
    return names;
}
