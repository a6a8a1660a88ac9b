/*
 * Tests the Environment singleton: reads and writes of process variables with a per-name history
 * that restoreValue pops, the random temporary directory it creates under the working directory it
 * was made in, and its file helpers. Each fixture test gets a fresh instance made inside its own
 * scratch directory and destroyed afterwards. putenv is defined in this program so that a test can
 * make it fail with ENOMEM; otherwise the call goes on to the next definition the dynamic linker
 * finds.
 */
#include "helpers/environment.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "tests/support/scoped.h"
#include "tests/support/scratch.h"

namespace fs = boost::filesystem;

namespace {

// While set, putenv fails as it does when the environment cannot grow.
bool putenvFails = false;

// Makes putenv fail while it lives.
class FailingPutenv {
public:
    FailingPutenv() { putenvFails = true; }
    ~FailingPutenv() { putenvFails = false; }
    FailingPutenv(const FailingPutenv&) = delete;
    FailingPutenv& operator=(const FailingPutenv&) = delete;
};

} // namespace

// The C library's putenv fails only when memory runs out; this definition in
// the test program stands in front of it so that a test can make it fail.
extern "C" int putenv(char* text) noexcept
{
    if (putenvFails) {
        errno = ENOMEM;
        return -1;
    }
    // Looked up once with RTLD_NEXT, which finds the next putenv after this program in the search
    // order, the C library's.
    static const auto real = reinterpret_cast<int (*)(char*)>(dlsym(RTLD_NEXT, "putenv"));
    return real(text);
}

namespace {

const char* const kVar = "ORVANE_ENV_TEST_VAR";
// Lowercase form of a version 4 random UUID, as the temporary names below are expected to carry.
const char* const kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

std::optional<std::string> processValue(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// Values recorded for a name, bottom first; empty when the name has none.
std::vector<std::string> recorded(const Environment& env, const std::string& name)
{
    auto found = env.history().find(name);
    if (found == env.history().end())
        return {};
    // std::stack shows only its top, so a copy is popped and each value inserted at the front,
    // giving bottom-first order.
    auto copy = found->second;
    std::vector<std::string> values;
    for (; !copy.empty(); copy.pop())
        values.insert(values.begin(), copy.top());
    return values;
}

// Every test runs in its own scratch directory with a fresh singleton, since
// the temporary directory is made below the current directory.
class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv(kVar);
        env = Environment::instance();
    }

    void TearDown() override
    {
        Environment::destroy();
        unsetenv(kVar);
    }

    // Members are built before SetUp runs, so the instance made there is created with the scratch
    // directory current; cwd is declared after scratch, so it is destroyed first.
    const testsupport::ScratchDir scratch{"orvane-env-test"};
    const testsupport::WorkingDirectory cwd{scratch.path()};
    Environment* env = nullptr;
};

enum class Op { Get, Set, Restore };

struct Step {
    Op op;
    std::string value;          // value to set, or expected result of Get
    unsigned long count;        // for Restore
    std::optional<std::string> expectedProcessValue;  // none: unset
    std::vector<std::string> expectedHistory;          // bottom first
};

struct Sequence {
    const char* name;
    std::optional<std::string> before;  // none: unset before the first step
    std::vector<Step> steps;
};

// A read never changes the process value, so a Get step expects the result and the process value
// separately.
Step get(const std::string& result, std::optional<std::string> process, std::vector<std::string> history)
{
    return {Op::Get, result, 0, process, history};
}
Step set(const std::string& value, std::vector<std::string> history)
{
    // A Set step always expects the process to hold the value just set.
    return {Op::Set, value, 0, value, history};
}
Step restore(unsigned long count, std::optional<std::string> process, std::vector<std::string> history)
{
    return {Op::Restore, "", count, process, history};
}

void PrintTo(const Sequence& sequence, std::ostream* out)
{
    *out << sequence.name;
}

class EnvironmentSequence : public EnvironmentTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(EnvironmentSequence, TracksProcessValueAndHistory)
{
    const Sequence& s = GetParam();
    // This value is set outside Environment, so it enters the history only once it is read.
    if (s.before)
        setenv(kVar, s.before->c_str(), 1);

    for (size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (step.op) {
        case Op::Get: EXPECT_EQ(env->getValue(kVar), step.value); break;
        case Op::Set: env->setValue(kVar, step.value); break;
        case Op::Restore: env->restoreValue(kVar, step.count); break;
        }
        EXPECT_EQ(processValue(kVar), step.expectedProcessValue);
        EXPECT_EQ(recorded(*env, kVar), step.expectedHistory);
    }
}

// Count for restoreValue that pops a name's whole history; larger counts behave the same, as
// CountBeyondStackPopsEverything shows.
const unsigned long all = Environment::allValues;

