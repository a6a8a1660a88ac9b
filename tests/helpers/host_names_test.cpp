// The look-up of host names before a launch. Names that must fail the
// system's resolver use an empty label, which the resolver rejects itself
// without asking a name server, so the cases answer at once also on a
// machine without network.
#include "helpers/host_names.h"

#include <unistd.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string ownHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The first name of `hosts` that `lookups` finds unresolvable; "-" when all resolve.
std::string firstUnresolvable(helpers::HostLookups& lookups, const std::vector<std::string>& hosts)
{
    const auto found = lookups.firstUnresolvable(hosts.begin(), hosts.end());
    return found == hosts.end() ? "-" : *found;
}

TEST(HostLookups, TheSystemResolverFindsTheFirstNameWithoutAnAddress)
{
    const std::string self = ownHostName();
    ASSERT_FALSE(self.empty());
    struct Case {
        std::vector<std::string> hosts;
        std::string first;
    };
    const Case cases[] = {
        {{"localhost", "127.0.0.1", self, "localhost"}, "-"},
        {{}, "-"},
        {{"b..gone", "localhost"}, "b..gone"},
        {{"localhost", "b..gone", "a..gone"}, "b..gone"},
        {{""}, ""},
    };
    for (const Case& c : cases) {
        helpers::HostLookups lookups;
        EXPECT_EQ(firstUnresolvable(lookups, c.hosts), c.first) << ::testing::PrintToString(c.hosts);
    }
}

// Checks in a row on one object, as the operations of one run: a name asked
// about again costs no look-up, and a check ends at its first failing name.
TEST(HostLookups, LooksEachNameUpOnceAndNothingAfterTheFirstFailure)
{
    std::map<std::string, int> asked;
    helpers::HostLookups lookups([&asked](const std::string& host) {
        ++asked[host];
        return host.find("gone") == std::string::npos;
    });
    struct Check {
        std::vector<std::string> hosts;
        std::string first;
        std::map<std::string, int> askedSoFar;
    };
    const Check checks[] = {
        {{"a", "b", "a", "gone-1", "c", "gone-2"}, "gone-1", {{"a", 1}, {"b", 1}, {"gone-1", 1}}},
        {{"c", "gone-2", "a"}, "gone-2", {{"a", 1}, {"b", 1}, {"c", 1}, {"gone-1", 1}, {"gone-2", 1}}},
        {{"gone-1", "d"}, "gone-1", {{"a", 1}, {"b", 1}, {"c", 1}, {"gone-1", 1}, {"gone-2", 1}}},
        {{"a", "b", "c", "a"}, "-", {{"a", 1}, {"b", 1}, {"c", 1}, {"gone-1", 1}, {"gone-2", 1}}},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(::testing::PrintToString(c.hosts));
        EXPECT_EQ(firstUnresolvable(lookups, c.hosts), c.first);
        EXPECT_EQ(asked, c.askedSoFar);
    }
}

} // namespace
