// The MX provider plug-in, loaded through libulma over the libmyriexpress
// stand-in, as an MPI library would use it. Each scenario runs the driver in
// a process of its own, with a configuration line of its own, and compares
// its transcript: the operations' results, what the stand-in was given, and
// the plug-in's trace lines. The leak checker of each driver run watches
// that every handle, endpoint and connection record is released.
#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/replace.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace {

// A scenario names what the driver runs; the other fields may be left out.
struct Scenario {
  // Passed to the driver as its first argument, which selects the scenario function to run. If the
  // name is unknown, the driver prints a line and exits with status 2, and expect_clean_run
  // reports that.
  std::string scenario;
  std::string arg = "";                 // the driver's second argument
  // In the default line, version 1.3 is asked for at the plug-in's path, and the argument text is
  // a single blank. The board cases show that this text opens board -1.
  std::string line = "1.3 @MX@ \" \"";  // the configuration line after the name
  // Each entry is split at its first '='. For example, "ULMA_MX_TIMEOUT=2500" has '=' at index 15,
  // so the name is ULMA_MX_TIMEOUT and the value is 2500.
  std::vector<std::string> env = {};    // "NAME=value"
};

// Runs the driver in an environment made of the configuration, the
// stand-in's folder on the loader's search path, the sanitizer settings and
// run.env. The plug-in's path is shown as @MX@.
testsupport::ProgramResult run_driver(const Scenario &run)
{
  // The configuration file is written into a scratch folder that is held for the whole function,
  // so the file is present while the driver reads it.
  testsupport::ScratchDir scratch;
  const std::string conf = (scratch / "ulma.conf").string();
  // The line begins with the provider name mx, which the driver's load and version scenarios ask
  // for. The default becomes mx 1.3 <plugin path> " ".
  std::string line = "mx " + run.line + "\n";
  boost::replace_all(line, "@MX@", ULMA_MX_PLUGIN);
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the driver starts.
  std::ofstream(conf) << line;

  testsupport::RunOptions options;
  // Going by the function comment, "*" clears the inherited environment. Only the variables set
  // below reach the driver, so a stray ULMA_DEBUG or ULMA_MX_TIMEOUT in the test's own environment
  // cannot change a transcript.
  options.unset = {"*"};
  options.set = {{"ULMA_CONFIG", conf}, {"LD_LIBRARY_PATH", ULMA_MX_LIBRARY_DIR}};
  for (const std::string &entry : run.env) {
    const auto equals = entry.find('=');
    options.set.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
  }
  // Sanitizer settings are copied from the test's own environment because the blanket unset would
  // drop them. The driver's leak checker then runs with the same options as the test.
  for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char *value = getenv(name))
      options.set.emplace_back(name, value);

  // An empty arg adds no second argument. The failed-init case passes the plug-in path here
  // because that scenario dlopens the plug-in itself.
  std::vector<std::string> args{ULMA_MX_DRIVER, run.scenario};
  if (!run.arg.empty())
    args.push_back(run.arg);
  testsupport::ProgramResult result = testsupport::runProgram(args, options);
  // Both streams get the build path turned back into @MX@, which reverses the swap made in the
  // configuration line. The expected transcripts therefore do not depend on the build folder.
  for (std::string *text : {&result.out, &result.err})
    boost::replace_all(*text, ULMA_MX_PLUGIN, "@MX@");
  return result;
}

// The lines of text that begin with prefix.
std::string lines_starting(const std::string &text, const std::string &prefix)
{
  // A ProgramResult is built only to reuse outLines for splitting. Lines are appended without
  // adding a newline, so the expected strings, which end each line in \n, match only because
  // outLines keeps each line's end.
  std::string kept;
  for (const std::string &line : testsupport::ProgramResult{text, "", 0}.outLines())
    if (boost::starts_with(line, prefix))
      kept += line;
  return kept;
}

// text without the loader's own trace lines.
std::string without_loader_trace(const std::string &text)
{
  std::string kept;
  for (const std::string &line : testsupport::ProgramResult{text, "", 0}.outLines())
    if (!boost::starts_with(line, "init_provider_") && !boost::starts_with(line, "ulma_provider_"))
      kept += line;
  return kept;
}

