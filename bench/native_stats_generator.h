// Large native statistics files for the benchmarks, made from a real one.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// The rank blocks of a native statistics file, kept as text: each block's
// header line, the lines of its Data Transfers section up to the first
// transfer row, and every line after its transfer rows.
class NativeStatsTemplate {
public:
    // Reads the blocks of `path`; throws std::runtime_error when the file
    // does not open or holds no rank block.
    explicit NativeStatsTemplate(const std::string& path);

    // Writes a file of `ranks` rank blocks. Rank i copies block i modulo the
    // template's block count under the header "Process i of ranks" on node
    // "node<i / ranksPerNode>", with `transfers` transfer rows to
    // destinations drawn from `seed`: the same arguments give the same file.
    void write(std::ostream& out, std::uint64_t ranks, unsigned transfers, std::uint64_t seed,
               unsigned ranksPerNode = 4) const;

private:
    struct Block {
        double lifetime = 0;
        std::vector<std::string> beforeTransfers;
        std::vector<std::string> afterTransfers;
    };
    std::vector<Block> blocks_;
};

} // namespace bench
