#include "placement/beam_search.h"

#include "placement/beam_queue.h"
#include "placement/search_clock.h"
#include "placement/state_pool.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <numeric>
#include <ostream>
#include <vector>

bool heap_state_comp(const TMState* a, const TMState* b)
{
    return myPriorityQueue::state_comp(a, b);
}

namespace {

// The best-first open list: a heap of states ordered by heap_state_comp.
// Each entry carries the two keys of its state, so that sifting through the
// heap does not visit the states themselves.
class OpenList {
public:
    bool empty() const { return heap_.empty(); }
    std::size_t size() const { return heap_.size(); }
    TMState* top() const { return heap_.front().state; }
    void push(TMState* s)
    {
        heap_.push_back(Entry{s->fn, s->gn, s});
        std::push_heap(heap_.begin(), heap_.end(), below);
    }
    void pop()
    {
        std::pop_heap(heap_.begin(), heap_.end(), below);
        heap_.pop_back();
    }
    // Hands every state to `drop` and empties the list.
    template <typename Drop>
    void clear(Drop drop)
    {
        for (const Entry& entry : heap_)
            drop(entry.state);
        heap_.clear();
    }

private:
    struct Entry {
        double fn;
        double gn;
        TMState* state;
    };

    // heap_state_comp on the keys.
    static bool below(const Entry& a, const Entry& b) { return placement::belongsAfter(a.fn, a.gn, b.fn, b.gn); }

    std::vector<Entry> heap_;
};

// One call of AP: its frontier, its states and its time.
class Search {
public:
    Search(std::ostream& log, const AP_args& args, int ranks)
        : log_(log),
          args_(args),
          ranks_(ranks),
          cap_(placement::liveStateCap(ranks)),
          pool_(args.appGraph, args.topGraph),
          beamA_(0),
          beamB_(0),
          ub_(args.ub),
          w_(args.width)
    {
    }

    double run();

private:
    void cycles();
    void expandOpenList(myPriorityQueue& fill, const myPriorityQueue& other);
    void expandQueueLevel(myPriorityQueue& current, myPriorityQueue& next, const myPriorityQueue& other);
    void expandState(TMState* s, myPriorityQueue& beam);
    // A state just taken from the frontier: pruned, recorded as a goal, put
    // back at a time-out, or expanded into `filling`. False when the step
    // that took it ends.
    bool takeOn(TMState* s, myPriorityQueue& filling, const myPriorityQueue& other);
    void goal(TMState* s, std::time_t now, const myPriorityQueue& other, const myPriorityQueue& filling);
    void updateWidth(double previous);

    // A state that leaves the search for good.
    void discard(TMState* s)
    {
        pool_.release(s);
        --CUR_MEM;
    }
    // Whether a child of priority `fn` bound for `beam` may be made. Only
    // new children add to the live states, so the cap is held here, for the
    // beams and the open list alike: below it a child is always made; at it
    // only in place of the worst state of its beam, which leaves the search.
    bool roomForChild(double fn, myPriorityQueue& beam)
    {
        if (CUR_MEM < cap_)
            return true;
        if (beam.empty() || !(beam.last()->fn > fn))
            return false;
        discard(beam.popLast());
        return true;
    }
    int elapsed(std::time_t now) const { return static_cast<int>(now - start_); }
    bool timedOut(std::time_t now) const { return elapsed(now) > MAX_T; }
    bool timedOut() const { return timedOut(placement::searchNow()); }
    // The upper bound and the best priority still waiting anywhere.
    double bound(const myPriorityQueue& a, const myPriorityQueue& b) const;
    void writeProgress(double lowest, int seconds);

