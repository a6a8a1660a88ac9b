#include "bench/native_stats_generator.h"

#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>

namespace bench {

namespace {

const std::regex rankHeader(R"(^\s*~~~~\s*Process\s*\d+\s*of\s*\d+\s*on\s+node\s+\S+\s+lifetime\s*=\s*(\S+).*)");
const std::regex transferRow(R"(^\s*\d+\s*-->\s*\d+\s+.*)");

} // namespace

NativeStatsTemplate::NativeStatsTemplate(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open the template statistics file: " + path);
    std::string line;
    std::smatch match;
    bool afterRows = false;
    while (std::getline(in, line)) {
        if (std::regex_match(line, match, rankHeader)) {
            blocks_.emplace_back();
            blocks_.back().lifetime = std::stod(match[1].str());
            afterRows = false;
            continue;
        }
        if (blocks_.empty())
            continue;
        Block& block = blocks_.back();
        if (std::regex_match(line, transferRow)) {
            afterRows = true;
            continue;
        }
        (afterRows ? block.afterTransfers : block.beforeTransfers).push_back(line);
    }
    if (blocks_.empty())
        throw std::runtime_error("no rank block in the template statistics file: " + path);
}

void NativeStatsTemplate::write(std::ostream& out, std::uint64_t ranks, unsigned transfers, std::uint64_t seed,
                                unsigned ranksPerNode) const
{
    std::mt19937_64 random(seed);
    for (std::uint64_t rank = 0; rank < ranks; ++rank) {
        const Block& block = blocks_[rank % blocks_.size()];
        out << "~~~~ Process " << rank << " of " << ranks << " on node node" << rank / ranksPerNode
            << " lifetime = " << block.lifetime << "\n";
        for (const std::string& line : block.beforeTransfers)
            out << line << "\n";
        for (unsigned row = 0; row < transfers; ++row) {
            const std::uint64_t destination = random() % ranks;
            const std::uint64_t count = 1 + random() % 1000;
            out << rank << " --> " << destination << " " << count * 8 / 1048576.0 << " " << count << "\n";
        }
        for (const std::string& line : block.afterTransfers)
            out << line << "\n";
    }
}

} // namespace bench
