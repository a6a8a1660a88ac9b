#include "bench/native_stats_generator.h"

#include "stats/native_storage.h"

#include <cctype>
#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>

namespace bench {

namespace {

const std::regex rankHeader(R"(^\s*~~~~\s*Process\s*\d+\s*of\s*\d+\s*on\s+node\s+\S+\s+lifetime\s*=\s*(\S+).*)");
const std::regex transferRow(R"(^\s*\d+\s*-->\s*\d+\s+.*)");
const std::regex functionName(R"(^[A-Za-z]\w*$)");

// Where the message size stands in the collective rows of a block: the fifth
// field of a row by actual arguments, the second of a row by context. An
// empty line ends a section.
class SizeColumns {
public:
    // The field of `line` that holds a message size of a function with sizes
    // per rank, or -1.
    int fieldOf(const std::string& line)
    {
        if (line.empty() || line == "Communication Activity by actual args") {
            field_ = -1;
        } else if (line == "Collectives") {
            field_ = 4;
        } else if (line == "Collectives by Context") {
            field_ = 1;
        } else if (std::regex_match(line, functionName)) {
            function_ = line;
        } else if (field_ >= 0 && std::isdigit(static_cast<unsigned char>(line.front())) &&
                   stats::native::hasSizesPerRank(function_)) {
            return field_;
        }
        return -1;
    }

private:
    int field_ = -1;
    std::string function_;
};

} // namespace

NativeStatsTemplate::NativeStatsTemplate(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open the template statistics file: " + path);
    std::string line;
    std::smatch match;
    bool afterRows = false;
    SizeColumns columns;
    while (std::getline(in, line)) {
        if (std::regex_match(line, match, rankHeader)) {
            blocks_.emplace_back();
            blocks_.back().lifetime = std::stod(match[1].str());
            afterRows = false;
            columns = SizeColumns();
            continue;
        }
        if (blocks_.empty())
            continue;
        Block& block = blocks_.back();
        if (std::regex_match(line, transferRow)) {
            afterRows = true;
            continue;
        }
        (afterRows ? block.afterTransfers : block.beforeTransfers).push_back(splitAtSize(line, columns.fieldOf(line)));
    }
    if (blocks_.empty())
        throw std::runtime_error("no rank block in the template statistics file: " + path);
}

NativeStatsTemplate::Line NativeStatsTemplate::splitAtSize(const std::string& text, int field)
{
    if (field < 0)
        return {text, "", 0, false};
    const std::regex fields(R"(^(\s*(?:\S+\s+){)" + std::to_string(field) + R"(})(\d+)(.*)$)");
    std::smatch match;
    if (!std::regex_match(text, match, fields))
        return {text, "", 0, false};
    return {match[1].str(), match[3].str(), std::stoull(match[2].str()), true};
}

void NativeStatsTemplate::writeLine(std::ostream& out, const Line& line, std::uint64_t growth)
{
    if (line.sized)
        out << line.text << line.msgSize + growth << line.tail << "\n";
    else
        out << line.text << "\n";
}

void NativeStatsTemplate::write(std::ostream& out, const NativeStatsShape& shape) const
{
    std::mt19937_64 random(shape.seed);
    for (std::uint64_t rank = 0; rank < shape.ranks; ++rank) {
        const Block& block = blocks_[rank % blocks_.size()];
        // The sizes of the template's rank, 8 bytes larger for every rank
        // between that one and this one.
        const std::uint64_t growth = shape.sizesPerRank ? 8 * (rank - rank % blocks_.size()) : 0;
        out << "~~~~ Process " << rank << " of " << shape.ranks << " on node node" << rank / shape.ranksPerNode
            << " lifetime = " << block.lifetime << "\n";
        for (const Line& line : block.beforeTransfers)
            writeLine(out, line, growth);
        for (unsigned row = 0; row < shape.transfers; ++row) {
            const std::uint64_t destination = random() % shape.ranks;
            const std::uint64_t count = 1 + random() % 1000;
            out << rank << " --> " << destination << " " << count * 8 / 1048576.0 << " " << count << "\n";
        }
        for (const Line& line : block.afterTransfers)
            writeLine(out, line, growth);
    }
}

} // namespace bench
