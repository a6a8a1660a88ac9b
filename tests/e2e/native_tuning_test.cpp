// orvane_app tunes a sample application of the testbed end to end: the
// application runs under mpiexec.hydra with the statistics collection the
// tuner switches on, its top operation is benchmarked with KBX-MPI1 for every
// candidate, and the fastest candidate is printed as a -genv line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

extern char** environ;

namespace fs = boost::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The library's settings and the tuner's options come from the test alone.
void clearKmqVariables()
{
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("KMQ_", 0) == 0)
            names.push_back(text.substr(0, text.find('=')));
    }
    for (const std::string& name : names)
        unsetenv(name.c_str());
}

std::size_t count(const std::string& text, const std::regex& pattern)
{
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

TEST(NativeTuning, TunesTheTopOperationOfASampleApplication)
{
    clearKmqVariables();
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("e2e-native-%%%%-%%%%");
    fs::create_directories(dir);

    // 100 iterations, each an Allreduce of 4096 doubles: short benchmark runs.
    const std::string command = "cd '" + dir.string() + "' && PATH='" ORVANE_TESTBED_BIN_DIR "':\"$PATH\" '" +
                                ORVANE_BIN_DIR "/orvane_app' -a 'mpiexec.hydra -n 4 sample_solver 100 4096' " +
                                "-t 1 -o tuned.conf > app.out 2> app.err";
    const int status = std::system(command.c_str());
    const std::string out = readFile(dir / "app.out");
    const std::string err = readFile(dir / "app.err");
    const std::string conf = readFile(dir / "tuned.conf");
    fs::remove_all(dir);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out << err;
    EXPECT_EQ(err, "");
    // The application ran and its statistics were read.
    EXPECT_NE(out.find("solver: 100 iterations on 4 ranks"), std::string::npos) << out;
    EXPECT_NE(out.find("Top 1 operations to tune:\nAllreduce\t32768bytes;\tcomm size: 4\n"), std::string::npos)
        << out;
    // Every candidate of KMQ_ADJUST_ALLREDUCE ran and succeeded.
    const std::regex run(R"(Allreduce: 32768 bytes, comm size 4, range: +[1-9] from  9 done;\n)"
                         R"(       return code: 0; timing: )");
    EXPECT_EQ(count(out, run), 9u) << out;

    const std::regex line(R"(-genv KMQ_ADJUST_ALLREDUCE "\(([1-9]):32768-32768\)@4"\n)");
    std::smatch tuned;
    ASSERT_TRUE(std::regex_search(out, tuned, line)) << out;
    EXPECT_NE(out.find("Tuned config:\n" + std::string(80, '~') + "\n" + tuned.str()), std::string::npos) << out;
    EXPECT_EQ(conf, tuned.str());
    EXPECT_NE(out.rfind("Done. Elapsed time: "), std::string::npos);
}

}  // namespace
