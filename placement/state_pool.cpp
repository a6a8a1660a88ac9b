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

std::size_t stateMemoryBudget()
{
    return budget;
}

std::size_t stateFootprint(int n)
{
    const std::size_t ranks = n > 0 ? static_cast<std::size_t>(n) : 0;
    return sizeof(TMState) + ranks * (sizeof(int) + sizeof(char)) + 2 * sizeof(TMState*);
}

long liveStateCap(int n)
{
    return std::max<long>(1, static_cast<long>(budget / stateFootprint(n)));
}

StatePool::Slab::Slab(std::size_t capacity, int ranks)
    : capacity_(capacity),
      ranks_(static_cast<std::size_t>(std::max(ranks, 1))),
      states_(new Storage[capacity]),
      assignments_(new int[capacity * ranks_]),
      chosen_(new char[capacity * ranks_])
{
}

StatePool::Slab::~Slab()
{
    for (std::size_t i = 0; i < built_; ++i)
        std::launder(reinterpret_cast<TMState*>(&states_[i]))->~TMState();
}

TMState* StatePool::Slab::build(const Matrix* appGraph, const Matrix* topGraph)
{
    TMState* state = new (&states_[built_])
        TMState(appGraph, topGraph, assignments_.get() + built_ * ranks_, chosen_.get() + built_ * ranks_);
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
        // Slabs grow with the search, from 64 states up to 4096.
        const std::size_t capacity = std::min<std::size_t>(4096, std::max<std::size_t>(64, made_ / 2));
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
