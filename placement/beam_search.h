#pragma once
// The anytime beam search of the placement: within MAX_T seconds it looks
// for an assignment of ranks to hosts cheaper than a given upper bound,
// keeping the best one found in `solution`. Its frontier is a best-first
// open list and two bounded beams worked down level by level; between
// cycles the beam width changes according to the mode.
#include "placement/search_globals.h"
#include "placement/tm_state.h"

#include <iosfwd>

struct AP_args {
    const boost::multi_array<double, 2>* appGraph;
    const boost::multi_array<double, 2>* topGraph;
    double ub;   // initial upper bound: the cost of a known assignment
    int mode;    // width update: -1 fixed, 0 to 2 additive, 3 to 5 geometric
    int width;   // initial width
    int step;    // increment or factor of the width
    int limit;   // width up to which the geometric modes grow
};

// The upper bound reached: the priority of the last complete state recorded
// in `solution`, or `ub` when none beat it. Unless both matrices are N by N
// (N >= 1) it returns `ub` and touches nothing; it builds the bound tables
// when they are not sized for N and makes `solution` the identity when it
// does not hold N entries.
double AP(std::ostream& log, const AP_args& args);

// The search with its mode and widths fixed.
double API(std::ostream& log, const boost::multi_array<double, 2>& appGraph,
           const boost::multi_array<double, 2>& topGraph, int width, double ub);
double APP(std::ostream& log, const boost::multi_array<double, 2>& appGraph,
           const boost::multi_array<double, 2>& topGraph, double ub);
double APS(std::ostream& log, const boost::multi_array<double, 2>& appGraph,
           const boost::multi_array<double, 2>& topGraph, double ub);
double APA(std::ostream& log, const boost::multi_array<double, 2>& appGraph,
           const boost::multi_array<double, 2>& topGraph, double ub);
double APG(std::ostream& log, const boost::multi_array<double, 2>& appGraph,
           const boost::multi_array<double, 2>& topGraph, int width, int step, int limit, double ub);
double APGS(std::ostream& log, const boost::multi_array<double, 2>& appGraph,
            const boost::multi_array<double, 2>& topGraph, int width, int step, int limit, double ub);
double APGA(std::ostream& log, const boost::multi_array<double, 2>& appGraph,
            const boost::multi_array<double, 2>& topGraph, int width, int step, int limit, double ub);

// The order of the open list as a less-than: on top a state with the
// smallest fn and, among those, the largest gn.
bool heap_state_comp(const TMState* a, const TMState* b);
