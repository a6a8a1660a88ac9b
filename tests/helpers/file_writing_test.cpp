/*
 * Tests helpers::writeFile: it replaces a file's whole content, creates empty files, and on
 * failure throws UnwritableFile naming the path and the system's reason.
 */
#include "helpers/file_writing.h"

#include <fstream>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "tests/support/scratch.h"

namespace fs = boost::filesystem;

namespace {

TEST(WriteFile, ReplacesTheWholeFileWithTheContent)
{
    const testsupport::ScratchDir dir("write-file");
    const fs::path path = dir / "hosts.txt";
    // The earlier content is longer, so a leftover tail would show; the explicit length 14 keeps
    // the embedded zero byte in the content.
    std::ofstream(path.string()) << "an earlier and longer content\n";
    const std::string content("node-a\nnode\0b\n", 14);
    helpers::writeFile(path, content);
    EXPECT_EQ(testsupport::readFile(path), content);

    helpers::writeFile(dir / "empty.txt", "");
    EXPECT_TRUE(fs::exists(dir / "empty.txt"));
    EXPECT_EQ(testsupport::readFile(dir / "empty.txt"), "");
}

// Each failure names the file and the system's reason; also root meets them.
TEST(WriteFile, AFileThatCannotBeWrittenWholeThrowsItsNameAndTheReason)
{
    const testsupport::ScratchDir dir("write-file");
    struct Case {
        fs::path path;
        std::string reason;
    };
    // Three ways to fail: writing to /dev/full runs out of space, a directory cannot be opened as
    // a file, and the parent directory is missing.
    const Case cases[] = {
        {"/dev/full", "No space left on device"},
        {dir.path(), "Is a directory"},
        {dir / "missing" / "hosts.txt", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            helpers::writeFile(c.path, "localhost\n");
            ADD_FAILURE() << "no error";
        } catch (const helpers::UnwritableFile& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write " + c.path.string() + ": " + c.reason);
        }
    }
}

} // namespace
