// liborvane as a deliverable: what it exports, and where an installation
// puts it and its neighbours.
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;

// Defined functions in the dynamic symbol table whose demangled names start
// with `name` followed by "(".
long exportedOverloads(const std::string& symbols, const std::string& name)
{
    // Only symbols that nm marks with type T are counted, and each match of " T name(" is one
    // overload, because nm -C prints every overload on its own line with its demangled parameter
    // list.
    long count = 0;
    // Each search restarts one character past the previous match, so every occurrence is counted
    // exactly once.
    for (auto at = symbols.find(" T " + name + "("); at != std::string::npos;
         at = symbols.find(" T " + name + "(", at + 1))
        ++count;
    return count;
}

TEST(Liborvane, ExportsTheAnalysesTheLauncherAndTheReaders)
{
    // -D reads the dynamic symbol table, -C demangles the names and --defined-only leaves out
    // symbols the library imports.
    const auto nm = testsupport::runProgram({"nm", "-DC", "--defined-only", LIBORVANE});
    ASSERT_EQ(nm.status, 0) << nm.err;
    const std::vector<std::pair<std::string, long>> expected = {
        {"stats::native::algo::getRankToRankTransfers", 2},
        {"stats::native::algo::getPerRankTransfers", 1},
        {"stats::native::algo::getPerFuncTransfers", 1},
        {"stats::native::algo::getRankToNodeMap", 1},
        {"stats::native::algo::Aggregator::getTopOperations", 1},
        {"Meshgauge::run", 1},
        {"Meshgauge::get_meshgauge_path", 1},
        {"Meshgauge::get_meshgauge_zeph_path", 1},
        {"readTopGraph", 2},
        {"readAppGraph", 2},
        {"Environment::instance", 1},
    };
    // Each name must show exactly the listed count, so an extra overload fails the test as much as
    // a missing one.
    for (const auto& [name, overloads] : expected)
        EXPECT_EQ(exportedOverloads(nm.out, name), overloads) << name;
}

TEST(Liborvane, InstallationHasTheLayoutOfTheBuildTree)
{
    testsupport::ScratchDir prefix;
    // The installation goes into a fresh scratch prefix, so only files the install step writes can
    // be found there.
    const auto install = testsupport::runProgram(
        {CMAKE_COMMAND, "--install", ORVANE_BUILD_DIR, "--prefix", prefix.path().string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* file : {"arvex64/bin/orvane_app", "arvex64/bin/tune/meshgauge", "arvex64/lib/liborvane.so",
                             "arvex64/lib/libulma.so.1.2", "zeph/bin/tune/meshgauge"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
        // Each file must sit at the same relative path in the installation and in the build tree.
        EXPECT_TRUE(fs::exists(fs::path(ORVANE_BUILD_DIR) / file)) << file;
    }
    const auto dynamic = testsupport::runProgram({"readelf", "-d", (prefix / "arvex64/lib/liborvane.so").string()});
    // The dynamic section must carry a search path of $ORIGIN/../lib, which the loader resolves
    // relative to the library's own directory wherever it is installed.
    EXPECT_NE(dynamic.out.find("[$ORIGIN/../lib]"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("SYMBOLIC"), std::string::npos) << dynamic.out;
}

}  // namespace
