// The PATH that puts a directory of the tests' own programs first, and the
// file size limit of a run.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/scoped.h"
#include "tests/support/scratch.h"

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

// The harness's file size limit is the one a user's shell sets: a program
// that writes past it and does not take SIGXFSZ itself is ended by it.
TEST(FileSizeLimit, EndsAProgramThatWritesPastItBySigxfsz)
{
    const testsupport::ScratchDir dir("size-limit");
    testsupport::RunOptions options;
    options.dir = dir.path();
    options.fileSizeLimit = 10;
    const testsupport::ProgramResult result = testsupport::runShell("head -c 100 /dev/zero > big; echo $?", options);
    EXPECT_EQ(result.out, std::to_string(128 + SIGXFSZ) + "\n");
}

}  // namespace