// A status of 0 means the driver did not exit early on a failed init or ep_open. An empty stderr
// means no sanitizer report, leaks included. The transcript is attached to a failure so that it
// can be read.
void expect_clean_run(const testsupport::ProgramResult &t)
{
  EXPECT_EQ(t.status, 0) << t.out << t.err;
  EXPECT_EQ(t.err, "");
}

// --- Messages ------------------------------------------------------------

TEST(UlmaMxPlugin, MessageFlowFillsEveryStatusFieldAndNothingElse)
{
  testsupport::ProgramResult t = run_driver({"flow"});
  expect_clean_run(t);
  // len=16 is sizeof ulma_addr. "last 4 bytes kept" means epid_hi still holds the 0x5a fill.
  // 0x22ab matches 0x2200 under mask 0xff00 because 0x22ab & 0xff00 is 0x2200. The probe has no
  // context and nbytes=0, while msg_length=6 is strlen("second"). Truncation delivers 4 of 8
  // bytes, giving "long". wait returns 12, the MX_CANNOT_COMPLETE value that strerror names.
  EXPECT_EQ(t.out,
            "ep_get_addr rc=0 len=16 nic_id matches board 0: yes endpoint_id=1 last 4 bytes kept\n"
            "-- posted, then sent\n"
            "irecv 16 bytes tag=0x1234 mask=0xffffffffffffffff rc=0\n"
            "isend \"payload1\" tag=0x1234 rc=0\n"
            "test rc=0 done=1\n"
            "  status context=0xa1 error=0 tag=0x1234 msg_length=8 nbytes=8 guards kept\n"
            "  received \"payload1\"\n"
            "ipeek rc=0 found=1 the send: yes\n"
            "wait rc=0 done=1\n"
            "  status context=0xb1 error=0 tag=0x1234 msg_length=8 nbytes=8 guards kept\n"
            "-- sent, probed, then posted under a mask\n"
            "isend \"second\" tag=0x22ab rc=0\n"
            "iprobe rc=0 found=1\n"
            "  status context=(nil) error=0 tag=0x22ab msg_length=6 nbytes=0 guards kept\n"
            "irecv 16 bytes tag=0x2200 mask=0xff00 rc=0\n"
            "test rc=0 done=1\n"
            "  status context=0xa2 error=0 tag=0x22ab msg_length=6 nbytes=6 guards kept\n"
            "  received \"second\"\n"
            "test rc=0 done=1\n"
            "  status context=0xb2 error=0 tag=0x22ab msg_length=6 nbytes=6 guards kept\n"
            "-- truncated\n"
            "isend \"longer!!\" tag=0x3 rc=0\n"
            "irecv 4 bytes tag=0x3 mask=0xffffffffffffffff rc=0\n"
            "wait rc=0 done=1\n"
            "  status context=0xa3 error=101 tag=0x3 msg_length=8 nbytes=4 guards kept\n"
            "  received \"long\"\n"
            "wait rc=0 done=1\n"
            "  status context=0xb3 error=0 tag=0x3 msg_length=8 nbytes=8 guards kept\n"
            "-- nothing sent\n"
            "irecv 16 bytes tag=0x4 mask=0xffffffffffffffff rc=0\n"
            "test rc=0 done=0\n"
            "wait rc=12 done=0\n"
            "iprobe rc=0 found=0\n"
            "cancel rc=0 done=1\n"
            "strerror(12) \"Nothing can complete the request\"\n"
            "disconnect rc=0\n"
            "ep_close rc=0\n"
            "ep_close rc=0\n"
            "fini rc=0x0, mx_finalize calls 1\n");
}

TEST(UlmaMxPlugin, ArgumentTextSelectsTheBoard)
{
  // An empty text, "x2", "+3" and "-1" all leave board -1. Leading blanks and tabs before digits
  // are skipped, and text after the number is ignored, as "\t 3 x" shows.
  struct {
    const char *args;
    std::string out;
  } cases[] = {
      {" ", "ep_open rc=0 board=-1 out written\n"},
      {" 2", "ep_open rc=0 board=2 out written\n"},
      {"\t 3 x", "ep_open rc=0 board=3 out written\n"},
      {"x2", "ep_open rc=0 board=-1 out written\n"},
      {"+3", "ep_open rc=0 board=-1 out written\n"},
      {"-1", "ep_open rc=0 board=-1 out written\n"},
      // No board 7: the endpoint is released and *out keeps its value.
      {" 7", "ep_open rc=3 board=7 out kept\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("args \"") + c.args + "\"");
    // Each case runs its own driver process with its text quoted in the configuration line. fini
    // follows even when ep_open fails, because the handle itself was loaded.
    testsupport::ProgramResult t =
        run_driver({"board", "", std::string("1.3 @MX@ \"") + c.args + "\""});
    expect_clean_run(t);
    EXPECT_EQ(t.out, c.out + "fini rc=0x0, mx_finalize calls 1\n");
  }
}

