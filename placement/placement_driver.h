#pragma once
// The placement driver: builds the bound tables for a request, costs the
// identity assignment and hands it to the beam search as the first upper
// bound.
#include <boost/multi_array.hpp>

#include <iosfwd>
#include <vector>

// The cost of the best assignment found; `mapping` holds it (entry i: the
// host of rank i) and `solution` is empty afterwards. Unless both matrices
// are n by n (n >= 1): `mapping` empty, 0, nothing else done.
double runAPS(std::ostream& log, const boost::multi_array<double, 2>& appGraph,
              const boost::multi_array<double, 2>& topGraph, std::vector<int>& mapping);
