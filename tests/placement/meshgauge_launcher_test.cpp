// The launcher of meshgauge, seen from a program that links liborvane and is
// copied into scratch installation trees: what it finds, what it starts
// (a stand-in launcher that records its arguments, then the real one).
#include "placement/matrix_readers.h"

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using testsupport::ProgramResult;
using testsupport::countOf;
using testsupport::RunOptions;
using testsupport::shellQuoted;

// The launcher prints this line once for each build it fails to find. The tests count these lines
// with countOf.
const std::string notFound = "meshgauge benchmark not found\n";
// Characters that a shell must not take as syntax.
const std::string awkwardName = "mg it's \"a&b\" $(touch pwned) `touch pwned`";

// Parent directories are created first. With executable set, the permissions become owner read,
// write and execute only.
void writeFile(const fs::path& path, const std::string& content, bool executable = false)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, before the
    // permissions are changed.
    std::ofstream(path.string()) << content;
    if (executable)
        fs::permissions(path, fs::owner_all);
}

// An existing target is overwritten, and owner_all makes the copy runnable.
void copyProgram(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_option::overwrite_if_exists);
    fs::permissions(to, fs::owner_all);
}

// What `driver find` printed for one build ("host" or "zeph").
std::string foundBuild(const ProgramResult& result, const std::string& which)
{
    // rfind(prefix, 0) == 0 is a prefix test. The substr drops the "host: " or "zeph: " prefix and
    // the line's final character, which the full expected paths show is the line end.
    for (const auto& line : result.outLines())
        if (line.rfind(which + ": ", 0) == 0)
            return line.substr(which.size() + 2, line.size() - which.size() - 3);
    // This differs from "-", so a missing line can never pass as "not found".
    return "(no line)";
}

// ----- Path search ---------------------------------------------------------

struct SearchCase {
    const char* name;
    // This is a path relative to the scratch tree, like the other fields.
    std::string driver;                  // where the driver is copied, below the tree
    std::vector<std::string> files;      // present as files
    std::vector<std::string> dirs;       // present as directories
    std::vector<std::string> dangling;   // symbolic links to nothing
    std::string host;                    // expected, below the tree; "-": not found
    std::string zeph;
    // This is the number of notFound lines the find run prints, for example 3 for "no build at
    // all" and 1 when only the coprocessor build is missing.
    std::size_t notFoundLines;
};

// A copy beside the program wins over tune/, a directory counts but a dangling link does not. The
// coprocessor path swaps the last arvex64 in the program's path for zeph, so from
// arvex64/x/arvex64/bin it looks in arvex64/x/zeph/bin and never in zeph/x/arvex64. Without
// arvex64 in the path, only the host build is found.
const std::vector<SearchCase> searchCases = {
    {"beside the program", "arvex64/bin/driver",
     {"arvex64/bin/meshgauge", "zeph/bin/meshgauge"}, {}, {},
     "arvex64/bin/meshgauge", "zeph/bin/meshgauge", 0},
    {"in tune/", "arvex64/bin/driver",
     {"arvex64/bin/tune/meshgauge", "zeph/bin/tune/meshgauge"}, {}, {},
     "arvex64/bin/tune/meshgauge", "zeph/bin/tune/meshgauge", 0},
    {"beside wins over tune/", "arvex64/bin/driver",
     {"arvex64/bin/meshgauge", "arvex64/bin/tune/meshgauge", "zeph/bin/meshgauge", "zeph/bin/tune/meshgauge"}, {}, {},
     "arvex64/bin/meshgauge", "zeph/bin/meshgauge", 0},
    {"a directory counts", "arvex64/bin/driver",
     {}, {"arvex64/bin/meshgauge", "zeph/bin/meshgauge"}, {},
     "arvex64/bin/meshgauge", "zeph/bin/meshgauge", 0},
    {"a dangling link does not count", "arvex64/bin/driver",
     {"arvex64/bin/tune/meshgauge", "zeph/bin/tune/meshgauge"}, {}, {"arvex64/bin/meshgauge", "zeph/bin/meshgauge"},
     "arvex64/bin/tune/meshgauge", "zeph/bin/tune/meshgauge", 0},
    {"coprocessor build missing", "arvex64/bin/driver",
     {"arvex64/bin/tune/meshgauge"}, {}, {},
     "arvex64/bin/tune/meshgauge", "-", 1},
    {"no build at all", "arvex64/bin/driver",
     {"zeph/bin/tune/meshgauge"}, {}, {},
     "-", "-", 3},
    {"arvex64 twice: the last one is replaced", "arvex64/x/arvex64/bin/driver",
     {"arvex64/x/arvex64/bin/tune/meshgauge", "arvex64/x/zeph/bin/tune/meshgauge", "zeph/x/arvex64/bin/tune/meshgauge"}, {}, {},
     "arvex64/x/arvex64/bin/tune/meshgauge", "arvex64/x/zeph/bin/tune/meshgauge", 0},
    {"no arvex64 in the path", "host/bin/driver",
     {"host/bin/tune/meshgauge", "zeph/bin/tune/meshgauge"}, {}, {},
     "host/bin/tune/meshgauge", "-", 1},
};

