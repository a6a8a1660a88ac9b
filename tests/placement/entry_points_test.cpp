// The last step of get_topology, the rearrangement of the caller's list, and
// the time limit.
#include "placement/entry_points.h"
#include "placement/search_globals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EntryPoints, HostListRearrangedByTheMapping)
{
    struct Case {
        std::vector<int> mapping;
        std::string order;  // names of the list afterwards
        bool done;
    };
    const std::vector<Case> cases = {
        {{1, 2, 0}, "h1 h2 h0 ", true},
        {{1, 0, 2}, "h1 h0 h2 ", true},
        {{0, 1, 2}, "h0 h1 h2 ", true},
        {{0, 0, 2}, "h0 h1 h2 ", false},
        {{0, 1, 3}, "h0 h1 h2 ", false},
        {{-1, 1, 2}, "h0 h1 h2 ", false},
        {{0, 1}, "h0 h1 h2 ", false},
    };
    for (const Case& c : cases) {
        char h0[] = "h0", h1[] = "h1", h2[] = "h2";
        char* hosts[] = {h0, h1, h2};
        EXPECT_EQ(placement::reorderHosts(hosts, 3, c.mapping), c.done);
        std::string order;
        for (char* host : hosts)
            order += std::string(host) + " ";
        EXPECT_EQ(order, c.order);
    }
}

TEST(EntryPoints, TimeLimitKeptAsGiven)
{
    for (int seconds : {5, 0, -3}) {
        set_time_limit(seconds);
        EXPECT_EQ(MAX_T, seconds);
    }
}

}  // namespace
