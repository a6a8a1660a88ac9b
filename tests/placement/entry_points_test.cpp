// Steps of get_topology: the volumes of the statistics, the rearrangement of
// the caller's list, and the time limit.
#include "placement/entry_points.h"
#include "placement/search_globals.h"
#include "stats/collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The statistics hold three ranks. With 2 or 4 hosts the rank count does not match, and the call
// fails without sizing the output. With 3 hosts, rank id's transfer of id + 1 lands at [id][(id +
// 1) % 3].
TEST(EntryPoints, VolumesOnlyFromStatisticsOfOneRankPerHost)
{
    // Three ranks, each sending rank id + 1 megabytes to the next.
    stats::Collection collection;
    for (unsigned long id = 0; id < 3; ++id) {
        stats::native::Storage::Rank rank(id);
        rank.transfers[(id + 1) % 3] = {id + 1.0, 1};
        collection.native.ranks.insert(rank);
    }
    for (unsigned long hosts : {2ul, 4ul}) {
        boost::multi_array<double, 2> appGraph;
        EXPECT_FALSE(placement::rankToRankVolumes(collection, hosts, appGraph)) << hosts << " hosts";
        EXPECT_EQ(appGraph.num_elements(), 0u) << hosts << " hosts: a matrix was built";
    }
    boost::multi_array<double, 2> appGraph;
    ASSERT_TRUE(placement::rankToRankVolumes(collection, 3, appGraph));
    ASSERT_EQ(appGraph.num_elements(), 9u);
    EXPECT_EQ(appGraph[0][1], 1.0);
    EXPECT_EQ(appGraph[1][2], 2.0);
    EXPECT_EQ(appGraph[2][0], 3.0);
}

// Slot i receives the host at mapping[i], so {1, 2, 0} gives h1 h2 h0. A mapping that is not
// exactly 0, 1, 2 in some order (a duplicate, a value out of range, a negative value, or too few
// entries) returns false and leaves the list as it was.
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
    // Zero and negative limits are stored as given, with no clamping.
    for (int seconds : {5, 0, -3}) {
        set_time_limit(seconds);
        EXPECT_EQ(MAX_T, seconds);
    }
}

}  // namespace
