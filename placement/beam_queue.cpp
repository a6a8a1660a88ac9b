/*
 * Keeps states in a sorted, circular, doubly linked list whose head and nodes are both
 * myPriorityQueue objects. push walks from the head to find the slot. Removals unlink a node onto
 * the head's spare chain, which takeNode reuses before allocating. size counts linked nodes only.
 */
#include "placement/beam_queue.h"

myPriorityQueue::myPriorityQueue(int mode) : state(nullptr), next(this), prev(this), size(0), mode(mode) {}

myPriorityQueue::~myPriorityQueue()
{
    // Popping first moves every linked node onto spare, so the loop below frees them all.
    while (!empty())
        pop();
    while (spare != nullptr) {
        myPriorityQueue* node = spare;
        spare = node->next;
        node->next = node->prev = node;  // a lone node frees nothing
        delete node;
    }
}

myPriorityQueue* myPriorityQueue::takeNode(TMState* s)
{
    myPriorityQueue* node = spare;
    if (node == nullptr) {
        node = new myPriorityQueue(mode);
    } else {
        spare = node->next;
        // A reused node takes the head's current mode.
        node->mode = mode;
    }
    node->state = s;
    return node;
}

// Unlinks a node and keeps it for reuse.
void myPriorityQueue::dropNode(myPriorityQueue* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->state = nullptr;
    node->prev = node;
    // The spare chain links through next only.
    node->next = spare;
    spare = node;
    --size;
}

void myPriorityQueue::push(TMState* s)
{
    myPriorityQueue* before = next;
    // With equal keys, mode 0 stops here and puts the new state before its equals. Mode 1 walks
    // past them and puts it after.
    while (before != this && my_state_comp(s, before->state))
        before = before->next;
    myPriorityQueue* node = takeNode(s);
    node->next = before;
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
    ++size;
}

void myPriorityQueue::pop()
{
    if (!empty())
        dropNode(next);
}

TMState* myPriorityQueue::popLast()
{
    if (empty())
        return nullptr;
    // Read before dropNode clears the node's state.
    TMState* s = prev->state;
    dropNode(prev);
    return s;
}

void myPriorityQueue::deleteLink(myPriorityQueue* node)
{
    dropNode(node);
}

myPriorityQueue* myPriorityQueue::getLink(TMState* s)
{
    for (myPriorityQueue* node = next; node != this; node = node->next)
        if (node->state == s)
            return node;
    return nullptr;
}

bool myPriorityQueue::my_state_comp(const TMState* a, const TMState* b) const
{
    switch (mode) {
    case 0:
        return state_comp(a, b);
    case 1:
        return a->fn >= b->fn;
    case 3:
        return df_state_comp(a, b);
    case 10:
        // fn ascending, and equal fn by depth descending.
        if (a->fn > b->fn)
            return true;
        return !(a->fn < b->fn) && a->depth < b->depth;
    default:
        // Comparing false stops the walk at once, so every push goes to the front.
        return false;
    }
}

bool myPriorityQueue::state_comp(const TMState* a, const TMState* b)
{
    return placement::belongsAfter(a->fn, a->gn, b->fn, b->gn);
}

bool myPriorityQueue::df_state_comp(const TMState* a, const TMState* b)
{
    if (a->depth != b->depth)
        return a->depth < b->depth;
    if (a->fn != b->fn)
        return a->fn > b->fn;
    return a->gn < b->gn;
}
