#pragma once
// Operations to tune and benchmark logs made by hand, for the tests of the
// tuner and of the reading of its benchmark logs.
#include <list>
#include <string>

#include "tuner/tune_operation.h"

namespace testsupport {

// An operation of `commSize` ranks on this machine's own names (the tuner
// looks every host up before a launch), benchmarked at `msgSize` and
// configured for msgSize / 2 to msgSize, with 10 calls.
TuneOperation makeOperation(const std::string& name, unsigned long msgSize, unsigned long commSize);

// The log of a benchmark run: the command, the benchmark's table heading and
// `row` as its first row.
std::list<std::string> logWithRow(const std::string& row);

// The log of a benchmark run whose first result row ends in `time`.
std::list<std::string> logWithTime(const std::string& time);

}  // namespace testsupport