TEST(UlmaMxPlugin, TimeOutVariableReachesMxConnectUnchecked)
{
  struct {
    std::vector<std::string> env;
    const char *timeout;
  } cases[] = {
      {{}, "1200"},
      {{"ULMA_MX_TIMEOUT=0"}, "0"},
      {{"ULMA_MX_TIMEOUT=-5"}, "-5"},
      {{"ULMA_MX_TIMEOUT=2500"}, "2500"},
  };
  // The variable's text reaches mx_connect unchanged, including zero and negative values. With no
  // variable set, 1200 is passed. The "yes" shows that mx_connect got the filter given to
  // mx_open_endpoint.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.timeout);
    Scenario run{"timeout"};
    run.env = c.env;
    testsupport::ProgramResult t = run_driver(run);
    expect_clean_run(t);
    EXPECT_EQ(t.out, std::string("mx_connect time-out ") + c.timeout +
                         ", filter of the endpoint: yes\n"
                         "ep_close rc=0\nep_close rc=0\nfini rc=0x0, mx_finalize calls 1\n");
  }
}

TEST(UlmaMxPlugin, EveryConnectKeepsARecordUntilFini)
{
  testsupport::ProgramResult t = run_driver({"connects"});
  expect_clean_run(t);
  // The three connects to b give three distinct records. The failed connects still hand out
  // records, and rc 7 and 8 are compared as given. fini must release these records too, or the
  // leak report would make stderr non-empty.
  EXPECT_EQ(t.out, "three records: yes, mx_connect calls 3\n"
                   "disconnect rc=0\ndisconnect rc=0\ndisconnect rc=0\n"
                   "connect to nobody rc=7 record handed out\n"
                   "connect to another filter rc=8 record handed out\n"
                   "ep_close rc=0\nep_close rc=0\n"
                   "fini rc=0x0, mx_finalize calls 1\n");
}

// --- Trace ---------------------------------------------------------------

TEST(UlmaMxPlugin, TraceLinesUnderDebug)
{
  Scenario run{"trace"};
  run.env = {"ULMA_DEBUG=on"};
  testsupport::ProgramResult t = run_driver(run);
  expect_clean_run(t);
  // The trace driver prints nothing itself, so all that remains is the plug-in trace. The pending
  // test, the empty ipeek and the empty iprobe add no lines. Request numbers 1 to 4 count requests
  // across both endpoints.
  EXPECT_EQ(without_loader_trace(t.out),
            "ulma_mx_init: ret=0\n"
            "ulma_mx_ep_open: ret=0, nic=-1\n"
            "ulma_mx_ep_open: ret=0, nic=-1\n"
            "ulma_mx_ep_get_addr: ret=0\n"
            "ulma_mx_connect: ret=0, nic=60dd7f1200, ep_id=1\n"
            "ulma_mx_irecv: ret=0, tag=11, mask=ff, size=8, context=a1, req=1\n"
            "ulma_mx_isend: ret=0, tag=11, size=8, context=b1, req=2\n"
            "ulma_mx_test: ret=0, req=1, context=0xa1, src_tag=11, src_size=8, xfer_size=8, "
            "err_code=0\n"
            "ulma_mx_ipeek: ret=0, req=2, ready=1\n"
            "ulma_mx_wait: ret=0, req=2, context=0xb1, src_tag=11, src_size=8, xfer_size=8, "
            "err_code=0\n"
            "ulma_mx_isend: ret=0, tag=22, size=4, context=b2, req=3\n"
            "ulma_mx_iprobe: ret=0, tag=22, mask=ffffffffffffffff, src_tag=22, src_size=4, "
            "xfer_size=0, err_code=0\n"
            "ulma_mx_irecv: ret=0, tag=33, mask=ffffffffffffffff, size=8, context=a3, req=4\n"
            "ulma_mx_cancel: ret=0, req=4, succ=1\n"
            "ulma_mx_disconnect\n"
            "ulma_mx_ep_close: ret=0\n"
            "ulma_mx_ep_close: ret=0\n"
            "ulma_mx_fini\n");
}