    std::ostream& log_;
    const AP_args& args_;
    const int ranks_;
    const long cap_;
    placement::StatePool pool_;
    ChildEstimator estimator_;
    OpenList open_;
    myPriorityQueue beamA_;
    myPriorityQueue beamB_;
    double ub_;
    int w_;
    std::time_t start_ = 0;
};

double Search::run()
{
    log_ << "time limit = " << MAX_T << '\n'
         << ub_ << ' ' << ub_ / BASE << ' ' << h[0] << ' ' << h[0] / ub_ * 100 << '\n'
         << std::flush;
    start_ = placement::searchNow();
    NUM_NODES_GENERATED = 0;
    CUR_MAX_MEM = 1;
    NUM_NODES_EXPANDED = 0;
    CUR_MEM = 1;
    try {
        TMState* root = pool_.acquire();
        root->Initialize();
        open_.push(root);
        cycles();
    } catch (const std::bad_alloc&) {
        // Out of memory ends the search as a time-out does: with the best
        // assignment found so far.
    }
    const double lowest = bound(beamA_, beamB_);
    writeProgress(lowest, elapsed(placement::searchNow()));
    log_ << "improvement " << (1 - ub_ / BASE) * 100 << "% optimal  closeness " << 100 * lowest / ub_ << "%\n"
         << std::flush;
    // The states still in the frontier go with the pool.
    return ub_;
}

void Search::cycles()
{
    while (!open_.empty()) {
        const double previous = ub_;
        expandOpenList(beamB_, beamA_);
        myPriorityQueue* filled = &beamB_;
        myPriorityQueue* other = &beamA_;
        while (!filled->empty()) {
            myPriorityQueue* current = filled;
            expandQueueLevel(*current, *other, *current);
            filled = other;
            other = current;
            if (timedOut())
                break;
        }
        if (timedOut())
            return;
        updateWidth(previous);
    }
}

void Search::updateWidth(double previous)
{
    const bool improved = previous > ub_;
    const bool unchanged = ub_ == previous;
    const int geometric = w_ < args_.limit ? w_ * args_.step : w_;
    switch (args_.mode) {
    case 0:
        w_ += args_.step;
        break;
    case 1:
        w_ = improved ? args_.width : w_ + args_.step;
        break;
    case 2:
        if (unchanged)
            w_ += args_.step;
        break;
    case 3:
        w_ = geometric;
        break;
    case 4:
        w_ = improved ? args_.width : geometric;
        break;
    case 5:
        if (unchanged)
            w_ = geometric;
        break;
    default:
        break;
    }
}

bool Search::takeOn(TMState* s, myPriorityQueue& filling, const myPriorityQueue& other)
{
    if (s->fn >= ub_) {
        discard(s);
        return false;
    }
    const std::time_t now = placement::searchNow();
    if (s->complete()) {
        goal(s, now, other, filling);
        return false;
    }
    if (timedOut(now)) {
        open_.push(s);  // back in the frontier: it still counts as live
        return false;
    }
    expandState(s, filling);
    discard(s);
    return true;
}

void Search::expandOpenList(myPriorityQueue& fill, const myPriorityQueue& other)
{
    for (int taken = 0; taken < w_; ++taken) {
        if (open_.empty())
            return;
        TMState* s = open_.top();
        if (fill.size == w_ && !(fill.last()->fn > s->fn))
            break;
        open_.pop();
        if (!takeOn(s, fill, other))
            break;
    }
    // Every state of the open list is at least as bad as its top.
    if (!open_.empty() && open_.top()->fn >= ub_) {
        CUR_MEM -= static_cast<long>(open_.size());
        open_.clear([this](TMState* s) { pool_.release(s); });
    }
}

void Search::expandQueueLevel(myPriorityQueue& current, myPriorityQueue& next, const myPriorityQueue& other)
{
    for (int taken = 0; taken < w_; ++taken) {
        if (current.empty())
            return;
        TMState* s = current.first();
        if (next.size == w_ && !(next.last()->fn > s->fn)) {
            // The next level is full of better states: the rest of this one
            // waits in the open list.
            while (TMState* spilled = current.popLast()) {
                if (spilled->fn >= ub_)
                    discard(spilled);
                else
                    open_.push(spilled);
            }
            return;
        }
        current.pop();
        if (!takeOn(s, next, other))
            break;
    }
    if (!current.empty() && current.first()->fn >= ub_)
        while (TMState* s = current.popLast())
            discard(s);
}

void Search::expandState(TMState* s, myPriorityQueue& beam)
{
    ++NUM_NODES_EXPANDED;
    estimator_.reset(*s);
    for (int host = 0; host < ranks_; ++host) {
        if (s->chosen[host])
            continue;
        ++NUM_NODES_GENERATED;
        // Cost and estimate first: a child that cannot beat the bound is
        // never made.
        const double gn = s->gn + s->placementCost(host);
        const double hn = estimator_.estimate(host, ub_ - gn);
        const double fn = s->childPriority(gn, hn);
        if (fn >= ub_ || !roomForChild(fn, beam))
            continue;
        TMState* child = pool_.acquire();
        s->fillChild(*child, host, gn, hn);
        ++CUR_MEM;
        CUR_MAX_MEM = std::max(CUR_MAX_MEM, CUR_MEM);
        if (beam.size < w_ || beam.last()->fn > child->fn) {
            beam.push(child);
            if (beam.size > w_)
                open_.push(beam.popLast());
        } else {
            open_.push(child);
        }
    }
}

void Search::goal(TMState* s, std::time_t now, const myPriorityQueue& other, const myPriorityQueue& filling)
{
    ub_ = s->fn;
    writeProgress(bound(other, filling), elapsed(now));
    s->saveGoal();
    discard(s);
}

double Search::bound(const myPriorityQueue& a, const myPriorityQueue& b) const
{
    double lowest = ub_;
    if (!a.empty())
        lowest = std::min(lowest, a.first()->fn);
    if (!b.empty())
        lowest = std::min(lowest, b.first()->fn);
    if (!open_.empty())
        lowest = std::min(lowest, open_.top()->fn);
    return lowest;
}

void Search::writeProgress(double lowest, int seconds)
{
    log_ << w_ << ' ' << ub_ << ' ' << ub_ / BASE << ' ' << CUR_MAX_MEM << ' ' << NUM_NODES_EXPANDED << ' '
         << NUM_NODES_GENERATED << ' ' << lowest << ' ' << lowest / ub_ * 100 << ' ' << seconds << '\n'
         << std::flush;
}

}  // namespace

