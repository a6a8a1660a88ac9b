#include "placement/state_pool.h"

#include <algorithm>

namespace placement {
namespace {

std::size_t budget = kDefaultStateMemoryBudget;

// What the allocator adds to each block, roughly.
constexpr std::size_t kBlockOverhead = 16;

}  // namespace

void setStateMemoryBudget(std::size_t bytes)
{
    budget = bytes != 0 ? bytes : kDefaultStateMemoryBudget;
}

std::size_t stateMemoryBudget()
{
    return budget;
}

std::size_t stateFootprint(int n)
{
    const std::size_t ranks = n > 0 ? static_cast<std::size_t>(n) : 0;
    return sizeof(TMState) + ranks * sizeof(int) + ranks + 3 * kBlockOverhead + 3 * sizeof(void*);
}

long liveStateCap(int n)
{
    return std::max<long>(1, static_cast<long>(budget / stateFootprint(n)));
}

StatePool::StatePool(const Matrix* appGraph, const Matrix* topGraph)
    : appGraph_(appGraph), topGraph_(topGraph), ranks_(static_cast<int>(appGraph->shape()[0]))
{
}

TMState* StatePool::acquire()
{
    if (!free_.empty()) {
        TMState* state = free_.back();
        free_.pop_back();
        return state;
    }
    if (free_.capacity() < all_.size() + 1)
        free_.reserve(std::max<std::size_t>(64, 2 * free_.capacity()));
    auto state = std::make_unique<TMState>(appGraph_, topGraph_, ranks_);
    all_.push_back(std::move(state));
    return all_.back().get();
}

void StatePool::release(TMState* state)
{
    free_.push_back(state);
}

}  // namespace placement
