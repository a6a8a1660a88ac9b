/*
 * Writes a made-up native statistics file in which every number comes from the rank, the rank
 * count and loop indices, with no randomness. For each rank, p2pOf and collectivesOf build
 * per-function rows of destination or context, message size, call count and per-call time.
 * writeRank then prints those rows in several sections: totals per function, rows by argument, and
 * collective rows grouped by context. writeActivityRow and writeTiming derive the minimum,
 * average, maximum and total columns from each row's single per-call time.
 * writeSyntheticNativeStats writes the job header and then every rank in order.
 */
#include "bench/synthetic_native_stats.h"

#include "stats/native_storage.h"

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

namespace {

// Six point-to-point names plus ten collective names make the sixteen functions of each rank.
const char* const p2pFunctions[] = {"MPI_Send", "MPI_Isend", "MPI_Recv", "MPI_Irecv", "MPI_Sendrecv", "Csend"};
const char* const collFunctions[] = {"MPI_Bcast",  "MPI_Reduce",    "MPI_Allreduce", "MPI_Alltoall", "MPI_Barrier",
                                     "MPI_Gatherv", "MPI_Scatterv", "MPI_Allgatherv", "MPI_Alltoallv", "MPI_Allgather"};
const unsigned long p2pSizes[] = {8, 1024, 16384, 262144};
const unsigned long collSizes[] = {4, 256, 4096, 65536};
// Ranks per node and per second communicator; it sets the node name, the group context and its
// size.
const unsigned long groupSize = 16;

// One line of a function's statistics; context and commSize are set only for collectives, dst only
// for point-to-point.
struct Row {
    unsigned long context = 0;
    unsigned long commSize = 0;
    unsigned long dst = 0;
    unsigned long msgSize = 0;
    unsigned long calls = 0;
    double perCall = 0;