TEST(MeshgaugeLauncher, FindsBothBuildsFromTheProgramsDirectory)
{
    for (const auto& c : searchCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh tree, so files from one case cannot satisfy another.
        testsupport::ScratchDir tree(awkwardName);
        copyProgram(MESHGAUGE_DRIVER, tree / c.driver);
        for (const auto& file : c.files)
            writeFile(tree / file, "");
        for (const auto& dir : c.dirs)
            fs::create_directories(tree / dir);
        for (const auto& link : c.dangling) {
            fs::create_directories((tree / link).parent_path());
            // The link target "nowhere" is never created, so the link dangles.
            fs::create_symlink(tree / "nowhere", tree / link);
        }

        // The driver is started from its copied location and searches relative to its own
        // executable.
        const auto result = testsupport::runProgram({(tree / c.driver).string(), "find"});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        // Expected paths are absolute paths inside the scratch tree, or "-" when the build should
        // not be found.
        EXPECT_EQ(foundBuild(result, "host"), c.host == "-" ? "-" : (tree / c.host).string());
        EXPECT_EQ(foundBuild(result, "zeph"), c.zeph == "-" ? "-" : (tree / c.zeph).string());
        EXPECT_EQ(countOf(result.out, notFound), c.notFoundLines) << result.out;
    }
}

TEST(MeshgaugeLauncher, StartedThroughALinkSearchesBesideTheProgramItself)
{
    testsupport::ScratchDir tree(awkwardName);
    copyProgram(MESHGAUGE_DRIVER, tree / "arvex64/bin/driver");
    writeFile(tree / "arvex64/bin/tune/meshgauge", "");
    writeFile(tree / "zeph/bin/tune/meshgauge", "");
    fs::create_directories(tree / "elsewhere");
    // The link lives in elsewhere/, where no build exists. The builds can only be found if the
    // search starts from the link's target in arvex64/bin.
    fs::create_symlink(tree / "arvex64/bin/driver", tree / "elsewhere/driver");

    const auto result = testsupport::runProgram({(tree / "elsewhere/driver").string(), "find"});
    EXPECT_EQ(foundBuild(result, "host"), (tree / "arvex64/bin/tune/meshgauge").string());
    EXPECT_EQ(foundBuild(result, "zeph"), (tree / "zeph/bin/tune/meshgauge").string());
}

