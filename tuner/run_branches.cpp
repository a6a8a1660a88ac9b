#include "tuner/run_branches.h"

#include <stdexcept>

int runNativeBranch(const RunSettings&)
{
    throw std::runtime_error("Native statistics cannot be tuned yet: this build has no native tuning branch.");
}

int runIpmBranch(const RunSettings&)
{
    throw std::runtime_error("IPM statistics cannot be tuned yet: this build has no IPM tuning branch.");
}
