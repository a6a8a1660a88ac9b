/*
 * Keeps the largest rank count of the headers read, then defers to the base parser.
 */
#include "tuner/native_job_parser.h"

#include <algorithm>

bool NativeJobParser::initRank(unsigned long rank, unsigned long nranks, const std::string& node, double lifetime)
{
    _processCount = std::max(_processCount, nranks);
    return Parser::initRank(rank, nranks, node, lifetime);
}
