// The native statistics reader of the tuner: the storage reader, which also
// keeps the size of the job the statistics come from.
#pragma once

#include "stats/native_parser.h"

class NativeJobParser : public stats::native::Parser {
public:
    using Parser::Parser;

    // The job's process count: the largest "of N" of the rank headers read;
    // 0 before the first.
    unsigned long processCount() const { return _processCount; }

protected:
    bool initRank(unsigned long rank, unsigned long nranks, const std::string& node, double lifetime) override;

private:
    unsigned long _processCount = 0;
};