// In ReadUnsetThenSetAndStepBack, reading an unset name returns "" and records it without setting
// it; setting "a" pushes it; each restore of 1 pops once and sets the new top, and popping the
// last value leaves the variable empty, not unset. A value comes back on restore only if it was
// read before the first set, as SetOverExisting and ReadExisting show.
INSTANTIATE_TEST_SUITE_P(
    Steps, EnvironmentSequence,
    ::testing::Values(
        Sequence{"ReadUnsetThenSetAndStepBack", std::nullopt,
                 {get("", std::nullopt, {""}),
                  set("a", {"", "a"}),
                  restore(1, std::string(""), {""}),
                  restore(1, std::string(""), {})}},
        Sequence{"TwoSetsSteppedBackOneByOne", std::nullopt,
                 {set("first", {"first"}),
                  set("second", {"first", "second"}),
                  restore(1, std::string("first"), {"first"}),
                  restore(1, std::string(""), {})}},
        Sequence{"SetOverExistingEndsEmptyNotOriginal", std::string("orig"),
                 {set("x", {"x"}),
                  restore(all, std::string(""), {})}},
        Sequence{"ReadExistingGetsItBack", std::string("orig"),
                 {get("orig", std::string("orig"), {"orig"}),
                  set("x", {"orig", "x"}),
                  set("y", {"orig", "x", "y"}),
                  restore(2, std::string("orig"), {"orig"}),
                  restore(all, std::string(""), {})}},
        Sequence{"CountBeyondStackPopsEverything", std::string("orig"),
                 {get("orig", std::string("orig"), {"orig"}),
                  set("x", {"orig", "x"}),
                  restore(5, std::string(""), {})}},
        Sequence{"UntouchedNameIsLeftAlone", std::string("keep"),
                 {restore(all, std::string("keep"), {}),
                  restore(0, std::string("keep"), {})}},
        Sequence{"CountZeroChangesNothing", std::nullopt,
                 {set("a", {"a"}),
                  set("b", {"a", "b"}),
                  restore(0, std::string("b"), {"a", "b"}),
                  get("b", std::string("b"), {"a", "b"})}},
        Sequence{"GetRepeatsTopWithoutRecording", std::string("orig"),
                 {set("x", {"x"}),
                  get("x", std::string("x"), {"x"})}}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

TEST_F(EnvironmentTest, LongValueReachesEnvironmentWhole)
{
    // A path of over 1500 characters and a name of over 1100 both reach the process environment
    // uncut.
    const std::string deepPath = (fs::current_path() / std::string(1500, 'd') / "file.txt").string();
    env->setValue(kVar, deepPath);
    EXPECT_EQ(processValue(kVar), deepPath);
    EXPECT_EQ(recorded(*env, kVar), std::vector<std::string>{deepPath});

    const std::string longName = "ORVANE_ENV_TEST_" + std::string(1100, 'N');
    EXPECT_TRUE(env->setValueP(longName, "v"));
    EXPECT_EQ(processValue(longName), std::string("v"));
    unsetenv(longName.c_str());
}

TEST_F(EnvironmentTest, FailedPutWarnsAndRecordsNothing)
{
    const struct {
        const char* name;
        std::vector<std::string> setBefore;
        std::optional<std::string> processValue;
    } cases[] = {
        {"no history yet", {}, std::nullopt},
        {"over a recorded value", {"first"}, std::string("first")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier sets go through the real putenv; only the set inside the block fails, and it
        // leaves both history and process value as they were.
        for (const std::string& value : c.setBefore)
            env->setValue(kVar, value);
        ::testing::internal::CaptureStderr();
        {
            const FailingPutenv failing;
            env->setValue(kVar, "second");
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Warning! Environment variable putting was failed: \tORVANE_ENV_TEST_VAR=second\n");
        EXPECT_EQ(recorded(*env, kVar), c.setBefore);
        EXPECT_EQ(processValue(kVar), c.processValue);
        // Clears the history and the variable so that the next case starts from nothing.
        env->restoreValue(kVar, Environment::allValues);
        unsetenv(kVar);
    }
}

TEST_F(EnvironmentTest, DestroyLeavesTouchedVariablesEmptyAndReadable)
{
    const std::string other = std::string(kVar) + "_READ";
    setenv(other.c_str(), "was set", 1);
    env->getValue(other);
    env->setValue(kVar, "one");
    env->setValue(kVar, "two");

    // Destroying the instance empties every name it touched, also one it only read, rather than
    // restoring or unsetting it.
    Environment::destroy();

    // The texts still live in the environment after the object is gone.
    EXPECT_EQ(processValue(kVar), std::string(""));
    EXPECT_EQ(processValue(other), std::string(""));

    // A new instance starts with no history and can set values again.
    env = Environment::instance();
    EXPECT_TRUE(env->history().empty());
    env->setValue(kVar, "again");
    EXPECT_EQ(processValue(kVar), std::string("again"));
    unsetenv(other.c_str());
}

TEST_F(EnvironmentTest, VariableEnabledOnlyForExactWords)
{
    const struct {
        std::optional<std::string> value;
        bool enabled;
    } cases[] = {
        {std::string("enable"), true}, {std::string("on"), true},    {std::string("1"), true},
        {std::string("true"), true},   {std::string("ENABLE"), false}, {std::string("On"), false},
        {std::string("True"), false},  {std::string("yes"), false},  {std::string(" on"), false},
        {std::string("1 "), false},    {std::string("0"), false},    {std::string(""), false},
        {std::nullopt, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        // A distinct name per case, so that no case sees the value or history of another.
        const std::string name = std::string(kVar) + "_SWITCH_" + std::to_string(index++);
        if (c.value)
            setenv(name.c_str(), c.value->c_str(), 1);
        // Only the exact lowercase words enable, on, true and 1 count, with no case folding and no
        // trimming of blanks.
        EXPECT_EQ(env->isVariableEnabled(name), c.enabled) << "value '" << c.value.value_or("<unset>") << "'";
        // restoreValue comes first, then unsetenv, since restoring a name can leave it set to an
        // empty text.
        env->restoreValue(name, Environment::allValues);
        unsetenv(name.c_str());
    }
}

TEST_F(EnvironmentTest, TemporaryNamesLiveInOneRandomDirectoryUnderCurrentDirectory)
{
    EXPECT_TRUE(fs::is_empty(scratch.path())) << "the directory is made only on first use";

    // The first name creates the directory, orvane_tmp_dir_ plus a UUID, as an absolute path under
    // the current directory; names are only generated, no file is made.
    const fs::path first = env->generateTmpFileName();
    const fs::path second = env->generateTmpFileName();
    const fs::path dir = first.parent_path();

    EXPECT_NE(first, second);
    EXPECT_EQ(second.parent_path(), dir);
    EXPECT_EQ(env->getTmpDir(), dir);
    EXPECT_TRUE(fs::equivalent(dir.parent_path(), scratch.path()));
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));

    const boost::regex dirName(std::string("orvane_tmp_dir_") + kUuid);
    const boost::regex fileName(std::string("orvane_temp_") + kUuid + "\\.txt");
    EXPECT_TRUE(boost::regex_match(dir.filename().string(), dirName)) << dir;
    EXPECT_TRUE(boost::regex_match(first.filename().string(), fileName)) << first;
    EXPECT_TRUE(boost::regex_match(second.filename().string(), fileName)) << second;

    // A new object picks a new directory; the old one stays on disk.
    Environment::destroy();
    env = Environment::instance();
    EXPECT_NE(env->getTmpDir(), dir);
    EXPECT_TRUE(fs::is_directory(dir));
}

// A temporary directory that could not be made is tried again at the next
// name, rather than taken as made: here its parent is gone at the first try
// and back at the second.
TEST_F(EnvironmentTest, ATemporaryDirectoryThatCouldNotBeMadeIsTriedAgain)
{
    const fs::path parent = scratch.path() / "parent";
    fs::create_directory(parent);
    // The instance is made while parent is current and stays tied to it: after the scope the
    // scratch directory is current again, yet the name below lands under parent.
    Environment::destroy();
    {
        const testsupport::WorkingDirectory inParent(parent);
        env = Environment::instance();
    }
    fs::remove(parent);
    // parent is gone, so the directory cannot be made and the call throws UnwritableDirectory.
    EXPECT_THROW(env->generateTmpFileName(), Environment::UnwritableDirectory);

    fs::create_directory(parent);
    const fs::path name = env->generateTmpFileName();
    EXPECT_TRUE(fs::equivalent(name.parent_path().parent_path(), parent));
    EXPECT_TRUE(fs::is_directory(name.parent_path()));
}

TEST_F(EnvironmentTest, MakeExecutableOnlyForRegularFiles)
{
    const fs::path script = env->generateTmpFileName();
    std::ofstream(script.string()) << "#!/bin/sh\n";
    // Starting from owner read and write only, so the check below shows that owner execute alone
    // was added.
    fs::permissions(script, fs::owner_read | fs::owner_write);
    const fs::path dir = env->getTmpDir();
    const fs::perms dirPerms = fs::status(dir).permissions();

    EXPECT_TRUE(Environment::makeExecutable(script));
    EXPECT_EQ(fs::status(script).permissions(), fs::owner_read | fs::owner_write | fs::owner_exe);

    // A directory and a missing path both give false; the directory's permissions stay the same
    // and nothing is created.
    EXPECT_FALSE(Environment::makeExecutable(dir));
    EXPECT_EQ(fs::status(dir).permissions(), dirPerms);
    EXPECT_FALSE(Environment::makeExecutable(dir / "missing.sh"));
    EXPECT_FALSE(fs::exists(dir / "missing.sh"));
}

TEST_F(EnvironmentTest, RemoveFileRemovesWhatExists)
{
    // removeFile treats a name it handed out and any other path alike; removing a file that is
    // already gone gives false.
    const fs::path handedOut = env->generateTmpFileName();
    const fs::path foreign = scratch / "foreign.txt";
    std::ofstream(handedOut.string()) << "x";
    std::ofstream(foreign.string()) << "y";

    EXPECT_TRUE(env->removeFile(handedOut));
    EXPECT_FALSE(fs::exists(handedOut));
    EXPECT_FALSE(env->removeFile(handedOut));

    EXPECT_TRUE(env->removeFile(foreign));
    EXPECT_FALSE(fs::exists(foreign));
}

} // namespace
