#include "helpers/console.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace helpers {

const std::string log_block_separator(80, '~');

AsciiProgress::AsciiProgress(unsigned long total, unsigned long width) : total(total), width(width) {}

void AsciiProgress::operator+=(unsigned long n)
{
    current = std::min(total, current + n);
    show();
}

// A bar without steps has nothing left to do: it is drawn as complete.
unsigned long AsciiProgress::percent() const
{
    if (total == 0)
        return 100;
    return std::min<std::uint64_t>(100, std::uint64_t(current) * 100 / total);
}

void AsciiProgress::show()
{
    if (message.empty())
        showBar();
    else
        showMessage();
}

void AsciiProgress::showBar()
{
    const std::uint64_t filled = total == 0 ? width : std::uint64_t(current) * width / total;
    std::cout << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] "
              << std::setw(3) << percent() << '%';
    if (current == total)
        std::cout << std::endl;
    else
        std::cout << std::flush;
}

void AsciiProgress::showMessage()
{
    // A terminal or a pipe reports no position (-1) and gets the carriage return.
    if (std::cout.tellp() != 0)
        std::cout << '\r';
    std::cout << '[' << std::setw(3) << percent() << "%] " << message;
    message.clear();
    std::cout << std::flush;
}

namespace {

bool endsWithQuote(const std::string& s) { return !s.empty() && s.back() == '"'; }

// The re-joining proper. A group is opened by a piece that begins with a
// double quote and closed by a piece that ends with one; the pieces of a group
// of two or more are joined as " piece piece ...", a one-piece group gives its
// inner text. Malformed input is passed on as it arrived:
//  - a piece that ends with a double quote while no group is open gives its
//    original argument text, trailing quote included;
//  - a group still open after the last argument gives the original argument
//    texts of its pieces, one result each, leading quote included.
// There are never more results than arguments.
std::vector<std::string> rejoin(int argc, char** argv)
{
    std::vector<std::string> results;
    std::string group;
    std::optional<int> open;
    for (int i = 0; i < argc; ++i) {
        std::string piece = argv[i];
        if (!open && !piece.empty() && piece.front() == '"') {
            piece.erase(0, 1);
            open = i;
        }
        const bool closes = endsWithQuote(piece);
        if (closes)
            piece.pop_back();

        if (!open) {
            results.emplace_back(closes ? argv[i] : piece);
        } else if (!closes) {
            group += ' ' + piece;
        } else if (*open == i) {
            results.push_back(piece);
            open.reset();
        } else {
            results.push_back(group + ' ' + piece);
            group.clear();
            open.reset();
        }
    }
    if (open)
        results.insert(results.end(), argv + *open, argv + argc);
    return results;
}

}  // namespace

void cmd_args_prepare(int argc, char** argv, int* count, char*** buffers)
{
    const std::vector<std::string> results = rejoin(argc, argv);
    for (const std::string& r : results)
        if (r.size() >= cmd_arg_max)
            throw std::length_error("Command-line argument longer than " + std::to_string(cmd_arg_max - 1) +
                                    " characters: " + r.substr(0, 40) + "...");
    *count = static_cast<int>(results.size());
    for (std::size_t i = 0; i < results.size(); ++i)
        std::memcpy((*buffers)[i], results[i].c_str(), results[i].size() + 1);
}

std::uint64_t replaceSubStr(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return 0;
    std::uint64_t count = 0;
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
        ++count;
    }
    return count;
}

}  // namespace helpers
