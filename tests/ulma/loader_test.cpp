// The provider loader, seen from an MPI library: configuration search and
// line syntax, provider choice, errors, release. The loader reads its
// configuration once per process, so every scenario runs the driver program
// in a fresh process and compares its transcript (standard output: the
// driver's results, the loader's traces, the test plug-ins' calls) and its
// standard error with the expected text.
#include "ulma/include/uuid_utils.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/replace.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// run_driver replaces this exact text with @DATA@ in every transcript, so expected outputs name
// files of the test data as @DATA@/... wherever the build tree lies.
const std::string data_dir = ORVANE_TEST_DATA "/ulma";
// The one table that expect_transcripts gives every UlmaProviders case: in the order the traces
// show, missing, noinit, alpha 1.4 "refused", alpha 1.3 "first", beta 1.2, alpha 1.3 "second" and
// stubborn 1.0.
const std::string providers_conf = data_dir + "/providers.conf";
// The last candidate of the configuration search; it is shared by the whole machine, so only the
// UlmaConfigSearch cases write it, and they do so under SystemConfLock.
const std::string system_conf = "/etc/ulma.conf";

// Writes text to a file below the scratch folder, creating its parents.
std::string write(const testsupport::ScratchDir &scratch, const fs::path &relative,
                  const std::string &text)
{
  // create_directories lets a relative path such as "root/arvex64/etc/ulma.conf" be written in one
  // call. The stream is a temporary: it is closed, and so flushed, at the end of its statement,
  // before any driver reads the file. The text is written byte for byte, zero bytes and a missing
  // last newline included.
  fs::path file = fs::path(scratch.path().string()) / relative;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

// Runs the driver with the given commands in an environment made of the
// library path (by default the test plug-in folder; empty: none), the
// sanitizer settings and env ("NAME=value" entries). Paths of the scratch
// folder, the test data and the plug-ins are shown as @DIR@, @DATA@ and @PLUGINS@.
// The driver starts in dir (empty: the test's working directory).
testsupport::ProgramResult run_driver(const std::vector<std::string> &commands,
                                      const std::vector<std::string> &env,
                                      const testsupport::ScratchDir &scratch,
                                      const std::string &program = ULMA_DRIVER,
                                      const std::string &library_path = ULMA_TEST_PLUGIN_DIR,
                                      const std::string &dir = "")
{
  testsupport::RunOptions options;
  // The environment of the driver holds only what this function adds below, so variables such as
  // ULMA_CONFIG, KMQ_ROOT or ULMA_DEBUG in the test's own environment cannot change which file the
  // loader reads or whether it traces.
  options.unset = {"*"};
  options.dir = dir;
  for (const std::string &entry : env) {
    // An entry without "=" sets the variable to the empty text: "ULMA_DEBUG" becomes
    // ULMA_DEBUG="", because substr(0, npos) keeps the whole entry as the name.
    const auto equals = entry.find('=');
    options.set.emplace_back(entry.substr(0, equals),
                             equals == std::string::npos ? "" : entry.substr(equals + 1));
  }
  // An empty library_path leaves LD_LIBRARY_PATH unset. The bare-name cases need this, so that a
  // plug-in can be found only beside libulma.
  if (!library_path.empty())
    options.set.emplace_back("LD_LIBRARY_PATH", library_path);
  // The sanitizer settings of the test's own run are carried over, so that a sanitized build keeps
  // its options despite the emptied environment.
  for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char *value = getenv(name))
      options.set.emplace_back(name, value);

  // The program is argv[0] and the commands follow in order. For the /bin/sh case, the commands
  // are "-c", the script and the driver path.
  std::vector<std::string> args{program};
  args.insert(args.end(), commands.begin(), commands.end());
  testsupport::ProgramResult result = testsupport::runProgram(args, options);
  // Both streams get the same replacements, so expected texts do not depend on where the scratch
  // folder, the test data or the plug-ins lie. For example, ".../first/ulma.conf" below the
  // scratch folder reads "@DIR@/first/ulma.conf".
  for (std::string *text : {&result.out, &result.err}) {
    boost::replace_all(*text, scratch.path().string(), "@DIR@");
    boost::replace_all(*text, data_dir, "@DATA@");
    boost::replace_all(*text, ULMA_TEST_PLUGIN_DIR, "@PLUGINS@");
  }
  return result;
}

// Every trace line that the configuration reading writes starts with this text.
const std::string list_trace = "init_provider_list: ";

std::string valid(const std::string &fields)
{
  // The loader traces an accepted line from the fields it read, not as written: "+1.-3" comes out
  // as "1.-3", and text after the closing quote is gone. The line end is added here for that
  // reason.
  return list_trace + "valid configuration line: " + fields + "\n";
}

// count is the number of fields read before the line was refused: name 1, major 2, minor 3, path
// 4, argument text 5. For example, "alpha 1.3\n" traces 3. The line is traced as it was read, so
// callers pass it with its own "\n".
std::string invalid(int count, const std::string &line)
{
  return list_trace + "invalid configuration line (" + std::to_string(count) +
         " fields read): " + line;
}

// --- Configuration lines -------------------------------------------------

struct LineCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char *what;
  std::string conf;
  std::string trace; // what reading the file traces
  // The tail of the "names:" transcript line: each registered name follows a blank, and the tail
  // is empty when no line registered.
  std::string names; // the providers registered
};

