// The beam list and the order of the open list.
#include "tests/support/placement_problems.h"
#include "placement/beam_queue.h"
#include "placement/beam_search.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <queue>
#include <string>
#include <vector>

namespace {

const placement_problems::Matrix kTwo = placement_problems::makeMatrix({{0, 1}, {1, 0}});

struct Pushed {
    char name;
    double fn;
    double gn;
    int depth;
};

// Named states with the given priority, cost and depth.
class States {
public:
    TMState* make(const Pushed& entry)
    {
        auto s = std::make_unique<TMState>(&kTwo, &kTwo, 0);
        s->fn = entry.fn;
        s->gn = entry.gn;
        s->depth = entry.depth;
        names_.push_back(entry.name);
        states_.push_back(std::move(s));
        return states_.back().get();
    }
    char name(const TMState* s) const
    {
        for (std::size_t i = 0; i < states_.size(); ++i)
            if (states_[i].get() == s)
                return names_[i];
        return '?';
    }
    // The names of the states of `queue`, first to last.
    std::string order(const myPriorityQueue& queue) const
    {
        std::string out;
        for (const myPriorityQueue* node = queue.next; node != &queue; node = node->next)
            out += name(node->state);
        return out;
    }

private:
    std::vector<std::unique_ptr<TMState>> states_;
    std::vector<char> names_;
};

TEST(BeamQueue, PushOrderByMode)
{
    struct Case {
        int mode;
        std::vector<Pushed> pushed;
        std::string order;
    };
    const std::vector<Case> cases = {
        // fn ascending, equal fn by gn descending, the newest before equal ones
        {0, {{'A', 3, 0, 1}, {'B', 1, 0, 1}, {'C', 2, 0, 1}, {'D', 2, 0, 1}, {'E', 1, 5, 1}}, "EBDCA"},
        // fn ascending, the newest after equal ones
        {1, {{'A', 3, 0, 1}, {'B', 1, 0, 1}, {'C', 2, 0, 1}, {'D', 2, 0, 1}}, "BCDA"},
        // never after: every push goes to the front
        {2, {{'A', 3, 0, 1}, {'B', 1, 0, 1}, {'C', 2, 0, 1}, {'D', 2, 0, 1}}, "DCBA"},
        // deeper first, then fn ascending, then gn descending
        {3, {{'A', 3, 0, 1}, {'B', 5, 0, 2}, {'C', 1, 0, 1}, {'D', 5, 1, 2}, {'E', 5, 0, 2}}, "DEBCA"},
        // fn ascending, equal fn deeper first, the newest before equal ones
        {10, {{'A', 2, 0, 1}, {'B', 2, 0, 3}, {'C', 1, 0, 1}, {'D', 2, 0, 1}}, "CBDA"},
    };
    for (const Case& c : cases) {
        States states;
        myPriorityQueue queue(c.mode);
        for (const Pushed& entry : c.pushed)
            queue.push(states.make(entry));
        EXPECT_EQ(states.order(queue), c.order) << "mode " << c.mode;
        EXPECT_EQ(queue.size, static_cast<int>(c.pushed.size()));
        for (const myPriorityQueue* node = queue.next; node != &queue; node = node->next)
            EXPECT_EQ(node->mode, c.mode);
        while (!queue.empty())
            queue.pop();
    }
}

TEST(BeamQueue, SizeAfterEachOperation)
{
    States states;
    myPriorityQueue queue(0);
    EXPECT_EQ(queue.popLast(), nullptr);
    queue.pop();
    EXPECT_EQ(queue.size, 0);

    for (const Pushed& entry : std::vector<Pushed>{{'A', 1, 0, 1}, {'B', 2, 0, 1}, {'C', 3, 0, 1}, {'D', 4, 0, 1}})
        queue.push(states.make(entry));
    EXPECT_EQ(queue.size, 4);
    EXPECT_EQ(states.name(queue.first()), 'A');
    EXPECT_EQ(states.name(queue.last()), 'D');

    queue.pop();
    EXPECT_EQ(queue.size, 3);
    EXPECT_EQ(states.order(queue), "BCD");

    EXPECT_EQ(states.name(queue.popLast()), 'D');
    EXPECT_EQ(queue.size, 2);

    TMState* c = queue.next->next->state;
    queue.deleteLink(queue.getLink(c));
    EXPECT_EQ(queue.size, 1);
    EXPECT_EQ(queue.getLink(c), nullptr);
    EXPECT_EQ(states.order(queue), "B");

    // Dropped nodes are used again.
    queue.push(states.make({'E', 0, 0, 1}));
    queue.push(states.make({'F', 9, 0, 1}));
    EXPECT_EQ(states.order(queue), "EBF");
    EXPECT_EQ(queue.size, 3);
    // The head frees the nodes still linked, never the states.
}

TEST(BeamQueue, OpenListOrder)
{
    States states;
    std::priority_queue<TMState*, std::vector<TMState*>, decltype(&heap_state_comp)> open(heap_state_comp);
    for (const Pushed& entry : std::vector<Pushed>{{'A', 3, 0, 1}, {'B', 1, 2, 1}, {'C', 1, 7, 1}, {'D', 2, 9, 1}})
        open.push(states.make(entry));
    std::string order;
    for (; !open.empty(); open.pop())
        order += states.name(open.top());
    EXPECT_EQ(order, "CBDA");
}

}  // namespace
