// The figures of meshgauge: one measurement against a stand-in exchange and
// clock, so that every exchange takes a known number of microseconds.
#include "meshgauge/timing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A clock that moves only when an exchange takes its time.
struct StandIn {
    long long now;  // microseconds
    std::function<long long(int)> cost;  // microseconds of exchange k, from 1
    int exchanges = 0;
    std::vector<int> readsAfter = {};  // exchanges done at each reading of the clock
};

double measure(StandIn& s)
{
    const meshgauge_timing timing = {
        [](void* context) {
            auto* s = static_cast<StandIn*>(context);
            s->now += s->cost(++s->exchanges);
        },
        [](void* context, struct timeval* now) {
            auto* s = static_cast<StandIn*>(context);
            s->readsAfter.push_back(s->exchanges);
            now->tv_sec = static_cast<time_t>(s->now / 1000000);
            now->tv_usec = static_cast<suseconds_t>(s->now % 1000000);
        },
        &s};
    return meshgauge_time_exchanges(&timing);
}

TEST(MeshgaugeTiming, MeanMicrosecondsOfTheTimedExchangesAfterTheWarmUp)
{
    struct Case {
        const char* what;
        long long start;
        std::function<long long(int)> cost;
        double mean;
    };
    const std::vector<Case> cases = {
        {"slow warm-up, not timed", 5000000, [](int k) { return k <= 20 ? 1000 : 3; }, 3.0},
        {"timed exchanges of 1 to 100 us", 0, [](int k) { return k <= 20 ? 0 : k - 20; }, 50.5},
        {"across a second boundary", 41999995LL, [](int k) { return k <= 20 ? 0 : 2; }, 2.0},
        {"25 s over 100 exchanges", 7000000, [](int k) { return k <= 20 ? 7 : 250000; }, 250000.0},
    };
    for (const Case& c : cases) {
        StandIn s{c.start, c.cost};
        EXPECT_DOUBLE_EQ(measure(s), c.mean) << c.what;
        EXPECT_EQ(s.exchanges, 120) << c.what;
        EXPECT_EQ(s.readsAfter, (std::vector<int>{20, 120})) << c.what;
    }
}

}  // namespace
