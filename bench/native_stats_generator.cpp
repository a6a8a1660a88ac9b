#include "bench/native_stats_generator.h"

#include "stats/native_storage.h"

#include <cctype>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

const std::regex rankHeader(R"(^\s*~~~~\s*Process\s*\d+\s*of\s*\d+\s*on\s+node\s+\S+\s+lifetime\s*=\s*(\S+).*)");
const std::regex transferRow(R"(^\s*\d+\s*-->\s*\d+\s+.*)");
const std::regex functionName(R"(^[A-Za-z]\w*$)");

// Where the message size and the call count stand in the operation rows of
// a block: the third and fourth field of a point-to-point row by actual
// arguments, the fifth and sixth of a collective row by actual arguments,
// the second and third of a row by context. An empty line ends a section.
class RowColumns {
public:
    // The positions in `line` of the message size of a function with sizes
    // per rank and of the call count; -1 where the line has none.
    std::pair<int, int> fieldsOf(const std::string& line)
    {
        if (line.empty()) {
            size_ = calls_ = -1;
        } else if (line == "Communication Activity by actual args") {
            size_ = -1;
            calls_ = 3;
        } else if (line == "Collectives") {
            size_ = 4;
            calls_ = 5;
        } else if (line == "Collectives by Context") {
            size_ = 1;
            calls_ = 2;
        } else if (std::regex_match(line, functionName)) {
            function_ = line;
        } else if (calls_ >= 0 && std::isdigit(static_cast<unsigned char>(line.front()))) {
            return {stats::native::hasSizesPerRank(function_) ? size_ : -1, calls_};
        }
        return {-1, -1};
    }

private:
    int size_ = -1;
    int calls_ = -1;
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
    RowColumns columns;
    while (std::getline(in, line)) {
        if (std::regex_match(line, match, rankHeader)) {
            blocks_.emplace_back();
            blocks_.back().lifetime = std::stod(match[1].str());
            afterRows = false;
            columns = RowColumns();
            continue;
        }
        if (blocks_.empty())
            continue;
        Block& block = blocks_.back();
        if (std::regex_match(line, transferRow)) {
            afterRows = true;
            continue;
        }
        const auto varying = columns.fieldsOf(line);
        (afterRows ? block.afterTransfers : block.beforeTransfers)
            .push_back(splitRow(line, varying.first, varying.second));
    }
    if (blocks_.empty())
        throw std::runtime_error("no rank block in the template statistics file: " + path);
}

NativeStatsTemplate::Line NativeStatsTemplate::splitRow(const std::string& text, int sizeField, int callsField)
{
    Line line{text, {}, -1, -1};
    if (callsField < 0)
        return line;
    std::istringstream in(text);
    for (std::string field; in >> field;)
        line.fields.push_back(field);
    const auto isNumber = [&line](int field) {
        return field >= 0 && static_cast<std::size_t>(field) < line.fields.size() &&
               line.fields[field].find_first_not_of("0123456789") == std::string::npos;
    };
    line.sizeField = isNumber(sizeField) ? sizeField : -1;
    line.callsField = isNumber(callsField) ? callsField : -1;
    return line;
}

void NativeStatsTemplate::writeLine(std::ostream& out, const Line& line, std::uint64_t growth, std::uint64_t moreCalls)
{
    const bool sized = line.sizeField >= 0 && growth > 0;
    const bool counted = line.callsField >= 0 && moreCalls > 0;
    if (!sized && !counted) {
        out << line.text << "\n";
        return;
    }
    for (std::size_t k = 0; k < line.fields.size(); ++k) {
        if (k > 0)
            out << ' ';
        const int field = static_cast<int>(k);
        if (sized && field == line.sizeField)
            out << std::stoull(line.fields[k]) + growth;
        else if (counted && field == line.callsField)
            out << std::stoull(line.fields[k]) + moreCalls;
        else
            out << line.fields[k];
    }
    out << "\n";
}

void NativeStatsTemplate::write(std::ostream& out, const NativeStatsShape& shape) const
{
    std::mt19937_64 random(shape.seed);
    for (std::uint64_t rank = 0; rank < shape.ranks; ++rank) {
        const Block& block = blocks_[rank % blocks_.size()];
        // The sizes of the template's rank, 8 bytes larger for every rank
        // between that one and this one.
        const std::uint64_t growth = shape.sizesPerRank ? 8 * (rank - rank % blocks_.size()) : 0;
        const std::uint64_t moreCalls = shape.callsPerRank ? rank : 0;
        out << "~~~~ Process " << rank << " of " << shape.ranks << " on node node" << rank / shape.ranksPerNode
            << " lifetime = " << block.lifetime << "\n";
        for (const Line& line : block.beforeTransfers)
            writeLine(out, line, growth, moreCalls);
        for (unsigned row = 0; row < shape.transfers; ++row) {
            const std::uint64_t destination = random() % shape.ranks;
            const std::uint64_t count = 1 + random() % 1000;
            out << rank << " --> " << destination << " " << count * 8 / 1048576.0 << " " << count << "\n";
        }
        for (const Line& line : block.afterTransfers)
            writeLine(out, line, growth, moreCalls);
    }
}

} // namespace bench