    double total() const { return perCall * static_cast<double>(calls); }
};

struct Function {
    std::string name;
    std::vector<Row> rows;
};

// Always between 1 and 50. For rank 3, function 2, row 1: (21 + 26 + 5) % 50 = 2, giving 3 calls.
unsigned long callsOf(unsigned long rank, unsigned long function, unsigned long row)
{
    return 1 + (rank * 7 + function * 13 + row * 5) % 50;
}

// Each function gets 8 rows, two destinations for each of four sizes: the next rank and the rank
// half-way round. With 1024 ranks, rank 5 and d = 1 gives (5 + 1 + 512) % 1024 = 518. With one
// rank both destinations are rank 0 itself.
std::vector<Function> p2pOf(unsigned long rank, unsigned long ranks)
{
    std::vector<Function> functions;
    for (unsigned long f = 0; f < std::size(p2pFunctions); ++f) {
        Function function{p2pFunctions[f], {}};
        for (unsigned long k = 0; k < std::size(p2pSizes); ++k) {
            for (unsigned long d = 0; d < 2; ++d) {
                Row row;
                row.dst = (rank + 1 + d * (ranks / 2)) % ranks;
                row.msgSize = p2pSizes[k];
                row.calls = callsOf(rank, f, k * 2 + d);
                row.perCall = 1.0 + static_cast<double>(k) + 0.125 * static_cast<double>(f);
                function.rows.push_back(row);
            }
        }
        functions.push_back(function);
    }
    return functions;
}

// Context 1 spans all ranks, and context 2 + group spans the rank's block of 16. The last block
// may be short: with 40 ranks, rank 35 is in group 2 and gets min(16, 40 - 32) = 8.
std::vector<Function> collectivesOf(unsigned long rank, unsigned long ranks, bool varyingSizes)
{
    const unsigned long group = rank / groupSize;
    const unsigned long contexts[] = {1, 2 + group};
    const unsigned long commSizes[] = {ranks, std::min(groupSize, ranks - group * groupSize)};
    std::vector<Function> functions;
    for (unsigned long f = 0; f < std::size(collFunctions); ++f) {
        Function function{collFunctions[f], {}};
        const bool barrier = function.name == "MPI_Barrier";
        for (unsigned long c = 0; c < 2; ++c) {
            // MPI_Barrier gets one row per context with message size 0, while the others get four
            // sizes per context.
            for (unsigned long k = 0; k < (barrier ? 1 : std::size(collSizes)); ++k) {
                Row row;
                row.context = contexts[c];
                row.commSize = commSizes[c];
                row.msgSize = barrier ? 0 : collSizes[k];
                if (varyingSizes && stats::native::hasSizesPerRank(function.name)) {
                    // Adding 4 × rank makes every rank's sizes unique for these functions.
                    row.msgSize += 4 * rank;
                }
                // The function index is offset by the six point-to-point functions, so collective
                // call counts do not repeat theirs.
                row.calls = callsOf(rank, f + std::size(p2pFunctions), k * 2 + c);
                row.perCall = 2.0 + static_cast<double>(k) + 0.25 * static_cast<double>(f + c);
                function.rows.push_back(row);
            }
        }
        functions.push_back(function);
    }
    return functions;
}

// "min avg max total" of a row, as the statistics write them.
void writeTiming(std::ostream& out, const Row& row)
{
    // Minimum and maximum are fixed at half and one and a half times the per-call time.
    out << row.perCall * 0.5 << "   " << row.perCall << "   " << row.perCall * 1.5 << "   " << row.total();
}

// The per-call time is at least 1, so a shortest of 0 can only mean "no row yet". The call total
// is never 0, because every function has rows and each row has at least one call.
void writeActivityRow(std::ostream& out, const Function& function)
{
    unsigned long calls = 0;
    double bytes = 0;
    double total = 0;
    double shortest = 0;
    double longest = 0;
    for (const Row& row : function.rows) {
        calls += row.calls;
        bytes += static_cast<double>(row.calls) * static_cast<double>(row.msgSize);
        total += row.total();
        shortest = shortest == 0 ? row.perCall * 0.5 : std::min(shortest, row.perCall * 0.5);
        longest = std::max(longest, row.perCall * 1.5);
    }
    // Volume is the sum of calls × size, converted to megabytes by dividing by 1048576.
    out << function.name << "   " << bytes / 1048576.0 << "   " << calls << "   " << shortest << "   "
        << total / static_cast<double>(calls) << "   " << longest << "   " << total << "\n";
}

void writeRank(std::ostream& out, unsigned long rank, const SyntheticShape& shape)
{
    const unsigned long ranks = shape.ranks;
    const std::vector<Function> p2p = p2pOf(rank, ranks);
    const std::vector<Function> collectives = collectivesOf(rank, ranks, shape.varyingSizes);

    // Ranks 0–15 are on node0, ranks 16–31 on node1, and so on.
    out << "~~~~ Process " << rank << " of " << ranks << " on node node" << rank / groupSize
        << " lifetime = " << 1e6 + 997.0 * static_cast<double>(rank) << "\n\n";

    out << "Data Transfers\nSrc --> Dst    Amount(MB)     Transfers\n";
    for (unsigned long k = 0; k < 8; ++k) {
        // Between 1 and 40 transfers; at 1/64 MB each, 40 transfers print 0.625 MB.
        const unsigned long count = 1 + (rank + k * 11) % 40;
        out << rank << " --> " << (rank + 1 + k * 37) % ranks << "   " << static_cast<double>(count) * 0.015625 << "   "
            << count << "\n";
    }

    out << "\nCommunication Activity\nOperation   Volume(MB)   Calls   Time min   Time avg   Time max   Time total\n";
    for (const auto* functions : {&p2p, &collectives}) {
        for (const Function& function : *functions) {
            writeActivityRow(out, function);
        }
    }

    out << "\nCommunication Activity by actual args\nP2P\n"
           "Operation   Dst   Message size   Calls   Time min   avg   max   total\n";
    for (const Function& function : p2p) {
        out << function.name << "\n";
        unsigned long index = 0;
        for (const Row& row : function.rows) {
            out << index++ << "   " << row.dst << "   " << row.msgSize << "   " << row.calls << "   ";
            writeTiming(out, row);
            out << "\n";
        }
    }
    out << "Collectives\n"
           "Operation   Context   Algo   Comm size   Message size   Calls   Cost(%)   Time min   avg   max   total\n";
    for (const Function& function : collectives) {
        out << function.name << "\n";
        unsigned long index = 0;
        for (const Row& row : function.rows) {
            out << index++ << "   " << row.context << "   1   " << row.commSize << "   " << row.msgSize << "   "
                << row.calls << "   " << row.total() * 0.001 << "   ";
            writeTiming(out, row);
            out << "\n";
        }
    }

    out << "\nCollectives by Context\n";
    for (unsigned long c = 0; c < 2; ++c) {
        // The first collective, MPI_Bcast, has four sizes per context with the context as the
        // outer loop, so row c × 4 is its first row in context c.
        const Row& first = collectives.front().rows[c * std::size(collSizes)];
        out << "Context " << first.context << ": size = " << first.commSize << " state = active kind = intra\n";
        for (const Function& function : collectives) {
            out << function.name << "\n";
            unsigned long index = 0;
            // The index restarts for each function, and rows of the other context are skipped
            // without using an index.
            for (const Row& row : function.rows) {
                if (row.context != first.context) {
                    continue;
                }
                out << index++ << "   " << row.msgSize << "   " << row.calls << "   ";
                writeTiming(out, row);
                out << "\n";
            }
        }
        out << "Context " << first.context << ": end\n";
    }
    out << "\n\n";
}

} // namespace

// Writes the job header, then ranks 0 to ranks − 1; with 0 ranks only the header is written.
void writeSyntheticNativeStats(std::ostream& out, const SyntheticShape& shape)
{
    out << "Native statistics of the job: " << shape.ranks << " processes\n\n";
    for (unsigned long rank = 0; rank < shape.ranks; ++rank) {
        writeRank(out, rank, shape);
    }
}

} // namespace bench
