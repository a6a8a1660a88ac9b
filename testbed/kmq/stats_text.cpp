/*
 * Turns one rank's RankRecord into its block of the native statistics text, and summed IpmTotals
 * into the IPM-style text. Every helper appends to one ostringstream that nativeRankBlock puts in
 * fixed notation, so each setprecision counts digits after the point and stays in force until the
 * next one changes it. The keyed maps sort by function first, so the rows of one function come out
 * together. FunctionLines relies on this to print a function's name once per run and number its
 * rows from 0. ipmText sums seconds and calls over all functions and lists the called ones by
 * falling time.
 */
#include "stats_text.h"

#include <algorithm>
#include <iomanip>
#include <numeric>
#include <sstream>
#include <vector>

namespace kmq {

namespace {

// Volumes use 2^20 bytes per MB: 3,145,728 bytes print as 3.000000 at the six decimals the volume
// columns set.
constexpr double kBytesPerMb = 1024.0 * 1024.0;

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / kBytesPerMb; }

// "min avg max total" of a row.
void writeTiming(std::ostream& out, const Timing& timing) {
  // Leaves precision 2 on the stream, which is why the volume writers set 6 again before each
  // megabyte value.
  out << std::setprecision(2) << timing.min << ' ' << timing.average() << ' ' << timing.max << ' '
      << timing.total;
}

void writeTransfers(std::ostream& out, const RankRecord& record, int rank) {
  out << "Data Transfers\n"
      << "# Src --> Dst  Volume(MB)  Transfers\n";
  // The map is ordered by destination rank, so rows ascend by destination; the source column is
  // always this rank.
  for (const auto& [dst, transfer] : record.transfers) {
    out << rank << " --> " << dst << ' ' << std::setprecision(6) << megabytes(transfer.bytes)
        << ' ' << transfer.count << '\n';
  }
  out << '\n';
}

void writeActivity(std::ostream& out, const RankRecord& record) {
  out << "Communication Activity\n"
      << "# Function  Volume(MB)  Calls  Min(us)  Avg(us)  Max(us)  Total(us)\n";
  // Rows follow the order of the Function enumeration, which indexes the functions array;
  // functions with no calls are left out.
  for (int f = 0; f < kFunctionCount; ++f) {
    const Activity& activity = record.functions[f];
    if (activity.timing.calls == 0) continue;
    out << functionName(static_cast<Function>(f)) << ' ' << std::setprecision(6)
        << megabytes(activity.bytes) << ' ' << activity.timing.calls << ' ';
    writeTiming(out, activity.timing);
    out << '\n';
  }
  out << '\n';
}

// Writes a function name line whenever the function changes.
class FunctionLines {
 public:
  explicit FunctionLines(std::ostream& out) : out_(out) {}
  // The row index within the current function.
  int next(Function function) {
    // Example: keys Send, Send, Recv print the line "Send", then indexes 0 and 1, then the line
    // "Recv" and index 0. started_ is needed because current_ starts as Send, which would
    // otherwise hide the first Send name line.
    if (started_ && function == current_) return ++index_;
    out_ << functionName(function) << '\n';
    started_ = true;
    current_ = function;
    index_ = 0;
    return index_;
  }

