#pragma once
// Memory of one placement search: the states it makes come from a pool that
// owns them all and hands released ones out again, and the number of live
// states is capped by a budget in bytes.
#include "helpers/mapped_memory.h"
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

// What one live state of an n-host search takes: the object, its two
// arrays, and its slots in the pool's free list and the open list.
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
    // Room for `capacity` states and their arrays in one block, on huge
    // pages where the kernel offers them; the states made in it are
    // destroyed with it. The block is mapped from the system and unmapped
    // with the slab, so that a search's memory does not stay with a caller
    // that places job after job.
    class Slab {
    public:
        Slab(std::size_t capacity, int ranks);
        ~Slab();
        Slab(const Slab&) = delete;
        Slab& operator=(const Slab&) = delete;

        bool full() const { return built_ == capacity_; }
        TMState* build(const Matrix* appGraph, const Matrix* topGraph);

    private:
        static std::size_t statesBytes(std::size_t capacity);
        static std::size_t assignmentsBytes(std::size_t capacity, std::size_t ranks);

        std::size_t capacity_;
        std::size_t ranks_;
        std::size_t built_ = 0;
        helpers::MappedMemory block_;
        TMState* states_;
        int* assignments_;
        char* chosen_;
    };

    const Matrix* appGraph_;
    const Matrix* topGraph_;
    int ranks_;
    std::size_t made_ = 0;
    std::vector<std::unique_ptr<Slab>> slabs_;
    // Released states; its capacity always covers every state made.
    std::vector<TMState*> free_;
};

}  // namespace placement
