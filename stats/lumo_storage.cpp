/*
 * Writes and reads the text forms of the structured-trace definitions. A descriptor is written and
 * read as its integers joined by colons. A process group splits its member text on spaces and
 * keeps either the parsed descriptors or the raw names. Communicators and groups compare field by
 * field. DefGroup's constructor passes its member text to parseMembers, which calls
 * parseDescriptor on each token only after every token has matched the descriptor pattern.
 */
#include "stats/lumo_storage.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <sstream>

#include <unistd.h>

namespace stats {
namespace lumo {

const std::string Storage::DefGroup::_allprocs_name = "All_Processes";
const std::string Storage::DefGroup::_allnodes_name = "All_Nodes";

std::string Descriptor::toString() const
{
    std::ostringstream text;
    text << *this;
    return text.str();
}

std::ostream& operator<<(std::ostream& out, const Descriptor& descriptor)
{
    // The separator starts empty so the first element gets none: elements 0, 3, 1 print as 0:3:1,
    // and an empty descriptor prints nothing.
    const char* separator = "";
    for (int element : descriptor.elements) {
        out << separator << element;
        separator = ":";
    }
    return out;
}

void parseDescriptor(Descriptor& descriptor, const std::string& text)
{
    descriptor.elements.clear();
    std::vector<std::string> tokens;
    boost::algorithm::split(tokens, text, boost::is_any_of(":"));
    for (const std::string& token : tokens) {
        descriptor.elements.push_back(boost::lexical_cast<int>(token));
    }
}

Storage::DefGroup::DefGroup(const std::string& name, unsigned long nmembs, const std::string& members)
    : _name(name)
    , _nmembs(nmembs)
{
    parseMembers(*this, members);
}

void parseMembers(Storage::DefGroup& group, const std::string& members)
{
    // regex_match must cover the whole token, so "0:3" counts as a descriptor and "node1" does
    // not; an empty token, left by two spaces in a row, never matches, so it turns the whole group
    // into names.
    static const boost::regex reDescriptor(R"([\d:]+)");

    std::vector<std::string> tokens;
    boost::algorithm::split(tokens, members, boost::is_any_of(" "));
    const bool allDescriptors = std::all_of(tokens.begin(), tokens.end(), [](const std::string& token) {
        return boost::regex_match(token, reDescriptor);
    });

    // Both lists are cleared first so that only one of them holds the members afterwards.
    group._descriptors.clear();
    group._names.clear();
    if (!allDescriptors) {
        group._names = tokens;
        return;
    }
    // A token such as "3:" matches the pattern yet holds an empty element, so parseDescriptor
    // throws for it.
    for (const std::string& token : tokens) {
        group._descriptors.emplace_back();
        parseDescriptor(group._descriptors.back(), token);
    }
}

bool operator==(const Storage::Communicator& a, const Storage::Communicator& b)
{
    return a._id == b._id && a._rank_num == b._rank_num && a._name == b._name && a._descriptor == b._descriptor;
}

bool operator==(const Storage::DefGroup& a, const Storage::DefGroup& b)
{
    return a._name == b._name && a._nmembs == b._nmembs && a._descriptors == b._descriptors &&
           a._names == b._names;
}

void dumpCommunicator(const Storage::Communicator& communicator, std::ostream& out)
{
    out << boost::format("PID(%1%): Communicator: _id = %2% _rank_num = %3% _name = %4% _descriptor = %5%") %
               getpid() % communicator._id % communicator._rank_num % communicator._name %
               communicator._descriptor.toString();
}

} // namespace lumo
} // namespace stats
