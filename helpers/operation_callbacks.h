#pragma once

namespace helpers {

// Progress interface of a long operation (reading a statistics file, an
// analysis). Callers that want progress reports implement it and attach it;
// without one, progress reporting stays silent.
class OperationCallbacks {
public:
    // A long operation begins; the readers always pass 1.
    virtual void start(int steps) = 0;
    // Fraction done so far, from 0 to 1.
    virtual void progress(float fraction) = 0;
    // The operation has ended.
    virtual void finish() = 0;

    virtual ~OperationCallbacks() = default;
};

} // namespace helpers