TEST(UlmaMxPlugin, NoTraceWithoutDebug)
{
  // An unset variable, "0", "off" and "maybe" all keep the trace off. Loader lines are not
  // stripped here, so libulma must print nothing on stdout either.
  for (const char *value : {"", "0", "off", "maybe"}) {
    SCOPED_TRACE(value);
    Scenario run{"trace"};
    // The empty value stands for leaving ULMA_DEBUG unset, not for setting it to an empty string.
    if (*value != '\0')
      run.env = {std::string("ULMA_DEBUG=") + value};
    testsupport::ProgramResult t = run_driver(run);
    expect_clean_run(t);
    EXPECT_EQ(t.out, "");
  }
}

// --- Versions and handles ------------------------------------------------

TEST(UlmaMxPlugin, MinorVersionsUpToThreeFillSlotsUpTo18)
{
  // The driver copies the first 25 pointer-sized words of the descriptor. For both accepted
  // versions, slots 1, 2 and 19 to 24 stay null.
  const std::string filled = "slots set: 0 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n"
                             "fini rc=0x0, mx_finalize calls 1\n";
  struct {
    const char *version;
    std::string out;
  } cases[] = {
      {"1.0", "version 1.0 rc=0x0\n" + filled},
      {"1.3", "version 1.3 rc=0x0\n" + filled},
      {"1.4", "version 1.4 rc=0x8002\n"},
      {"2.0", "version 2.0 rc=0x8002\n"},
  };
  // The version appears twice: as the driver's argument, which is the version asked for, and at
  // the head of the configuration line. For 1.4 and 2.0 the driver returns after the refusal, so
  // no slot or fini line follows.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    testsupport::ProgramResult t =
        run_driver({"version", c.version, std::string(c.version) + " @MX@ \" \""});
    expect_clean_run(t);
    EXPECT_EQ(t.out, c.out);
  }
}

TEST(UlmaMxPlugin, FiniRefusesAHandleOfThePsmFamily)
{
  testsupport::ProgramResult t = run_driver({"foreign-fini"});
  expect_clean_run(t);
  // fini on a handle of another kind returns an error and leaves the name alone. The real handle
  // is then unloaded as usual.
  EXPECT_EQ(t.out, "fini of a PSM handle rc=0x8001, handle kept\n"
                   "fini rc=0x0, mx_finalize calls 1\n");
}

TEST(UlmaMxPlugin, FailedLibraryStartReleasesTheHandle)
{
  testsupport::ProgramResult t = run_driver({"failed-init", ULMA_MX_PLUGIN});
  expect_clean_run(t);
  EXPECT_EQ(t.out, "ulmap_init rc=2 out kept\n");
}

