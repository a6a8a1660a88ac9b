// The look-up of host names before a launch. Names that must fail use an
// empty label, which the resolver rejects itself without asking a name
// server, so the cases answer at once also on a machine without network.
#include "helpers/host_names.h"

#include <unistd.h>

#include <climits>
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

TEST(UnresolvableHosts, NamesEachFailingHostOnceInListOrder)
{
    const std::string self = ownHostName();
    ASSERT_FALSE(self.empty());
    struct Case {
        std::vector<std::string> hosts;
        std::vector<std::string> unresolvable;
    };
    const Case cases[] = {
        {{"localhost", "127.0.0.1", self, "localhost"}, {}},
        {{}, {}},
        {{"b..gone", "localhost"}, {"b..gone"}},
        {{"localhost", "b..gone"}, {"b..gone"}},
        {{"b..gone", "localhost", "a..gone", "b..gone", "a..gone"}, {"b..gone", "a..gone"}},
        {{""}, {""}},
    };
    for (const Case& c : cases) {
        std::string list;
        for (const std::string& host : c.hosts)
            list += "[" + host + "]";
        EXPECT_EQ(helpers::unresolvableHosts(c.hosts), c.unresolvable) << list;
    }
}

} // namespace