 private:
  std::ostream& out_;
  bool started_ = false;
  Function current_ = Function::Send;
  int index_ = 0;
};

void writeByArgs(std::ostream& out, const RankRecord& record, double lifetime) {
  out << "Communication Activity by actual args\n"
      << "# Point-to-point: Index  Dst  MsgSize(bytes)  Calls  Min(us)  Avg(us)  Max(us)  "
         "Total(us)\n";
  FunctionLines pointToPoint(out);
  for (const auto& [key, timing] : record.pointToPoint) {
    out << pointToPoint.next(key.function) << ' ' << key.peer << ' ' << key.msgSize << ' '
        << timing.calls << ' ';
    writeTiming(out, timing);
    out << '\n';
  }
  out << "Collectives\n"
      << "# Index  Context  Root  CommSize  MsgSize(bytes)  Calls  Cost(% of lifetime)  Min(us)  "
         "Avg(us)  Max(us)  Total(us)\n";
  FunctionLines collectives(out);
  for (const auto& [key, op] : record.collectives) {
    // Cost is a share of the lifetime: 250 us total over a 10000 us lifetime gives 2.5000. A zero
    // lifetime gives 0 instead of dividing by zero.
    const double cost = lifetime > 0 ? op.timing.total / lifetime * 100.0 : 0.0;
    out << collectives.next(key.function) << ' ' << key.context << ' ' << op.root << ' '
        << op.commSize << ' ' << key.msgSize << ' ' << op.timing.calls << ' '
        << std::setprecision(4) << cost << ' ';
    writeTiming(out, op.timing);
    out << '\n';
  }
  out << '\n';
}

void writeByContext(std::ostream& out, const RankRecord& record) {
  out << "Collectives by Context\n";
  std::map<unsigned, std::vector<std::pair<CollectiveKey, CollectiveRecord>>> contexts;
  // Regroups the collectives by context; each vector keeps the map order, so within a context rows
  // still run by function and then message size.
  for (const auto& entry : record.collectives) contexts[entry.first.context].push_back(entry);
  for (const auto& [context, ops] : contexts) {
    // Size and kind come from the context's first entry, the one with the lowest function and
    // message size; the vector is never empty because it was created by a push_back.
    const CollectiveRecord& first = ops.front().second;
    out << "Context " << context << ": size = " << first.commSize
        << " state = active kind = " << (first.inter ? "inter" : "intra") << '\n'
        << "# Index  MsgSize(bytes)  Calls  Min(us)  Avg(us)  Max(us)  Total(us)\n";
    FunctionLines functions(out);
    for (const auto& [key, op] : ops) {
      out << functions.next(key.function) << ' ' << key.msgSize << ' ' << op.timing.calls << ' ';
      writeTiming(out, op.timing);
      out << '\n';
    }
    out << "Context " << context << ": end\n";
  }
  out << "\n\n";
}

}  // namespace

std::string nativeRankBlock(const RankRecord& record, int rank, int size, const std::string& node) {
  std::ostringstream out;
  // Fixed notation applies to every section written below, so each precision means digits after
  // the point.
  out << std::fixed;
  out << "~~~~ Process " << rank << " of " << size << " on node " << node << " lifetime = "
      << std::setprecision(2) << record.lifetime << "\n\n";
  writeTransfers(out, record, rank);
  writeActivity(out, record);
  writeByArgs(out, record, record.lifetime);
  writeByContext(out, record);
  return out.str();
}

std::string ipmText(const IpmTotals& totals) {
  const double mpiSeconds = std::accumulate(totals.seconds.begin(), totals.seconds.end(), 0.0);
  const double calls = std::accumulate(totals.calls.begin(), totals.calls.end(), 0.0);
  // A non-positive whole gives 0, so a run without time prints 0 rather than a division by zero.
  auto percent = [](double part, double whole) { return whole > 0 ? part / whole * 100.0 : 0.0; };

  std::vector<int> called;
  for (int f = 0; f < kFunctionCount; ++f) {
    if (totals.calls[f] > 0) called.push_back(f);
  }
  // stable_sort keeps functions of equal time in enumeration order.
  std::stable_sort(called.begin(), called.end(),
                   [&](int a, int b) { return totals.seconds[a] > totals.seconds[b]; });

  std::ostringstream out;
  out << std::fixed << std::setprecision(6);
  out << "# [time] [calls] <%mpi> <%wall>\n";
  for (int f : called) {
    // Precision 0 in fixed notation prints the call count without decimals, e.g. 12; precision 6
    // is restored at the end of each row for the next time value.
    out << "# MPI_" << functionName(static_cast<Function>(f)) << ' ' << totals.seconds[f] << ' '
        << std::setprecision(0) << totals.calls[f] << std::setprecision(2) << ' '
        << percent(totals.seconds[f], mpiSeconds) << ' '
        << percent(totals.seconds[f], totals.wallSeconds) << std::setprecision(6) << '\n';
  }
  // The total row's %mpi is 100 whenever any MPI time was recorded, and 0 otherwise; %wall divides
  // by the summed lifetimes.
  out << "# MPI_TOTAL " << mpiSeconds << ' ' << std::setprecision(0) << calls
      << std::setprecision(2) << ' ' << (mpiSeconds > 0 ? 100.0 : 0.0) << ' '
      << percent(mpiSeconds, totals.wallSeconds) << '\n';
  return out.str();
}

}  // namespace kmq
