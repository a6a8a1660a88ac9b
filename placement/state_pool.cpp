/*
 * Caps live states by dividing a byte budget by one state's footprint. States are built in place
 * inside mapped slabs that also hold each state's assignment and chosen arrays. acquire reuses
 * released states before building new ones, and every state lives until its slab is destroyed with
 * the pool.
 */
#include "placement/state_pool.h"

#include <algorithm>
#include <new>

namespace placement {
namespace {

std::size_t budget = kDefaultStateMemoryBudget;

}  // namespace

void setStateMemoryBudget(std::size_t bytes)
{
    budget = bytes != 0 ? bytes : kDefaultStateMemoryBudget;
}

std::size_t stateFootprint(int n)
{
    const std::size_t ranks = n > 0 ? static_cast<std::size_t>(n) : 0;
    return sizeof(TMState) + ranks * (sizeof(int) + sizeof(char)) + 2 * sizeof(TMState*);
}

long liveStateCap(int n)
{
    // Integer division: a footprint larger than the budget still allows one state.
    return std::max<long>(1, static_cast<long>(budget / stateFootprint(n)));
}

// The arrays follow the states: a whole number of states keeps the
// assignments that come next aligned.
static_assert(alignof(TMState) % alignof(int) == 0, "assignments follow the states");

std::size_t StatePool::Slab::statesBytes(std::size_t capacity)
{
    return capacity * sizeof(TMState);
}

std::size_t StatePool::Slab::assignmentsBytes(std::size_t capacity, std::size_t ranks)
{
    return capacity * ranks * sizeof(int);
}

StatePool::Slab::Slab(std::size_t capacity, int ranks)
    : capacity_(capacity),
      ranks_(static_cast<std::size_t>(std::max(ranks, 1))),
      block_(statesBytes(capacity_) + assignmentsBytes(capacity_, ranks_) + capacity_ * ranks_)
{
    auto* bytes = static_cast<unsigned char*>(block_.data());
    states_ = reinterpret_cast<TMState*>(bytes);
    assignments_ = reinterpret_cast<int*>(bytes + statesBytes(capacity_));
    chosen_ = reinterpret_cast<char*>(bytes + statesBytes(capacity_) + assignmentsBytes(capacity_, ranks_));
}

StatePool::Slab::~Slab()
{
    // Only the built_ slots hold constructed states.
    for (std::size_t i = 0; i < built_; ++i)
        states_[i].~TMState();
}

TMState* StatePool::Slab::build(const Matrix* appGraph, const Matrix* topGraph)
{
    TMState* state = new (states_ + built_)
        TMState(appGraph, topGraph, assignments_ + built_ * ranks_, chosen_ + built_ * ranks_);
    ++built_;
    return state;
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
    if (slabs_.empty() || slabs_.back()->full()) {
        // Slabs grow with the search, from 64 states up to about 8 MiB.
        const std::size_t largest = (std::size_t(8) << 20) / stateFootprint(ranks_);
        // The first slab takes 64 states and later ones half of those made so far: after 1000
        // states the next slab takes 500, up to the 8 MiB cap.
        const std::size_t capacity = std::min(largest, std::max<std::size_t>(64, made_ / 2));
        // Reserved before the slab is made, so a bad_alloc leaves the pool as it was and release's
        // push_back never needs to reallocate.
        if (free_.capacity() < made_ + capacity)
            free_.reserve(std::max(made_ + capacity, 2 * free_.capacity()));
        slabs_.push_back(std::make_unique<Slab>(capacity, ranks_));
    }
    ++made_;
    return slabs_.back()->build(appGraph_, topGraph_);
}

void StatePool::release(TMState* state)
{
    free_.push_back(state);
}

}  // namespace placement