// Two live handles: MX ends, and the connection records are released, once,
// at the last fini; each init reads ULMA_MX_TIMEOUT and ULMA_DEBUG again.
TEST(UlmaMxPlugin, TwoLiveHandlesShareTheLibraryUntilTheLastFini)
{
  // ULMA_MX_TIMEOUT starts at 2500. The driver sets 77 and ULMA_DEBUG=1 only before the second
  // load, so trace lines start after "first handle".
  Scenario run{"two-handles"};
  run.env = {"ULMA_MX_TIMEOUT=2500"};
  testsupport::ProgramResult t = run_driver(run);
  expect_clean_run(t);
  // "mx_finalize calls 0" after the first fini shows that MX stays open for the second handle, and
  // no ulma_mx_fini line appears yet. ep_id 1 and 2 are endpoints b and c, since endpoints are
  // numbered in opening order.
  EXPECT_EQ(t.out,
            "first handle: time-out 2500\n"
            "ulma_mx_init: ret=0\n"
            "ulma_mx_ep_open: ret=0, nic=-1\n"
            "ulma_mx_ep_get_addr: ret=0\n"
            "ulma_mx_connect: ret=0, nic=60dd7f1200, ep_id=1\n"
            "second handle: time-out 77, mx__init_api calls 2\n"
            "ulma_mx_irecv: ret=0, tag=7, mask=ffffffffffffffff, size=8, context=a7, req=1\n"
            "irecv 8 bytes tag=0x7 mask=0xffffffffffffffff rc=0\n"
            "ulma_mx_isend: ret=0, tag=7, size=4, context=c7, req=2\n"
            "isend \"to b\" tag=0x7 rc=0\n"
            "ulma_mx_test: ret=0, req=1, context=0xa7, src_tag=7, src_size=4, xfer_size=4, "
            "err_code=0\n"
            "test rc=0 done=1\n"
            "  status context=0xa7 error=0 tag=0x7 msg_length=4 nbytes=4 guards kept\n"
            "ulma_mx_test: ret=0, req=2, context=0xc7, src_tag=7, src_size=4, xfer_size=4, "
            "err_code=0\n"
            "test rc=0 done=1\n"
            "  status context=0xc7 error=0 tag=0x7 msg_length=4 nbytes=4 guards kept\n"
            "ulma_mx_ep_close: ret=0\n"
            "ep_close rc=0\n"
            "ulma_mx_ep_close: ret=0\n"
            "ep_close rc=0\n"
            "fini rc=0x0, mx_finalize calls 0\n"
            "ulma_mx_ep_get_addr: ret=0\n"
            "ulma_mx_connect: ret=0, nic=60dd7f1200, ep_id=2\n"
            "ulma_mx_irecv: ret=0, tag=8, mask=ffffffffffffffff, size=8, context=a8, req=3\n"
            "irecv 8 bytes tag=0x8 mask=0xffffffffffffffff rc=0\n"
            "ulma_mx_isend: ret=0, tag=8, size=4, context=c8, req=4\n"
            "isend \"to c\" tag=0x8 rc=0\n"
            "ulma_mx_test: ret=0, req=3, context=0xa8, src_tag=8, src_size=4, xfer_size=4, "
            "err_code=0\n"
            "test rc=0 done=1\n"
            "  status context=0xa8 error=0 tag=0x8 msg_length=4 nbytes=4 guards kept\n"
            "ulma_mx_test: ret=0, req=4, context=0xc8, src_tag=8, src_size=4, xfer_size=4, "
            "err_code=0\n"
            "test rc=0 done=1\n"
            "  status context=0xc8 error=0 tag=0x8 msg_length=4 nbytes=4 guards kept\n"
            "ulma_mx_ep_close: ret=0\n"
            "ep_close rc=0\n"
            "ulma_mx_fini\n"
            "fini rc=0x0, mx_finalize calls 1\n");
}

// --- What MX is given ------------------------------------------------------

// The transcript of the "calls" scenario, split at the list of MX calls.
struct CallsRun {
  std::string flow;  // the operations' results
  std::string calls; // the calls MX saw, in order
};

CallsRun run_calls()
{
  // The marker is printed by the driver after unload, just before the trail of calls.
  testsupport::ProgramResult t = run_driver({"calls"});
  expect_clean_run(t);
  const std::string mark = "-- calls of MX\n";
  const auto at = t.out.find(mark);
  // Without the marker, the whole output is kept as flow and calls is empty, so the checks that
  // use calls fail too.
  if (at == std::string::npos) {
    ADD_FAILURE() << t.out;
    return {t.out, ""};
  }
  return {t.out.substr(0, at), t.out.substr(at + mark.size())};
}

// MX is told to return errors as codes before its API start (whose failure
// would otherwise end the process) and again after it (an API start may put
// back the handler that ends the process on any error).
TEST(UlmaMxPlugin, LibraryStartMakesMxReturnErrorsAroundTheApiStart)
{
  CallsRun run = run_calls();
  // Everything before the first mx_open_endpoint must be exactly these three calls, in this order.
  EXPECT_EQ(run.calls.substr(0, run.calls.find("mx_open_endpoint")),
            "mx_set_error_handler(return)\n"
            "mx__init_api\n"
            "mx_set_error_handler(return)\n");
  // The search starts at mx_open_endpoint, so no later call may set the handler again.
  EXPECT_EQ(run.calls.find("mx_set_error_handler", run.calls.find("mx_open_endpoint")),
            std::string::npos);
}