// Directories of 200 characters each, then `last` to make the whole length.
std::string padding(std::size_t length)
{
    // Builds a relative path of exactly `length` characters that ends in "/".
    std::string path;
    while (length > 0) {
        // Each part is at most 200 'p' characters plus a slash.
        const std::size_t part = std::min<std::size_t>(length, 201);
        // Example: length 403 gives parts of 201, 201 and 1. The last part turns the trailing
        // slash into 'p' and appends "/", giving 200p/201p/ with 403 characters.
        if (part == 1) {  // a lone "/" cannot stand: widen the previous part
            path.back() = 'p';
            path += "/";
        } else {
            path += std::string(part - 1, 'p') + "/";
        }
        length -= part;
    }
    return path;
}

TEST(MeshgaugeLauncher, ExecutablePathsNearTheBufferSize)
{
    // About 4090 characters: the program and both builds beside it fit.
    {
        testsupport::ScratchDir tree;
        const std::string prefix = tree.path().string() + "/";
        // The subtraction leaves room for "arvex64/bin/" (12 characters) and "driver" (6), so the
        // driver path totals exactly 4090.
        const std::size_t dirLength = 4090 - prefix.size() - std::string("arvex64/bin/driver").size();
        const std::string pad = padding(dirLength);
        const fs::path driver = prefix + "arvex64/bin/" + pad + "driver";
        ASSERT_EQ(driver.string().size(), 4090u);
        copyProgram(MESHGAUGE_DRIVER, driver);
        // meshgauge is 3 characters longer than driver, so the host build's path is 4093.
        // zeph/bin/ is 3 characters shorter than arvex64/bin/, so the coprocessor path is 4090.
        writeFile(prefix + "arvex64/bin/" + pad + "meshgauge", "");
        writeFile(prefix + "zeph/bin/" + pad + "meshgauge", "");

        const auto result = testsupport::runProgram({driver.string(), "find"});
        EXPECT_EQ(foundBuild(result, "host"), prefix + "arvex64/bin/" + pad + "meshgauge") << result.err;
        EXPECT_EQ(foundBuild(result, "zeph"), prefix + "zeph/bin/" + pad + "meshgauge");
        EXPECT_EQ(countOf(result.out, notFound), 0u);
    }
    // Over 4095 characters: the path of the program does not fit, so nothing
    // is found. Such a tree can only be made and entered piece by piece.
    {
        testsupport::ScratchDir tree;
        // The subtractions are the slash after the tree, "arvex64/bin/" (12) and "driver" (6), so
        // the driver's full path comes to 4100 characters.
        const std::string deep = "arvex64/bin/" + padding(4100 - tree.path().string().size() - 1 - 12 - 6);
        // deep is relative to the tree, and enter is the shell prefix reused by both commands
        // below.
        const std::string enter = "cd " + shellQuoted(tree.path().string()) + " && mkdir -p " + deep +
                                  " && cd " + deep + " && ";
        const auto made = testsupport::runShell(enter + "cp " + shellQuoted(MESHGAUGE_DRIVER) +
                                                " driver && touch meshgauge && pwd");
        ASSERT_EQ(made.status, 0) << made.err;
        // pwd prints the directory followed by a newline. Dropping the newline and adding
        // "/driver" gives the driver's full path length, which must be 4100.
        EXPECT_EQ(made.out.size() - 1 + std::string("/driver").size(), 4100u);

        const auto result = testsupport::runShell(enter + "./driver find");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(foundBuild(result, "host"), "-");
        EXPECT_EQ(foundBuild(result, "zeph"), "-");
        // Three notFound lines appear, the same count as when no build exists at all.
        EXPECT_EQ(countOf(result.out, notFound), 3u);
        // The deep tree is removed through the shell with relative steps.
        testsupport::runShell("rm -rf " + shellQuoted((tree / "arvex64").string()));
    }
}

// ----- Commands, with a stand-in launcher ----------------------------------