// Each case runs a fresh driver with the single command "names", so its transcript is the
// configuration trace followed by the registered names. The cases show the limits of each field
// and that an over-long line is cut at 255 characters.
TEST(UlmaConfigLines, RegisterValidLinesAndTraceTheOthers)
{
  // path199 is 196 'p' plus ".so", 199 characters in all. long_comment has 255 characters and no
  // line end, so the "beta" entry glued to it falls into the dropped tail.
  const std::string name31(31, 'n'), path199(196, 'p'), args31(31, 'a');
  const std::string long_comment = "#" + std::string(254, 'c');
  // The expected field counts show that the argument text is counted as read even when the quote
  // is unterminated, or when the closing quote is followed by another character or by the end of
  // the file. A blank, a tab or "#" after the closing quote is accepted. For the zero-byte case,
  // the length 49 is given because constructing from a plain literal would stop at the first zero
  // byte: 19 + 1 + 4 + 1 + 17 + 1 + 5 + 1. Its beta line, cut at the zero byte, ends at the
  // closing quote and is refused with 5 fields, as a last line without a newline is. The over-long
  // invalid line is traced as "alpha " plus 249 'x', 255 characters.
  const std::vector<LineCase> cases = {
      {"comments, blank and white-space lines are skipped silently",
       "# alpha 1.3 a.so \"x\"\n\n \t \nalpha 1.3 a.so \"-x 1\"\n",
       valid("alpha 1.3 a.so \"-x 1\""), " alpha"},
      {"leading white space before the name", " \talpha 1.3 a.so \" \"\n",
       valid("alpha 1.3 a.so \" \""), " alpha"},
      {"lines register in file order", "beta 2.0 b.so \"b\"\nalpha 1.3 a.so \"a\"\n",
       valid("beta 2.0 b.so \"b\"") + valid("alpha 1.3 a.so \"a\""), " beta alpha"},
      {"a # after leading blanks is not a comment", "  # alpha 1.3 a.so \"x\"\n",
       invalid(1, "  # alpha 1.3 a.so \"x\"\n"), ""},
      {"name alone", "alpha\n", invalid(1, "alpha\n"), ""},
      {"blank before the version's point", "alpha 1 .3 a.so \"x\"\n",
       invalid(2, "alpha 1 .3 a.so \"x\"\n"), ""},
      {"version without minor", "alpha 1. a.so \"x\"\n", invalid(2, "alpha 1. a.so \"x\"\n"), ""},
      {"no path", "alpha 1.3\n", invalid(3, "alpha 1.3\n"), ""},
      {"no argument text", "alpha 1.3 a.so\n", invalid(4, "alpha 1.3 a.so\n"), ""},
      {"argument text without quotes", "alpha 1.3 a.so x\n", invalid(4, "alpha 1.3 a.so x\n"), ""},
      {"empty argument text", "alpha 1.3 a.so \"\"\n", invalid(4, "alpha 1.3 a.so \"\"\n"), ""},
      {"unterminated quote", "alpha 1.3 a.so \"x\n", invalid(5, "alpha 1.3 a.so \"x\n"), ""},
      {"text right after the closing quote", "alpha 1.3 a.so \"x\"y\n",
       invalid(5, "alpha 1.3 a.so \"x\"y\n"), ""},
      {"last line without newline, traced with a line end", "alpha 1.3 a.so \"x\"",
       invalid(5, "alpha 1.3 a.so \"x\"\n"), ""},
      {"last line ending in #", "alpha 1.3 a.so \"x\"#", valid("alpha 1.3 a.so \"x\""), " alpha"},
      {"last line ending in a tab", "alpha 1.3 a.so \"x\"\t", valid("alpha 1.3 a.so \"x\""),
       " alpha"},
      {"quoted text keeps blanks and #, the rest is ignored",
       "alpha 1.3 a.so \" -v #2 \" anything \"at all\n", valid("alpha 1.3 a.so \" -v #2 \""),
       " alpha"},
      {"signed version numbers", "alpha +1.-3 a.so \"x\"\n", valid("alpha 1.-3 a.so \"x\""),
       " alpha"},
      {"name of 31 characters", name31 + " 1.3 a.so \"x\"\n", valid(name31 + " 1.3 a.so \"x\""),
       " " + name31},
      {"name of 32 characters", name31 + "n 1.3 a.so \"x\"\n",
       invalid(1, name31 + "n 1.3 a.so \"x\"\n"), ""},
      {"path of 199 characters", "alpha 1.3 " + path199 + ".so \"x\"\n",
       valid("alpha 1.3 " + path199 + ".so \"x\""), " alpha"},
      {"path of 200 characters", "alpha 1.3 p" + path199 + ".so \"x\"\n",
       invalid(4, "alpha 1.3 p" + path199 + ".so \"x\"\n"), ""},
      {"argument text of 31 characters", "alpha 1.3 a.so \"" + args31 + "\"\n",
       valid("alpha 1.3 a.so \"" + args31 + "\""), " alpha"},
      {"argument text of 32 characters", "alpha 1.3 a.so \"a" + args31 + "\"\n",
       invalid(5, "alpha 1.3 a.so \"a" + args31 + "\"\n"), ""},
      {"the tail of an over-long comment is dropped with it",
       long_comment + "beta 1.3 b.so \"x\"\nalpha 1.3 a.so \"x\"\n", valid("alpha 1.3 a.so \"x\""),
       " alpha"},
      {"the tail of an over-long line is dropped",
       "alpha 1.3 a.so \"x\" " + std::string(240, 'c') + "\nbeta 1.3 b.so \"x\"\n",
       valid("alpha 1.3 a.so \"x\"") + valid("beta 1.3 b.so \"x\""), " alpha beta"},
      {"an over-long invalid line is traced cut, with a line end",
       "alpha " + std::string(300, 'x') + "\nbeta 1.3 b.so \"x\"\n",
       invalid(1, "alpha " + std::string(249, 'x') + "\n") + valid("beta 1.3 b.so \"x\""), " beta"},
      {"a zero byte cuts the line there",
       std::string("alpha 1.3 a.so \"x\" \0tail\nbeta 1.3 b.so \"x\"\0 tail\n", 49),
       valid("alpha 1.3 a.so \"x\"") + invalid(5, "beta 1.3 b.so \"x\"\n"), " alpha"},
      {"lines of zero bytes are skipped silently",
       std::string(300, '\0') + "\n" + std::string(3, '\0') + "\nalpha 1.3 a.so \"x\"\n",
       valid("alpha 1.3 a.so \"x\""), " alpha"},
  };

  // One scratch folder serves all cases; each case overwrites the same ulma.conf before its own
  // driver process reads it.
  testsupport::ScratchDir scratch;
  for (const LineCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::string conf = write(scratch, "ulma.conf", c.conf);
    // ULMA_DEBUG=1 turns the trace on, which is what puts the configuration lines into the
    // transcript.
    testsupport::ProgramResult t = run_driver({"names"}, {"ULMA_DEBUG=1", "ULMA_CONFIG=" + conf}, scratch);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, list_trace + "using configuration file: @DIR@/ulma.conf\n" + c.trace +
                         "names:" + c.names + "\n");
    EXPECT_EQ(t.err, "");
  }
}

