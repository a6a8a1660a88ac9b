#pragma once
// Memory of one placement search: the states it makes come from a pool that
// owns them all and hands released ones out again, and the number of live
// states is capped by a budget in bytes.
#include "placement/search_globals.h"
#include "placement/tm_state.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace placement {

// Live states of one search may take this much memory (256 MiB).
constexpr std::size_t kDefaultStateMemoryBudget = std::size_t(256) << 20;

// The budget of the next searches; 0 puts the default back.
void setStateMemoryBudget(std::size_t bytes);
std::size_t stateMemoryBudget();

// What one live state of an n-host search takes: the object, its two
// arrays with the allocator's overhead, and its slots in the pool and the
// open list.
std::size_t stateFootprint(int n);

// The number of live states the budget allows an n-host search (at least 1).
long liveStateCap(int n);

class StatePool {
public:
    StatePool(const Matrix* appGraph, const Matrix* topGraph);
    StatePool(const StatePool&) = delete;
    StatePool& operator=(const StatePool&) = delete;

    // A state with room for every rank, its contents left from earlier use.
    // May throw std::bad_alloc; nothing is lost then.
    TMState* acquire();
    // Gives a state back for reuse. Never throws.
    void release(TMState* state);

private:
    const Matrix* appGraph_;
    const Matrix* topGraph_;
    int ranks_;
    std::vector<std::unique_ptr<TMState>> all_;
    // Released states; its capacity always covers every state in all_.
    std::vector<TMState*> free_;
};

}  // namespace placement
