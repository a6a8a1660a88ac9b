/*
 * Reads a trace file into lumo::Trace and checks that a given number of processes can replay it.
 * readTrace splits each line into blank-separated words. A GLOBALOP line goes through addGlobOp,
 * which validates its fixed fields, counts it and appends the call to the process its ON
 * descriptor names. An NCPUS line sets the process count, and a later one overwrites an earlier
 * one. checkTrace works on the finished Trace: it compares the process count and requires every
 * process's call list to equal process 0's, so checking the roots of process 0 covers all
 * processes.
 */
#include "trace.h"

#include <fstream>
#include <set>
#include <sstream>

namespace lumo {
namespace {

// Largest SENT count replayed: the traces of the tests are small.
constexpr unsigned long long kMaxBytes = 16ull << 20;

bool isNumber(const std::string& word) {
  // At most 18 digits, so std::stoull cannot overflow, since every such value is below 2^64;
  // signs, blanks and an empty word are refused.
  return !word.empty() && word.size() <= 18 && word.find_first_not_of("0123456789") == std::string::npos;
}

unsigned long long number(const std::string& word, const std::string& line) {
  if (!isNumber(word)) throw BadTrace{"not a number in the line \"" + line + "\""};
  return std::stoull(word);
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// The second element of a descriptor such as 0:3; -1 when it has none.
long secondElement(const std::string& descriptor, const std::string& line) {
  // "0:3" gives 3 and "0:3:5" also gives 3; a descriptor without a colon gives -1, and an empty or
  // non-digit second element throws.
  const std::size_t colon = descriptor.find(':');
  if (colon == std::string::npos) return -1;
  const std::size_t end = descriptor.find(':', colon + 1);
  return static_cast<long>(number(descriptor.substr(colon + 1, end - colon - 1), line));
}

// <n> GLOBALOP MPI_<name> ON <descriptor> COM <communicator>(<id>) ROOT <r>
// SENT <s> RECVD <r> DURATION <d>; the communicator may hold blanks.
void addGlobOp(const std::vector<std::string>& w, const std::string& line, Trace& trace) {
  // Fields are counted from the end because the communicator may contain blanks. With a one-word
  // communicator the line has exactly 15 words and ROOT is word 7, which is n - 8.
  const std::size_t n = w.size();
  if (n < 15 || w[2].compare(0, 4, "MPI_") != 0 || w[3] != "ON" || w[5] != "COM" || w[n - 8] != "ROOT" ||
      w[n - 6] != "SENT" || w[n - 4] != "RECVD" || w[n - 2] != "DURATION")
    throw BadTrace{"malformed GLOBALOP line \"" + line + "\""};
  Call call;
  call.name = w[2].substr(4);
  if (!canReplay(call.name)) throw BadTrace{"cannot replay " + w[2] + " of the line \"" + line + "\""};
  call.root = number(w[n - 7], line);
  const std::string& sent = w[n - 5];
  // A leading minus marks a wrapped counter: "-40" must still be digits after the minus but
  // records 0 bytes, and a lone "-" throws.
  const bool wrapped = sent[0] == '-';
  const unsigned long long sentBytes = number(wrapped ? sent.substr(1) : sent, line);
  call.bytes = wrapped ? 0 : sentBytes;
  // Checked after wrapping, so a negative count never trips the 16 MiB limit.
  if (call.bytes > kMaxBytes) throw BadTrace{"too many bytes to replay in the line \"" + line + "\""};
  // The line is counted before the descriptor is read, so globOps includes lines that name no
  // process.
  ++trace.globOps;
  const long process = secondElement(w[4], line);
  // With -1 no process is named: the line is counted but nobody replays it.
  if (process >= 0) trace.calls[process].push_back(call);
}

}  // namespace

bool canReplay(const std::string& name) {
  // These are the same eight names that lumo_play's replay dispatches on.
  static const std::set<std::string> names = {"Barrier", "Bcast",   "Reduce",    "Allreduce",
                                              "Gather",  "Scatter", "Allgather", "Alltoall"};
  return names.count(name) > 0;
}

Trace readTrace(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw BadTrace{"cannot read the trace file " + path};
  Trace trace;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = words(line);
    if (w.size() >= 2 && w[1] == "GLOBALOP") {
      addGlobOp(w, line, trace);
    } else if (!w.empty() && w[0] == "NCPUS") {
      // NCPUS takes exactly one number.
      if (w.size() != 2) throw BadTrace{"malformed NCPUS line \"" + line + "\""};
      trace.ncpus = static_cast<long>(number(w[1], line));
    }
  }
  // Only bad() counts as a read error: reaching end of file sets eof and fail, which end the loop
  // normally.
  if (in.bad()) throw BadTrace{"cannot read the trace file " + path};
  return trace;
}

void checkTrace(const Trace& trace, int processes) {
  // -1 is the value Trace starts with, so it means no NCPUS line was read.
  if (trace.ncpus < 0) throw BadTrace{"the trace has no NCPUS line"};
  if (trace.ncpus != processes)
    throw BadTrace{"the trace has NCPUS " + std::to_string(trace.ncpus) + " but " + std::to_string(processes) +
                   " processes were started"};
  // The map is sorted, so its last key is the highest process named; checking that key alone
  // covers all of them.
  if (!trace.calls.empty() && trace.calls.rbegin()->first >= processes)
    throw BadTrace{"a GLOBALOP line names process " + std::to_string(trace.calls.rbegin()->first) +
                   ", which the trace does not have"};
  // The static empty list lets callsOf return a reference for a process that has no entry.
  static const std::vector<Call> none;
  const auto callsOf = [&](long process) -> const std::vector<Call>& {
    const auto found = trace.calls.find(process);
    return found == trace.calls.end() ? none : found->second;
  };
  // Call equality compares name, root and bytes element by element, so any difference in order or
  // length rejects the trace.
  for (long process = 1; process < processes; ++process) {
    if (callsOf(process) != callsOf(0))
      throw BadTrace{"the collective calls of process " + std::to_string(process) +
                     " do not match those of process 0"};
  }
  // Every list equals process 0's, so its roots are the only ones to check.
  for (const Call& call : callsOf(0)) {
    if (call.root >= static_cast<unsigned long long>(processes))
      throw BadTrace{"a GLOBALOP line has the root " + std::to_string(call.root)};
  }
}

}  // namespace lumo