// Without ULMA_DEBUG the transcript is the "names:" line alone. The cases show that a line with no
// end within a mebibyte stops the reading and keeps what was registered before it.
TEST(UlmaConfigLines, ALineWithoutAnEndWithinOneMebibyteEndsTheReading)
{
  testsupport::ScratchDir scratch;
  // 2 << 20 is 2097152 characters, 2 MiB, with no line end: "alpha" before them registers, and
  // "beta" after them never does.
  const std::string huge = write(scratch, "huge.conf",
                                 "alpha 1.3 a.so \"x\"\n" + std::string(2 << 20, 'c') +
                                     "\nbeta 1.3 b.so \"x\"\n");
  struct {
    const char *what;
    std::string config;
    std::string names;
  } cases[] = {
      {"endless zero bytes", "/dev/zero", ""},
      {"a line of 2 MiB", huge, " alpha"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ProgramResult t = run_driver({"names"}, {"ULMA_CONFIG=" + c.config}, scratch);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, "names:" + c.names + "\n");
  }
}

TEST(UlmaConfigLines, ThreadsOfTheFirstCallAllSeeTheWholeTable)
{
  // A file that takes a while to read: a thread that does not wait for the
  // reading would see fewer than the two providers at its end.
  testsupport::ScratchDir scratch;
  // 16384 comment lines of 63 bytes each make 1032192 bytes to read before the two entries.
  std::string comments;
  for (int i = 0; i < 16384; ++i)
    comments += "# " + std::string(60, 'c') + "\n";
  const std::string conf =
      write(scratch, "slow.conf", comments + "alpha 1.3 a.so \"x\"\nbeta 1.3 b.so \"x\"\n");
  // A thread that fails to wait for the reading shows up only in some runs, so the scenario is
  // repeated 20 times. ASSERT_EQ stops at the first run that sees a count other than 2.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // "together" releases two threads through a barrier into ulma_get_providers_num as the
    // process's first loader call.
    testsupport::ProgramResult t = run_driver({"together"}, {"ULMA_CONFIG=" + conf}, scratch);
    ASSERT_EQ(t.out, "together counts=2,2\n") << t.err;
  }
}

// With 32 entries registered, the next line that is not a comment (a blank or invalid one
// included) ends the reading and traces the "Too many providers" line. Comments are skipped
// silently, and "p33" never registers in any case.
TEST(UlmaConfigLines, TableHoldsAtMostThirtyTwoProviders)
{
  std::string table, names;
  for (int i = 1; i <= 32; ++i) {
    table += "p" + std::to_string(i) + " 1.3 a.so \"x\"\n";
    names += " p" + std::to_string(i);
  }
  const std::string too_many =
      list_trace + "Too many providers in conf file, only 32 are registered\n";
  struct {
    const char *what;
    std::string after;
    bool traced;
  } cases[] = {
      {"a blank line after 32 entries ends the reading", "\np33 1.3 a.so \"x\"\n", true},
      {"an invalid line after 32 entries ends the reading", "p33 1.3\n", true},
      {"comments after 32 entries are skipped as usual", "# one\n#p33 1.3 a.so \"x\"\n", false},
  };

  testsupport::ScratchDir scratch;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string conf = write(scratch, "ulma.conf", table + c.after);
    // ULMA_DEBUG=yes also turns the trace on, as DebugVariableSwitchesTheTrace shows.
    testsupport::ProgramResult t = run_driver({"num", "names"}, {"ULMA_DEBUG=yes", "ULMA_CONFIG=" + conf}, scratch);
    EXPECT_EQ(t.status, 0) << t.err;
    // Only the end of the transcript is compared, because the 32 "valid configuration line" traces
    // come before it.
    std::string tail = std::string(c.traced ? too_many : "") + "num rc=0x0 count=32\nnames:" +
                       names + "\n";
    // This guards substr below: on a shorter output, substr would throw instead of reporting a
    // mismatch.
    ASSERT_GE(t.out.size(), tail.size());
    EXPECT_EQ(t.out.substr(t.out.size() - tail.size()), tail);
  }
}

// Only the exact values listed as on switch the trace. The cases show the words accepted in the
// letter cases given ("TRUE", "Yes"), and show that a trailing blank ("1 "), "2", "enabled" and
// the empty value count as off.
TEST(UlmaConfigLines, DebugVariableSwitchesTheTrace)
{
  struct {
    const char *value; // null: unset
    bool on;
  } cases[] = {
      {nullptr, false}, {"1", true},  {"on", true},     {"TRUE", true},  {"Yes", true},
      {"0", false},     {"off", false}, {"No", false},  {"2", false},    {"", false},
      {"1 ", false},    {"enabled", false},
  };

  testsupport::ScratchDir scratch;
  std::string conf = write(scratch, "ulma.conf", "alpha 1.3 a.so \"x\"\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    std::vector<std::string> env{"ULMA_CONFIG=" + conf};
    if (c.value != nullptr)
      env.push_back(std::string("ULMA_DEBUG=") + c.value);
    // "list:0" calls ulma_get_providers_list with a count of 0. This yields 0x8004 in every case,
    // and the error line on standard error only when the trace is on.
    testsupport::ProgramResult t = run_driver({"num", "list:0"}, env, scratch);
    std::string trace = list_trace + "using configuration file: @DIR@/ulma.conf\n" +
                        valid("alpha 1.3 a.so \"x\"");
    EXPECT_EQ(t.out, (c.on ? trace : "") + "num rc=0x0 count=1\nlist(0) rc=0x8004\n");
    EXPECT_EQ(t.err, c.on ? "ulma_get_providers_list: Invalid parameters passed\n" : "");
  }
}

// --- Configuration search --------------------------------------------------

// These cases need /etc/ulma.conf absent, and one of them writes it. The
// file is shared with every other run of these tests on the machine (other
// build trees included): an exclusive lock on a lock file orders the runs,
// and the file written carries a first line that marks it as the tests' own.
// A marked file found while holding the lock is a leftover of a run that
// died before removing it: the case fails and removes it. CTest also removes
// a marked file after the cases, whatever their end (ulma_system_conf
// fixture). A file without the mark belongs to the machine and is left alone.
const std::string system_conf_mark = "#" ULMA_SYSTEM_CONF_MARK;

// Only a whole first line equal to the mark counts. A missing or unreadable file fails getline and
// counts as unmarked.
bool is_marked(const std::string &path)
{
  std::ifstream file(path);
  std::string first_line;
  return std::getline(file, first_line) && first_line == system_conf_mark;
}