// A tree with both builds, a work directory, and a stand-in mpiexec.hydra
// that records its arguments (and a copy of the script it is given), prints
// a line and exits with MESHGAUGE_TEST_STATUS.
struct LauncherFixture {
    // Members initialise in declaration order, so tree exists before the paths derived from it.
    testsupport::ScratchDir tree{awkwardName};
    fs::path driver = tree / "arvex64/bin/driver";
    fs::path host = tree / "arvex64/bin/tune/meshgauge";
    fs::path zeph = tree / "zeph/bin/tune/meshgauge";
    fs::path work = tree / awkwardName;
    // The machine file and the matrix names add a space, & and quotes inside the work directory.
    fs::path machines = work / "machines & hosts.txt";
    fs::path matrix = work / "a&b \"matrix\".txt";
    fs::path standIns = tree / "stand-ins";
    fs::path record = tree / "launcher-arguments.txt";

    LauncherFixture()
    {
        copyProgram(MESHGAUGE_DRIVER, driver);
        copyProgram(MESHGAUGE_PROGRAM, host);
        copyProgram(MESHGAUGE_PROGRAM, zeph);
        fs::create_directories(work);
        // Three slots on localhost match the three ranks run() asks for.
        writeFile(machines, "localhost:1\nlocalhost:1\nlocalhost:1\n");
    }

    void useStandInLauncher()
    {
        // The script writes each argument on its own line to the record file. It copies the last
        // argument to record.script when it is a file, and exits with MESHGAUGE_TEST_STATUS, or 0
        // when that is unset.
        writeFile(standIns / "mpiexec.hydra",
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$MESHGAUGE_TEST_RECORD\"\n"
                  "for a in \"$@\"; do last=$a; done\n"
                  "[ -f \"$last\" ] && cp \"$last\" \"$MESHGAUGE_TEST_RECORD.script\"\n"
                  "echo launcher says hello\n"
                  "exit \"${MESHGAUGE_TEST_STATUS:-0}\"\n",
                  true);
    }

    // `driver run` from the work directory; KMQ_ZEPH set when given, files
    // the driver writes limited to `fileSizeLimit` bytes when given.
    ProgramResult run(const std::optional<std::string>& zephSetting, const std::string& status = "0",
                      std::optional<unsigned long> fileSizeLimit = std::nullopt) const
    {
        RunOptions options;
        options.fileSizeLimit = fileSizeLimit;
        options.dir = work;
        // The scratch directory comes first in PATH, so mpiexec.hydra, and uname in the card test,
        // resolve to the scripts written there.
        options.set = {{"PATH", testsupport::pathStartingWith(standIns)},
                       {"MESHGAUGE_TEST_RECORD", record.string()},
                       {"MESHGAUGE_TEST_STATUS", status}};
        // When no setting is given, KMQ_ZEPH is removed, so a value inherited from the test's own
        // environment cannot pick the run.
        if (zephSetting)
            options.set.emplace_back("KMQ_ZEPH", *zephSetting);
        else
            options.unset.push_back("KMQ_ZEPH");
        // timeout bounds a run that hangs at 120 seconds. The final "3" is the rank count passed
        // to Meshgauge.
        return testsupport::runProgram({"timeout", "120", driver.string(), "run", machines.string(), matrix.string(), "3"},
                                       options);
    }

    std::vector<std::string> launcherArguments() const { return testsupport::readLines(record); }
};

