#pragma once
// The beam of the placement search: a sorted, circular, doubly linked list
// of states whose head is an object of the same class. The first node holds
// the best state. The list never owns the states.
#include "placement/tm_state.h"

namespace placement {

// The order of state_comp on the keys themselves: true when a state with
// priority aFn and cost aGn belongs after one with bFn and bGn.
inline bool belongsAfter(double aFn, double aGn, double bFn, double bGn)
{
    if (aFn > bFn)
        return true;
    if (aFn < bFn)
        return false;
    return aGn < bGn;
}

}  // namespace placement

class myPriorityQueue {
public:
    // An empty head; `mode` selects the order (see my_state_comp).
    explicit myPriorityQueue(int mode);
    // Frees the nodes still linked and the spare ones, never their states.
    ~myPriorityQueue();
    myPriorityQueue(const myPriorityQueue&) = delete;
    myPriorityQueue& operator=(const myPriorityQueue&) = delete;

    // Inserts before the first node that the new state does not belong after.
    void push(TMState* s);
    // Drops the first node (its state is not returned); nothing when empty.
    void pop();
    // Drops the last node and returns its state; null when empty.
    TMState* popLast();
    // Unlinks and drops `node`.
    void deleteLink(myPriorityQueue* node);
    // The first node holding `s`, or null.
    myPriorityQueue* getLink(TMState* s);

    // True when `a` belongs after `b` in this list's order.
    bool my_state_comp(const TMState* a, const TMState* b) const;
    // By fn ascending, equal fn (or a NaN) by gn descending.
    static bool state_comp(const TMState* a, const TMState* b);
    // By depth descending, then fn ascending, then gn descending.
    static bool df_state_comp(const TMState* a, const TMState* b);

    bool empty() const { return next == this; }
    TMState* first() const { return next->state; }
    TMState* last() const { return prev->state; }

    TMState* state;
    myPriorityQueue* next;
    myPriorityQueue* prev;
    int size;
    int mode;

private:
    myPriorityQueue* takeNode(TMState* s);
    void dropNode(myPriorityQueue* node);

    // Nodes dropped by this head, kept for the next pushes (linked by next).
    myPriorityQueue* spare = nullptr;
};
