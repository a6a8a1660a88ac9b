// The PATH that puts a directory of the tests' own programs first.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/scoped.h"

namespace {

TEST(PathStartingWith, PutsTheDirectoryBeforeTheCallersPathOrAloneWithoutOne)
{
    struct Case {
        std::optional<std::string> callersPath;  // none: PATH unset
        std::string expected;
    };
    const Case cases[] = {{"/usr/bin:/bin", "/stand-ins:/usr/bin:/bin"}, {std::nullopt, "/stand-ins"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callersPath.value_or("(unset)"));
        const testsupport::ScopedEnv env{{{"PATH", c.callersPath}}};
        EXPECT_EQ(testsupport::pathStartingWith("/stand-ins"), c.expected);
    }
}

}  // namespace