// wait hands MX the time-out that means no limit (MX_INFINITE, 0).
TEST(UlmaMxPlugin, WaitHasNoTimeLimit)
{
  CallsRun run = run_calls();
  EXPECT_EQ(run.flow,
            "irecv 8 bytes tag=0x9 mask=0xffffffffffffffff rc=0\n"
            "isend \"wait\" tag=0x9 rc=0\n"
            "wait rc=0 done=1\n"
            "  status context=0xa9 error=0 tag=0x9 msg_length=4 nbytes=4 guards kept\n"
            "wait rc=0 done=1\n"
            "  status context=0xb9 error=0 tag=0x9 msg_length=4 nbytes=4 guards kept\n"
            "mx_wait time-out 0\n"
            "ep_close rc=0\n"
            "fini rc=0x0, mx_finalize calls 1\n");
  // From mx_isend on, both waits reach mx_wait, and close and finalize end the list.
  EXPECT_EQ(run.calls.substr(run.calls.find("mx_isend")),
            "mx_isend\nmx_wait\nmx_wait\nmx_close_endpoint\nmx_finalize\n");
}

// --- Faults mended ---------------------------------------------------------

TEST(UlmaMxPlugin, NullBufferAndShortAddressRecordAreRefused)
{
  Scenario run{"faults"};
  run.env = {"ULMA_DEBUG=1"};
  // With ULMA_DEBUG=1, each refused call prints both the warning and its trace line.
  testsupport::ProgramResult t = run_driver(run);
  expect_clean_run(t);
  // "request kept" and zero mx_isend and mx_irecv calls show the refusal comes before MX is
  // reached. A null buffer of length 0 is accepted. For the short record, len 8 is refused, len is
  // set back to 16, and none of the 16 guard bytes are written. ep_id=0 because a connects to
  // itself.
  EXPECT_EQ(without_loader_trace(t.out),
            "ulma_mx_init: ret=0\n"
            "ulma_mx_ep_open: ret=0, nic=-1\n"
            "ulma_mx_ep_get_addr: ret=0\n"
            "ulma_mx_connect: ret=0, nic=60dd7f1200, ep_id=0\n"
            "ulma_mx_isend: WARNING: buf=NULL while size=8\n"
            "ulma_mx_isend: ret=32772, tag=5, size=8, context=0, req=0\n"
            "isend rc=0x8004 request kept\n"
            "ulma_mx_irecv: WARNING: buf=NULL while size=8\n"
            "ulma_mx_irecv: ret=32772, tag=5, mask=ffffffffffffffff, size=8, context=0, req=0\n"
            "irecv rc=0x8004 request kept\n"
            "mx_isend calls 0, mx_irecv calls 0\n"
            "ulma_mx_isend: ret=0, tag=6, size=0, context=0, req=1\n"
            "empty isend rc=0\n"
            "ulma_mx_test: ret=0, req=1, context=(nil), src_tag=6, src_size=0, xfer_size=0, "
            "err_code=0\n"
            "test rc=0 done=1\n"
            "  status context=(nil) error=0 tag=0x6 msg_length=0 nbytes=0 guards kept\n"
            "ulma_mx_ep_get_addr: ret=32772\n"
            "ep_get_addr len 8: rc=0x8004 len=16 record kept\n"
            "ulma_mx_ep_close: ret=0\n"
            "ep_close rc=0\n"
            "ulma_mx_fini\n"
            "fini rc=0x0, mx_finalize calls 1\n");
}

// The warning is printed also while the trace is off.
TEST(UlmaMxPlugin, NullBufferWarningWithoutDebug)
{
  testsupport::ProgramResult t = run_driver({"faults"});
  expect_clean_run(t);
  // Without ULMA_DEBUG, the two warnings are the only ulma_mx_ lines, and every trace line must be
  // absent. The driver's own lines start with other words.
  EXPECT_EQ(lines_starting(t.out, "ulma_mx_"),
            "ulma_mx_isend: WARNING: buf=NULL while size=8\n"
            "ulma_mx_irecv: WARNING: buf=NULL while size=8\n");
}

} // namespace