// Holds the machine-wide lock of the system configuration file.
class SystemConfLock {
public:
  // O_CREAT makes the lock file on the machine's first run, and reading access is enough for
  // flock. O_CLOEXEC keeps the descriptor, and so the lock, out of the driver processes started
  // while it is held.
  SystemConfLock() : m_fd(open(ULMA_SYSTEM_CONF_LOCK, O_RDONLY | O_CREAT | O_CLOEXEC, 0644))
  {
    // flock waits until other runs of these tests release the lock. If it fails, the descriptor is
    // closed and m_fd becomes -1, so held() reports false and SetUp fails the case.
    if (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~SystemConfLock()
  {
    // Closing the only descriptor of the open file releases the flock lock.
    if (m_fd >= 0)
      close(m_fd);
  }
  // A copy would close the same descriptor twice and release the lock while the other copy still
  // counts on it.
  SystemConfLock(const SystemConfLock &) = delete;
  SystemConfLock &operator=(const SystemConfLock &) = delete;

  bool held() const { return m_fd >= 0; }

private:
  int m_fd;
};

// Writes the system configuration file, marked, for the lifetime of the
// object; removed also when the case ends through a failed assertion or an
// exception.
class SystemConf {
public:
  explicit SystemConf(const std::string &text)
  {
    // The mark comes first so that is_marked recognizes the file. The loader then reads the mark
    // as a comment line, since it starts with "#". The temporary stream is closed before the
    // constructor returns.
    std::ofstream(system_conf) << system_conf_mark << "\n" << text;
  }
  ~SystemConf()
  {
    // The file is removed only while it still carries the mark, so a machine's own file that
    // replaced it is left alone.
    if (is_marked(system_conf))
      fs::remove(system_conf);
  }
  SystemConf(const SystemConf &) = delete;
  SystemConf &operator=(const SystemConf &) = delete;
};

// The lock member is constructed before SetUp runs, so the checks on /etc/ulma.conf and the cases
// that follow happen while no other run can write the file. Members are destroyed in reverse
// order, so the scratch folder goes before the lock is released.
class UlmaConfigSearch : public ::testing::Test {
protected:
  void SetUp() override
  {
    // A failed ASSERT in SetUp ends the case before its body runs.
    ASSERT_TRUE(lock.held()) << "cannot lock " << ULMA_SYSTEM_CONF_LOCK << ": " << strerror(errno);
    if (is_marked(system_conf)) {
      fs::remove(system_conf);
      // The leftover is removed before the case fails, so the next run starts clean.
      FAIL() << system_conf << " was left behind by an earlier run of these tests; removed now";
    }
    // A file without the mark belongs to the machine; the cases would read it instead of the files
    // they write, so they are skipped.
    if (fs::exists(system_conf))
      GTEST_SKIP() << system_conf << " of this machine exists";
    // "first" marks a file found through ULMA_CONFIG and "second" one found through KMQ_ROOT. The
    // expected traces show the loader looking for arvex64/etc/ulma.conf below KMQ_ROOT.
    first = write(scratch, "first/ulma.conf", "first 1.3 a.so \"x\"\n");
    write(scratch, "root/arvex64/etc/ulma.conf", "second 1.3 a.so \"x\"\n");
    root = (scratch.path() / "root").string();
  }

  SystemConfLock lock;
  testsupport::ScratchDir scratch;
  std::string first;
  std::string root;
};

std::string using_file(const std::string &path)
{
  return list_trace + "using configuration file: " + path + "\n";
}

std::string cannot_open(const std::string &path)
{
  // Each candidate that fails to open traces two lines, the attempt and the failure, before the
  // search moves on.
  return using_file(path) + list_trace + "can't open configuration file: " + path + "\n";
}

// The cases show the search order ULMA_CONFIG, then KMQ_ROOT/arvex64/etc/ulma.conf, then
// /etc/ulma.conf. Each later candidate is tried only when the earlier ones cannot be opened.
TEST_F(UlmaConfigSearch, TriesConfigVariableThenRootThenSystemFile)
{
  const std::string root_conf = "@DIR@/root/arvex64/etc/ulma.conf";
  struct {
    const char *what;
    std::vector<std::string> env;
    std::string trace;
    std::string names;
  } cases[] = {
      {"ULMA_CONFIG wins", {"ULMA_CONFIG=" + first, "KMQ_ROOT=" + root},
       using_file("@DIR@/first/ulma.conf"), " first"},
      {"a missing ULMA_CONFIG falls back to KMQ_ROOT",
       {"ULMA_CONFIG=" + first + ".missing", "KMQ_ROOT=" + root},
       cannot_open("@DIR@/first/ulma.conf.missing") + using_file(root_conf), " second"},
      {"KMQ_ROOT alone", {"KMQ_ROOT=" + root}, using_file(root_conf), " second"},
      {"then the system file",
       {"ULMA_CONFIG=" + first + ".missing", "KMQ_ROOT=" + root + ".missing"},
       cannot_open("@DIR@/first/ulma.conf.missing") +
           cannot_open("@DIR@/root.missing/arvex64/etc/ulma.conf") + using_file(system_conf),
       " third"},
      {"no variable set", {}, using_file(system_conf), " third"},
  };

  // Writing /etc usually needs root; without it, the cases that need "third" cannot run.
  if (access("/etc", W_OK) != 0)
    GTEST_SKIP() << "cannot write " << system_conf;
  // One marked system file serves all cases. It is removed when the case ends, also through a
  // failed assertion.
  SystemConf third("third 1.3 a.so \"x\"\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env = c.env;
    env.push_back("ULMA_DEBUG=1");
    testsupport::ProgramResult t = run_driver({"names"}, env, scratch);
    // substr(1) drops the leading blank of the names tail: " third" gives the fields "third 1.3
    // a.so \"x\"".
    EXPECT_EQ(t.out, c.trace + valid(c.names.substr(1) + " 1.3 a.so \"x\"") + "names:" +
                         c.names + "\n");
    EXPECT_EQ(t.err, "");
  }
}

TEST_F(UlmaConfigSearch, NoFileLeavesTheTableEmpty)
{
  // Reported on standard error also without the trace.
  testsupport::ProgramResult t = run_driver({"num", "names", "list:1", "init", "specific:first:1.3"},
                            {"ULMA_CONFIG=" + first + ".missing"}, scratch);
  EXPECT_EQ(t.status, 0) << t.err;
  // "- 0.0" is the driver's pre-filled record, untouched by the list call. init reports "out
  // null", so it writes a null pointer on failure, while specific leaves its result as it was
  // ("out kept").
  EXPECT_EQ(t.out, "num rc=0x0 count=0\n"
                   "names:\n"
                   "list(1) rc=0x0\n"
                   "  - 0.0\n"
                   "init(null) rc=0x8003\n"
                   "  out null\n"
                   "specific(first:1.3) rc=0x8003\n"
                   "  out kept\n");
  // Only the last candidate's reason is reported, and without ULMA_DEBUG.
  EXPECT_EQ(t.err, "/etc/ulma.conf: No such file or directory\n");
}

TEST_F(UlmaConfigSearch, OpenErrorSurvivesAFailingTrace)
{
  // Standard output on a full device: every trace write fails and sets errno
  // of its own, yet the report names why the file could not be opened.
  testsupport::ProgramResult t =
      run_driver({"-c", "exec >/dev/full; exec \"$0\" num", ULMA_DRIVER},
                 {"ULMA_DEBUG=1", "ULMA_CONFIG=" + first + ".missing"}, scratch, "/bin/sh");
  // Only standard error is checked, since every write to standard output fails.
  EXPECT_EQ(t.err, "/etc/ulma.conf: No such file or directory\n");
}

TEST_F(UlmaConfigSearch, RootPathCutAtTheBufferSizeIsNotTried)
{
  // A KMQ_ROOT so long that the configuration path no longer fits in 4095
  // characters: cut there, it would end in "ulma.c", and such a file exists.
  const std::string suffix = "/arvex64/etc/ulma.conf";
  // The suffix has 22 characters, so wanted is 4095 - 22 + 3 = 4076. The folder of 4076 characters
  // plus the suffix makes 4098. Cut to 4095 characters, the path loses its last 3, "onf", and ends
  // in "ulma.c".
  const size_t wanted = 4095 - suffix.size() + 3;
  fs::path deep = scratch.path().string();
  // The path grows by parts of 201 characters ("/" and 200 'd'). Then one last part brings it to
  // exactly wanted characters: adding "/" and wanted - size - 1 characters gives wanted.
  while (deep.string().size() + 201 < wanted - 1)
    deep /= std::string(200, 'd');
  deep /= std::string(wanted - deep.string().size() - 1, 'r');
  ASSERT_EQ(deep.string().size() + suffix.size(), 4098u);
  fs::create_directories(deep / "arvex64/etc");
  std::string cut = (deep / "arvex64/etc/ulma.c").string();
  std::ofstream(cut) << "cut 1.3 a.so \"x\"\n";
  // Without this file the case could not tell a skipped path from a tried and missing one.
  ASSERT_TRUE(fs::exists(cut));

  testsupport::ProgramResult t = run_driver({"num"}, {"ULMA_DEBUG=1", "KMQ_ROOT=" + deep.string()}, scratch);
  // The cut path is neither opened nor traced, not even as a failed attempt: the search goes
  // straight to the system file.
  EXPECT_EQ(t.out, cannot_open(system_conf) + "num rc=0x0 count=0\n");
  EXPECT_EQ(t.err, "/etc/ulma.conf: No such file or directory\n");
}

// The folder and /proc/self/mem both open for reading but fail on the first read. The cases show
// the loader treating them as missing and moving on to KMQ_ROOT.
TEST_F(UlmaConfigSearch, FileThatCannotBeReadCountsAsMissing)
{
  // Both open for reading; the first read fails.
  const std::string root_conf = "@DIR@/root/arvex64/etc/ulma.conf";
  const std::string folder = (scratch.path() / "first").string();
  struct {
    const char *what;
    std::string config, shown, reason;
  } cases[] = {
      {"a folder", folder, "@DIR@/first", "Is a directory"},
      {"a device that fails", "/proc/self/mem", "/proc/self/mem", "Input/output error"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env{"ULMA_CONFIG=" + c.config, "KMQ_ROOT=" + root};
    // Without the trace, a failed read that a later candidate makes up for prints nothing on
    // standard error.
    testsupport::ProgramResult quiet = run_driver({"names"}, env, scratch);
    EXPECT_EQ(quiet.out, "names: second\n");
    EXPECT_EQ(quiet.err, "");

    env.push_back("ULMA_DEBUG=1");
    testsupport::ProgramResult t = run_driver({"names"}, env, scratch);
    // The reason comes from the failed read: "Is a directory" for the folder and "Input/output
    // error" for reading address 0 of the process's memory.
    EXPECT_EQ(t.out, using_file(c.shown) + list_trace + "can't read configuration file: " +
                         c.shown + ": " + c.reason + "\n" + using_file(root_conf) +
                         valid("second 1.3 a.so \"x\"") + "names: second\n");
    EXPECT_EQ(t.err, "");
  }
  // The last candidate's reason is the one reported.
  testsupport::ProgramResult t =
      run_driver({"num"}, {"ULMA_CONFIG=" + folder}, scratch);
  EXPECT_EQ(t.out, "num rc=0x0 count=0\n");
  EXPECT_EQ(t.err, "/etc/ulma.conf: No such file or directory\n");
}

// The cases show that in a set-user-id process ULMA_CONFIG and KMQ_ROOT are ignored, and only
// /etc/ulma.conf is tried.
TEST_F(UlmaConfigSearch, PrivilegedProcessIgnoresTheVariables)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to make a set-user-id copy of the driver";
  // A copy of the driver that runs with the effective user "nobody": the
  // dynamic loader marks such a process as secure.
  fs::permissions(scratch.path().string(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  std::string driver = (scratch.path() / "privileged_driver").string();
  fs::copy_file(ULMA_DRIVER, driver);
  // Root is needed to give the copy another owner. Mode 04755 then makes it run with that owner as
  // its effective user.
  ASSERT_EQ(chown(driver.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(driver.c_str(), 04755), 0);

  testsupport::ProgramResult t = run_driver({"secure", "num"},
                            {"ULMA_DEBUG=1", "ULMA_CONFIG=" + first, "KMQ_ROOT=" + root},
                            scratch, driver);
  // rfind at position 0 tests that the output starts with "secure=1". A file system mounted
  // without set-user-id support leaves AT_SECURE at 0, and the case is then skipped, not failed.
  if (t.out.rfind("secure=1\n", 0) != 0)
    GTEST_SKIP() << "set-user-id has no effect here: " << t.out << t.err;
  // In a secure process, the driver's __lsan_is_turned_off keeps the leak checker from adding
  // output to the transcript.
  EXPECT_EQ(t.out, "secure=1\n" + cannot_open(system_conf) + "num rc=0x0 count=0\n");
  EXPECT_EQ(t.err, "/etc/ulma.conf: No such file or directory\n");
}

// --- Providers -------------------------------------------------------------

struct ProviderCase {
  const char *what;
  std::vector<std::string> commands;
  std::string out;
  std::string err;
};

// One scratch folder per call. Every case runs in its own driver process, with ULMA_CONFIG added
// after the given entries.
void expect_transcripts(const std::vector<ProviderCase> &cases, const std::vector<std::string> &env)
{
  testsupport::ScratchDir scratch;
  std::vector<std::string> environment = env;
  environment.push_back("ULMA_CONFIG=" + providers_conf);
  for (const ProviderCase &c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ProgramResult t = run_driver(c.commands, environment, scratch);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, c.out);
    EXPECT_EQ(t.err, c.err);
  }
}

// With a null name, the entries are tried in table order: the missing library and the one without
// ulmap_init are reported and skipped. alpha 1.4 is refused by its plug-in, whose "ret=32770" is
// 0x8002. alpha 1.3 "first" then loads. The version handed to ulmap_init is 0x10000 plus the
// line's minor. After fini, the library is no longer mapped.
TEST(UlmaProviders, AnyNameTakesTheFirstThatLoadsWithTrace)
{
  const std::string missing_error =
      "libulmap_missing.so: cannot open shared object file: No such file or directory";
  expect_transcripts(
      {{"the unloadable entries before it are reported and skipped",
        {"init", "fini", "loaded:libulmap_alpha.so"},
        using_file("@DATA@/providers.conf") +
            valid("missing 1.3 libulmap_missing.so \" \"") +
            valid("noinit 1.3 libulmap_noinit.so \" \"") +
            valid("alpha 1.4 libulmap_alpha.so \"refused\"") +
            valid("alpha 1.3 libulmap_alpha.so \"first\"") +
            valid("beta 1.2 libulmap_beta.so \"b\"") +
            valid("alpha 1.3 libulmap_alpha.so \"second\"") +
            valid("stubborn 1.0 libulmap_stubborn.so \"s\"") +
            "ulma_provider_init: user specified provider name: \n"
            "ulmap_init(alpha, \"refused\", 0x10004)\n"
            "ulmap_init(alpha, \"first\", 0x10003)\n"
            "init_provider_lib: using provider: alpha, version 1.3\n"
            "init(null) rc=0x0\n"
            "  handle alpha \"first\" desc=self library=own\n"
            "ulma_provider_fini\n"
            "fini rc=0x0\n"
            "libulmap_alpha.so not loaded\n",
        "init_provider_lib: fail to load library libulmap_missing.so, err=" + missing_error +
            ".\n"
            "init_provider_lib: fail to load function ulmap_init, "
            "err=@PLUGINS@/libulmap_noinit.so: undefined symbol: ulmap_init.\n"
            "init_provider_lib: fail to initialize provider alpha, ret=32770\n"}},
      {"ULMA_DEBUG=on"});
}

TEST(UlmaProviders, ChooseByNameAndVersion)
{
  // Cases to note: a refused version returns the plug-in's own 0x8002 and tries no other line. By
  // name and version, the last matching line wins, so alpha 1.3 "second" loads. A null result
  // pointer with a name yields 0x8003, not a parameter error. Among the argument errors, a null
  // info or a zero count gives 0x8004, and a null output pointer gives 0x8001.
  expect_transcripts(
      {
          {"an empty name means any", {"init:", "fini"},
           "ulmap_init(alpha, \"refused\", 0x10004)\n"
           "ulmap_init(alpha, \"first\", 0x10003)\n"
           "init() rc=0x0\n"
           "  handle alpha \"first\" desc=self library=own\n"
           "fini rc=0x0\n",
           ""},
          {"by name", {"init:beta", "fini"},
           "ulmap_init(beta, \"b\", 0x10002)\n"
           "init(beta) rc=0x0\n"
           "  handle beta \"b\" desc=self library=own\n"
           "fini rc=0x0\n",
           ""},
          {"an unknown name", {"init:gamma"}, "init(gamma) rc=0x8003\n  out null\n", ""},
          {"a name whose library cannot be loaded", {"init:missing", "init:noinit"},
           "init(missing) rc=0x8003\n  out null\ninit(noinit) rc=0x8003\n  out null\n", ""},
          {"by name with a null result pointer", {"init-null-out:alpha"},
           "init-null-out(alpha) rc=0x8003\n", ""},
          {"by name and version: the last matching line", {"specific:alpha:1.3", "fini"},
           "ulmap_init(alpha, \"second\", 0x10003)\n"
           "specific(alpha:1.3) rc=0x0\n"
           "  handle alpha \"second\" desc=self library=own\n"
           "fini rc=0x0\n",
           ""},
          {"a version the plug-in refuses is not retried elsewhere", {"specific:alpha:1.4"},
           "ulmap_init(alpha, \"refused\", 0x10004)\n"
           "specific(alpha:1.4) rc=0x8002\n  out null\n",
           ""},
          {"no line with that version", {"specific:alpha:1.1", "specific:beta:2.2"},
           "specific(alpha:1.1) rc=0x8003\n  out kept\nspecific(beta:2.2) rc=0x8003\n  out kept\n",
           ""},
          {"a line whose library lacks ulmap_init", {"specific:noinit:1.3"},
           "specific(noinit:1.3) rc=0x8003\n  out null\n", ""},
          {"argument errors",
           {"specific-null-info", "specific-null-out:alpha:1.3", "list:0", "list-null",
            "version-null", "num-null"},
           "specific-null-info rc=0x8004\nspecific(alpha:1.3) rc=0x8001\n  out kept\n"
           "list(0) rc=0x8004\nlist(1) rc=0x8004\n  - 0.0\n"
           "version-null rc=0x8001\nnum-null rc=0x8001\n",
           ""},
      },
      {});
}

// A plug-in whose ulmap_init reports success without a usable handle counts as failed with 32771,
// 0x8003, and its library is unloaded again. By any name, the search moves on to beta; by name and
// version, the call fails.
TEST(UlmaProviders, ASuccessWithoutAUsableHandleIsAFailedInit)
{
  testsupport::ScratchDir scratch;
  const std::string conf = write(scratch, "ulma.conf",
                                 "nohandle 1.3 libulmap_nohandle.so \" \"\n"
                                 "nodesc 1.3 libulmap_nodesc.so \" \"\n"
                                 "beta 1.2 libulmap_beta.so \"b\"\n");
  const std::string failed = "init_provider_lib: fail to initialize provider ";
  struct {
    const char *what;
    std::vector<std::string> commands;
    std::string out;
    std::string err;
  } cases[] = {
      {"by any name: the next entry loads",
       {"init", "fini", "loaded:libulmap_nohandle.so", "loaded:libulmap_nodesc.so"},
       "ulmap_init(nohandle)\nulmap_init(nodesc)\nulmap_init(beta, \"b\", 0x10002)\n"
       "init_provider_lib: using provider: beta, version 1.2\n"
       "init(null) rc=0x0\n  handle beta \"b\" desc=self library=own\n"
       "ulma_provider_fini\nfini rc=0x0\n"
       "libulmap_nohandle.so not loaded\nlibulmap_nodesc.so not loaded\n",
       failed + "nohandle, ret=32771\n" + failed + "nodesc, ret=32771\n"},
      {"by name and version", {"specific:nohandle:1.3", "specific:nodesc:1.3"},
       "ulmap_init(nohandle)\nspecific(nohandle:1.3) rc=0x8003\n  out null\n"
       "ulmap_init(nodesc)\nspecific(nodesc:1.3) rc=0x8003\n  out null\n",
       failed + "nohandle, ret=32771\n" + failed + "nodesc, ret=32771\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ProgramResult t = run_driver(c.commands, {"ULMA_CONFIG=" + conf, "ULMA_DEBUG=1"}, scratch);
    EXPECT_EQ(t.status, 0) << t.err;
    // What follows the configuration's traces.
    ASSERT_NE(t.out.find("ulmap_init("), std::string::npos) << t.out;
    EXPECT_EQ(t.out.substr(t.out.find("ulmap_init(")), c.out);
    EXPECT_EQ(t.err, c.err);
  }
}

TEST(UlmaProviders, ListTheTable)
{
  // list:9 on seven entries fills seven records and leaves the last two at the driver's "- 0.0";
  // list:2 copies only the first two. The API version is 0x10003: major 1, minor 3.
  expect_transcripts({{"in table order, at most count entries",
                       {"version", "num", "names", "list:9", "list:2"},
                       "version rc=0x0 value=0x10003\n"
                       "num rc=0x0 count=7\n"
                       "names: missing noinit alpha alpha beta alpha stubborn\n"
                       "list(9) rc=0x0\n"
                       "  missing 1.3\n  noinit 1.3\n  alpha 1.4\n  alpha 1.3\n"
                       "  beta 1.2\n  alpha 1.3\n  stubborn 1.0\n  - 0.0\n  - 0.0\n"
                       "list(2) rc=0x0\n"
                       "  missing 1.3\n  noinit 1.3\n",
                       ""}},
                     {});
}

// A name of the longest length reaches the public record whole.
TEST(UlmaProviders, ListCopiesANameOf31CharactersWhole)
{
  testsupport::ScratchDir scratch;
  const std::string name31(31, 'n');
  const std::string conf = write(scratch, "ulma.conf", name31 + " 1.3 a.so \"x\"\n");
  // Without ULMA_DEBUG the transcript is the list output alone, so the name is compared in full.
  testsupport::ProgramResult t = run_driver({"list:1"}, {"ULMA_CONFIG=" + conf}, scratch);
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out, "list(1) rc=0x0\n  " + name31 + " 1.3\n");
}

TEST(UlmaProviders, FiniReleasesTheHandleAndTheLibrary)
{
  // Each init loads the library once more, so beta stays mapped until its second handle is
  // released. The own-init handle comes from the descriptor and not from the loader: releasing it
  // leaves alpha mapped, and releasing the loader's handle unmaps it. stubborn's fini reports 7,
  // yet the caller gets 0 and the library is unmapped. forge-kind flips the kind tag, so the
  // plug-in answers 0x8001 (32769): the loader passes that on and keeps the library. The driver
  // then keeps the handle, so restore-kind and a second fini can release it.
  expect_transcripts(
      {
          {"each load holds the library once",
           {"init:beta", "init:beta", "fini", "loaded:libulmap_beta.so", "fini",
            "loaded:libulmap_beta.so", "init:beta", "fini"},
           "ulmap_init(beta, \"b\", 0x10002)\n"
           "init(beta) rc=0x0\n  handle beta \"b\" desc=self library=own\n"
           "ulmap_init(beta, \"b\", 0x10002)\n"
           "init(beta) rc=0x0\n  handle beta \"b\" desc=self library=own\n"
           "fini rc=0x0\n"
           "libulmap_beta.so loaded\n"
           "fini rc=0x0\n"
           "libulmap_beta.so not loaded\n"
           "ulmap_init(beta, \"b\", 0x10002)\n"
           "init(beta) rc=0x0\n  handle beta \"b\" desc=self library=own\n"
           "fini rc=0x0\n",
           ""},
          {"a null handle", {"fini-null"}, "fini-null rc=0x8001\n", ""},
          {"a handle from a descriptor's own init holds no library: its release leaves the "
           "loader's load in place",
           {"init:alpha", "own-init", "fini", "loaded:libulmap_alpha.so", "fini",
            "loaded:libulmap_alpha.so"},
           "ulmap_init(alpha, \"refused\", 0x10004)\n"
           "ulmap_init(alpha, \"first\", 0x10003)\n"
           "init(alpha) rc=0x0\n  handle alpha \"first\" desc=self library=own\n"
           "ulmap_init(alpha, \"first\", 0x10003)\n"
           "own-init rc=0x0\n"
           "fini rc=0x0\n"
           "libulmap_alpha.so loaded\n"
           "fini rc=0x0\n"
           "libulmap_alpha.so not loaded\n",
           ""},
          {"a failing fini is reported, the library is unloaded and the caller sees success "
           "(the handle is gone: releasing it again would free it twice)",
           {"init:stubborn", "fini", "loaded:libulmap_stubborn.so"},
           "ulmap_init(stubborn, \"s\", 0x10000)\n"
           "init(stubborn) rc=0x0\n  handle stubborn \"s\" desc=self library=own\n"
           "fini rc=0x0\n"
           "libulmap_stubborn.so not loaded\n",
           "ulma_provider_fini: fail to finialize provider, ret=7\n"},
          {"a handle the plug-in refuses keeps its library loaded",
           {"init:beta", "forge-kind", "fini", "loaded:libulmap_beta.so", "restore-kind", "fini",
            "loaded:libulmap_beta.so"},
           "ulmap_init(beta, \"b\", 0x10002)\n"
           "init(beta) rc=0x0\n  handle beta \"b\" desc=self library=own\n"
           "fini rc=0x8001\n"
           "libulmap_beta.so loaded\n"
           "fini rc=0x0\n"
           "libulmap_beta.so not loaded\n",
           "ulma_provider_fini: fail to finialize provider, ret=32769\n"},
      },
      {});
}

// Runs the bare-name driver (no run path, no library path) with these
// arguments, starting in dir, on a configuration of the one given line, with
// the trace on.
testsupport::ProgramResult run_bare_name_driver(const std::string &line,
                                                const std::vector<std::string> &args,
                                                const std::string &dir = "")
{
  // Each call has its own scratch folder, removed once the driver has finished.
  testsupport::ScratchDir scratch;
  std::string conf = write(scratch, "ulma.conf", line);
  // The empty library path leaves LD_LIBRARY_PATH unset. PSM_DEVICES is passed on to the plug-in's
  // environment as given.
  return run_driver(args, {"ULMA_CONFIG=" + conf, "ULMA_DEBUG=1", "PSM_DEVICES=self"}, scratch,
                    ULMA_BARE_NAME_DRIVER, "", dir);
}

// The path field is a bare file name with no folder, so where the loader looks for it decides
// whether it loads.
const std::string psm_by_file_name = "psm 1.2 libulmap_psm.so.1.2 \" \"\n";
// This is looked up as a substring, since the configuration traces come before it.
const std::string psm_loaded = "init_provider_lib: using provider: psm, version 1.2\n"
                               "init(psm) rc=0x0\n"
                               "ulma_provider_fini\n"
                               "fini rc=0x0\n";

// A line that names a plug-in by its bare file name finds it beside libulma,
// without LD_LIBRARY_PATH: as on an installed tree. The driver has no run path and opens libulma by its path.
TEST(UlmaProviders, PluginNamedByItsFileNameIsFoundBesideTheLoader)
{
  // The bare-name driver gets libulma's path and the provider name to load.
  testsupport::ProgramResult t = run_bare_name_driver(psm_by_file_name, {ULMA_LIBRARY, "psm"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.err, "");
  EXPECT_NE(t.out.find(psm_loaded), std::string::npos) << t.out;
}

// libulma opened by a relative path, and the caller's working directory
// changed afterwards to a folder that holds a decoy under the plug-in's file
// name: the folder beside libulma was fixed when libulma was loaded, so the
// plug-in there is loaded and the decoy never is.
TEST(UlmaProviders, BesideTheLoaderStaysTheLoadersFolderAfterAChangeOfDirectory)
{
  // The relative path is resolved from ULMA_LIBRARY_DIR, where the driver starts. The decoy folder
  // is the third argument.
  testsupport::ProgramResult t = run_bare_name_driver(
      psm_by_file_name, {"./libulma.so.1.2", "psm", ULMA_DECOY_DIR}, ULMA_LIBRARY_DIR);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.err, "");
  // The decoy's constructor prints a line containing "decoy", so its absence shows that the decoy
  // was never loaded.
  EXPECT_EQ(t.out.find("decoy"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find(psm_loaded), std::string::npos) << t.out;
}

// libulma reached through a symbolic link in another folder, as packagers
// link libraries into a system folder: the plug-ins are beside the library
// file itself, not beside the link.
TEST(UlmaProviders, PluginIsFoundBesideTheLoaderReachedThroughASymbolicLink)
{
  testsupport::ScratchDir links;
  const fs::path link = fs::path(links.path().string()) / "libulma.so";
  // The link has a name of its own, in a folder apart from the library file it points to.
  fs::create_symlink(ULMA_LIBRARY, link);
  testsupport::ProgramResult t = run_bare_name_driver(psm_by_file_name, {link.string(), "psm"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.err, "");
  EXPECT_NE(t.out.find(psm_loaded), std::string::npos) << t.out;
}

// A plug-in file beside libulma that is there but does not load (the MX
// plug-in without its messaging library): the trace names what is missing,
// not the plug-in file as if it were absent.
TEST(UlmaProviders, PluginBesideTheLoaderThatDoesNotLoadReportsItsOwnError)
{
  testsupport::ProgramResult t =
      run_bare_name_driver("mx 1.3 libulmap_mx.so.1.0 \" \"\n", {ULMA_LIBRARY, "mx"});
  EXPECT_EQ(t.status, 0);
  EXPECT_NE(t.out.find("init(mx) rc=0x8003\n"), std::string::npos) << t.out;
  // The error names the plug-in's missing dependency, which shows that the plug-in file itself was
  // found and opened.
  EXPECT_EQ(t.err, "init_provider_lib: fail to load library libulmap_mx.so.1.0, "
                   "err=libmyriexpress.so: cannot open shared object file: No such file or "
                   "directory.\n");
}

// --- Job key text of the PSM plug-ins --------------------------------------

TEST(UuidUtils, ConvertsTheKeyTextAndWarnsOnAPartialOne)
{
  // The "%s" stays in this text and is replaced by each case's key text at the comparison.
  const std::string warning =
      "Warning: string_to_uuid_array: wrong uuid format: %s\n"
      "Warning: string_to_uuid_array: correct uuid format is: "
      "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n";
  struct {
    const char *text;
    // Every byte starts as 0x5a, so a byte left at 0x5a was not written. "00112233-44" writes five
    // bytes; the empty text writes none but warns. A null text expects all 16 bytes cleared and no
    // warning.
    std::array<unsigned char, 16> key;
    bool warns;
  } cases[] = {
      {"00112233-4455-6677-8899-aabbccddeeff",
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee,
        0xff},
       false},
      {"00112233-44", {0x00, 0x11, 0x22, 0x33, 0x44, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
                       0x5a, 0x5a, 0x5a, 0x5a}, true},
      {"", {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
            0x5a, 0x5a}, true},
      {nullptr, {}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    std::array<unsigned char, 16> key;
    // The fill is what makes unwritten bytes visible in the comparison.
    key.fill(0x5a);
    ::testing::internal::CaptureStdout();
    // The warnings go to standard output, which gtest captures around the call.
    string_to_uuid_array(c.text, key.data(), key.size());
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(key, c.key);
    // replace_all_copy runs only for warning cases, so the null text is never passed to it.
    EXPECT_EQ(printed, c.warns ? boost::replace_all_copy(warning, "%s", c.text) : "");
  }
}

} // namespace