TEST(MeshgaugeLauncher, HostRunStartsTheHostBuildWithEveryPathAsOneWord)
{
    LauncherFixture f;
    f.useStandInLauncher();
    // The script exits with 7, and the driver must report status 7, so run() returns the
    // launcher's exit status.
    const auto result = f.run(std::nullopt, "7");
    EXPECT_NE(result.out.find("launcher says hello\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("status: 7\n"), std::string::npos) << result.out;
    // Each path must arrive as exactly one argument, in this order, despite its spaces, quotes and
    // shell characters.
    EXPECT_EQ(f.launcherArguments(), (std::vector<std::string>{"-machinefile", f.machines.string(), "-n", "3",
                                                                f.host.string(), f.matrix.string()}));
    EXPECT_FALSE(fs::exists(f.work / "pwned"));
}

TEST(MeshgaugeLauncher, CoprocessorRunStartsAWrapperScriptAndRemovesIt)
{
    LauncherFixture f;
    f.useStandInLauncher();
    // KMQ_ZEPH=1 selects the coprocessor run, and the script exits with 5.
    const auto result = f.run("1", "5");
    EXPECT_NE(result.out.find("status: 5\n"), std::string::npos) << result.out;

    const auto args = f.launcherArguments();
    // There are eight fixed words followed by the path of the wrapper script.
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
              (std::vector<std::string>{"-genv", "KMQ_ZEPH_PREFIX=", "-genv", "KMQ_ZEPH_POSTFIX=", "-machinefile",
                                        f.machines.string(), "-n", "3"}));
    const fs::path script = args.back();
    // The script lives in a directory created directly inside the work directory.
    EXPECT_EQ(script.parent_path().parent_path(), f.work);  // the temporary directory of the run
    // The script must be gone once run() returns.
    EXPECT_FALSE(fs::exists(script));
    // The wrapper execs the zeph build when uname -m prints zx7m and the host build otherwise,
    // with each path single-quoted by shellQuoted.
    EXPECT_EQ(testsupport::readFile(f.record.string() + ".script"),
              "#!/bin/sh\nif [ `uname -m` = \"zx7m\" ] ; then exec " + shellQuoted(f.zeph.string()) + " " +
                  shellQuoted(f.matrix.string()) + " ; else exec " + shellQuoted(f.host.string()) + " " +
                  shellQuoted(f.matrix.string()) + " ; fi \n");
    EXPECT_FALSE(fs::exists(f.work / "pwned"));
}

TEST(MeshgaugeLauncher, AWrapperScriptCutShortLaunchesNothing)
{
    // The script takes a few hundred bytes; the caller may write 64.
    LauncherFixture f;
    f.useStandInLauncher();
    // Files the driver writes are limited to 64 bytes. The driver ignores SIGXFSZ, so the
    // oversized write fails with an error instead of ending the process.
    const auto result = f.run("1", "0", 64);
    EXPECT_NE(result.out.find("error: cannot write "), std::string::npos) << result.out << result.err;
    EXPECT_EQ(result.out.find("status: "), std::string::npos) << result.out;
    // The record file is written only by the recording launcher, so its absence shows the launcher
    // never ran.
    EXPECT_FALSE(fs::exists(f.record)) << "the launcher was started";
    std::vector<fs::path> left;
    // Every regular file under the work directory except the machine file counts as left over.
    for (const auto& entry : fs::recursive_directory_iterator(f.work))
        if (fs::is_regular_file(entry.path()) && entry.path() != f.machines)
            left.push_back(entry.path());
    // GoogleTest evaluates the streamed message only on failure, so left.front() is reached only
    // when left is non-empty.
    EXPECT_TRUE(left.empty()) << "the script cut short is left: " << left.front();
}

TEST(MeshgaugeLauncher, OnlyTheFourEnablingWordsChooseTheCoprocessorRun)
{
    LauncherFixture f;
    f.useStandInLauncher();
    // Only the exact words 1, on, enable and true select the coprocessor run. Different case,
    // other words, 0 and an empty value all give a host run.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, false}, {"1", true}, {"on", true}, {"enable", true}, {"true", true},
        {"yes", false}, {"ON", false}, {"enabled", false}, {"0", false}, {"", false}};
    for (const auto& [setting, coprocessor] : cases) {
        SCOPED_TRACE(setting.value_or("(unset)"));
        // The record is removed in each round, so arguments left from the previous setting cannot
        // satisfy this one.
        fs::remove(f.record);
        const auto result = f.run(setting);
        ASSERT_NE(result.out.find("status: 0\n"), std::string::npos) << result.out << result.err;
        const auto args = f.launcherArguments();
        ASSERT_FALSE(args.empty());
        // A coprocessor run is recognised by its leading -genv, which a host run never passes.
        EXPECT_EQ(args[0] == "-genv", coprocessor);
    }
}