double AP(std::ostream& log, const AP_args& args)
{
    if (args.appGraph == nullptr || args.topGraph == nullptr)
        return args.ub;
    const std::size_t n = placement::commonSquareSize(*args.appGraph, *args.topGraph);
    if (n == 0)
        return args.ub;
    if (!placement::tablesSizedFor(n))
        placement::buildTables(*args.appGraph, *args.topGraph);
    if (solution.size() != n) {
        solution.resize(n);
        std::iota(solution.begin(), solution.end(), 0);
    }
    Search search(log, args, static_cast<int>(n));
    return search.run();
}

namespace {

double runMode(std::ostream& log, const placement::Matrix& appGraph, const placement::Matrix& topGraph, double ub,
               int mode, int width, int step, int limit)
{
    const AP_args args{&appGraph, &topGraph, ub, mode, width, step, limit};
    return AP(log, args);
}

}  // namespace

double API(std::ostream& log, const placement::Matrix& appGraph, const placement::Matrix& topGraph, int width,
           double ub)
{
    return runMode(log, appGraph, topGraph, ub, -1, width, 0, 0);
}

double APP(std::ostream& log, const placement::Matrix& appGraph, const placement::Matrix& topGraph, double ub)
{
    return runMode(log, appGraph, topGraph, ub, 0, 1, 1, 0);
}

double APS(std::ostream& log, const placement::Matrix& appGraph, const placement::Matrix& topGraph, double ub)
{
    return runMode(log, appGraph, topGraph, ub, 1, 1, 1, 0);
}

double APA(std::ostream& log, const placement::Matrix& appGraph, const placement::Matrix& topGraph, double ub)
{
    return runMode(log, appGraph, topGraph, ub, 2, 1, 1, 0);
}

double APG(std::ostream& log, const placement::Matrix& appGraph, const placement::Matrix& topGraph, int width,
           int step, int limit, double ub)
{
    return runMode(log, appGraph, topGraph, ub, 3, width, step, limit);
}

double APGS(std::ostream& log, const placement::Matrix& appGraph, const placement::Matrix& topGraph, int width,
            int step, int limit, double ub)
{
    return runMode(log, appGraph, topGraph, ub, 4, width, step, limit);
}

double APGA(std::ostream& log, const placement::Matrix& appGraph, const placement::Matrix& topGraph, int width,
            int step, int limit, double ub)
{
    return runMode(log, appGraph, topGraph, ub, 5, width, step, limit);
}
