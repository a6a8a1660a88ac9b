#pragma once
// A progress interface that records what a reader or an analysis reported.
#include "helpers/operation_callbacks.h"

#include <string>
#include <vector>

namespace testsupport {

class RecordingCallbacks : public helpers::OperationCallbacks {
public:
    void start(int steps) override { events.push_back("start " + std::to_string(steps)); }
    void progress(float fraction) override
    {
        fractions.push_back(fraction);
        events.push_back("progress");
    }
    void finish() override { events.push_back("finish"); }

    // "start <steps>", "progress" and "finish" in the order reported.
    std::vector<std::string> events;
    // The fractions of the "progress" events.
    std::vector<float> fractions;
};

}  // namespace testsupport