TEST(MeshgaugeLauncher, MissingBuildReturnsMinusOneWithoutStartingTheLauncher)
{
    struct Case {
        const char* name;
        const char* removed;
        std::optional<std::string> zephSetting;
        // This is the expected number of notFound lines, 1 in every case.
        long notFoundLines;
    };
    const std::vector<Case> cases = {
        {"host build", "arvex64/bin/tune/meshgauge", std::nullopt, 1},
        {"coprocessor build, host run asked", "zeph/bin/tune/meshgauge", std::nullopt, 1},
        {"coprocessor build, coprocessor run asked", "zeph/bin/tune/meshgauge", "1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherFixture f;
        f.useStandInLauncher();
        fs::remove(f.tree / c.removed);
        const auto result = f.run(c.zephSetting);
        // run() returns -1 when a needed build is missing. The record stays absent because the
        // launcher is never started.
        EXPECT_NE(result.out.find("status: -1\n"), std::string::npos) << result.out;
        EXPECT_EQ(countOf(result.out, notFound), c.notFoundLines) << result.out;
        EXPECT_FALSE(fs::exists(f.record));
    }
}

// ----- The real launcher ---------------------------------------------------

boost::multi_array<double, 2> matrixOf(const fs::path& path, bool* complete)
{
    boost::multi_array<double, 2> matrix;
    *complete = readTopGraph(path, matrix);
    return matrix;
}

TEST(MeshgaugeLauncher, RealLauncherWritesTheMatrixFromAwkwardDirectories)
{
    LauncherFixture f;
    // The real mpiexec.hydra and the real benchmark run once as a host run and once as a
    // coprocessor run.
    for (const auto& setting : {std::optional<std::string>(), std::optional<std::string>("1")}) {
        SCOPED_TRACE(setting.value_or("KMQ_ZEPH unset"));
        // The old matrix is removed, so only a file written by this run can pass.
        fs::remove(f.matrix);
        const auto result = f.run(setting);
        EXPECT_NE(result.out.find("status: 0\n"), std::string::npos) << result.out << result.err;
        bool complete = false;
        const auto matrix = matrixOf(f.matrix, &complete);
        EXPECT_TRUE(complete);
        // Three ranks must give a 3x3 matrix.
        EXPECT_EQ(matrix.shape()[0], 3u);
    }
    EXPECT_FALSE(fs::exists(f.work / "pwned"));
}

TEST(MeshgaugeLauncher, WrapperRunsTheCoprocessorBuildOnACard)
{
    LauncherFixture f;
    // This host reports itself as a card; its "coprocessor build" leaves a
    // mark and runs the real benchmark.
    writeFile(f.standIns / "uname", "#!/bin/sh\necho zx7m\n", true);
    // Each run of the zeph script appends one line here.
    const fs::path marker = f.tree / "coprocessor build ran";
    // The coprocessor build is replaced by a script that records its run and then execs the real
    // host build with the same arguments.
    writeFile(f.zeph,
              "#!/bin/sh\necho ran >> " + shellQuoted(marker.string()) + "\nexec " +
                  shellQuoted(f.host.string()) + " \"$@\"\n",
              true);
    const auto result = f.run("1");
    EXPECT_NE(result.out.find("status: 0\n"), std::string::npos) << result.out << result.err;
    // Three lines mean all three ranks took the wrapper's zx7m branch.
    EXPECT_EQ(testsupport::readLines(marker).size(), 3u);
    bool complete = false;
    EXPECT_EQ(matrixOf(f.matrix, &complete).shape()[0], 3u);
    EXPECT_TRUE(complete);
}

}  // namespace
