// Large native statistics files for the benchmarks, made from a real one.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// What a generated file holds: `ranks` rank blocks on node names of
// `ranksPerNode` ranks each, with `transfers` transfer rows a rank to
// destinations drawn from `seed`.
struct NativeStatsShape {
    std::uint64_t ranks = 0;
    unsigned transfers = 8;
    std::uint64_t seed = 1;
    unsigned ranksPerNode = 4;
    // The collectives with sizes per rank (MPI_Gatherv and the like) get
    // message sizes that grow with the rank, so that the file holds about as
    // many distinct sizes as ranks.
    bool sizesPerRank = false;
    // Every operation row of rank i counts i calls more than the template's,
    // so that no two ranks have the same call count for an operation.
    bool callsPerRank = false;
};

// The rank blocks of a native statistics file, kept as text: each block's
// header line, the lines of its Data Transfers section up to the first
// transfer row, and every line after its transfer rows.
class NativeStatsTemplate {
public:
    // Reads the blocks of `path`; throws std::runtime_error when the file
    // does not open or holds no rank block.
    explicit NativeStatsTemplate(const std::string& path);

    // Writes a file of `shape`. Rank i copies block i modulo the template's
    // block count under the header "Process i of ranks" on node
    // "node<i / ranksPerNode>": the same shape gives the same file.
    void write(std::ostream& out, const NativeStatsShape& shape) const;

private:
    // A line of a block; an operation row is kept split into its fields too,
    // with the positions of the fields a shape varies (-1: none).
    struct Line {
        std::string text;  // the whole line
        std::vector<std::string> fields;
        int sizeField = -1;   // the size of a function with sizes per rank
        int callsField = -1;
    };
    struct Block {
        double lifetime = 0;
        std::vector<Line> beforeTransfers;
        std::vector<Line> afterTransfers;
    };
    static Line splitRow(const std::string& text, int sizeField, int callsField);
    static void writeLine(std::ostream& out, const Line& line, std::uint64_t growth, std::uint64_t moreCalls);

    std::vector<Block> blocks_;
};

} // namespace bench
