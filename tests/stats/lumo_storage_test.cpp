/*
 * Tests the text handling of the lumo storage. Descriptors are colon-separated integers, parsed
 * and printed back, and group member lists are split into descriptors or plain names. Further
 * checks cover equality of Communicator and DefGroup records and the one-line dump of a
 * communicator.
 */
#include "stats/lumo_storage.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace {

using stats::lumo::Descriptor;
using stats::lumo::Storage;

// Builds a Descriptor with only its elements set.
Descriptor descriptor(std::vector<int> elements)
{
    Descriptor result;
    result.elements = std::move(elements);
    return result;
}

TEST(LumoDescriptor, Parse)
{
    const struct {
        const char* text;
        std::vector<int> elements;
    } cases[] = {
        {"0:1:2", {0, 1, 2}},
        {"7", {7}},
        {"-3:2147483647", {-3, 2147483647}},
    };
    for (const auto& c : cases) {
        // Prefilled with 9s, so the check shows that parseDescriptor replaces the elements rather
        // than appending to them.
        Descriptor parsed = descriptor({9, 9, 9, 9});
        stats::lumo::parseDescriptor(parsed, c.text);
        EXPECT_EQ(parsed.elements, c.elements) << c.text;
    }
}

TEST(LumoDescriptor, ParseRejectsEmptyAndOutOfRangeTokens)
{
    // An empty token, a trailing or leading colon, a value beyond int or a non-number throws
    // bad_lexical_cast. The tokens converted before the failure stay, so "1::2" keeps {1} and ":3"
    // keeps nothing, and the prefilled 9 is gone in every case.
    const struct {
        const char* text;
        std::vector<int> kept;
    } cases[] = {
        {"1::2", {1}}, {"3:", {3}}, {":3", {}}, {"", {}}, {"2147483648", {}}, {"1:x", {1}},
    };
    for (const auto& c : cases) {
        Descriptor parsed = descriptor({9});
        EXPECT_THROW(stats::lumo::parseDescriptor(parsed, c.text), boost::bad_lexical_cast) << c.text;
        EXPECT_EQ(parsed.elements, c.kept) << c.text;
    }
}

TEST(LumoDescriptor, TextForm)
{
    const struct {
        std::vector<int> elements;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{4}, "4"},
        {{0, 12, 3}, "0:12:3"},
        {{-1, 0}, "-1:0"},
    };
    // toString and operator<< give the same text: the elements joined by colons, and nothing for
    // no elements.
    for (const auto& c : cases) {
        const Descriptor d = descriptor(c.elements);
        EXPECT_EQ(d.toString(), c.text);
        std::ostringstream out;
        out << d;
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(LumoGroup, MembersAreDescriptorsOnlyWhenEveryTokenIsOne)
{
    // Members are split on single spaces only. When every token parses as a descriptor, all go to
    // _descriptors and _names stays empty. Otherwise every token goes to _names as text, including
    // empty tokens from doubled or trailing spaces; a tab does not split, and the empty list gives
    // one empty name.
    const struct {
        const char* members;
        std::vector<std::vector<int>> descriptors;
        std::vector<std::string> names;
    } cases[] = {
        {"0:1 0:2 1:1", {{0, 1}, {0, 2}, {1, 1}}, {}},
        {"5", {{5}}, {}},
        {"node1 node2", {}, {"node1", "node2"}},
        {"0:1 node2", {}, {"0:1", "node2"}},
        {"0:1  0:2", {}, {"0:1", "", "0:2"}},
        {"0:1 0:2 ", {}, {"0:1", "0:2", ""}},
        {"0:1\t0:2", {}, {"0:1\t0:2"}},
        {"", {}, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        // The member count is stored as given, and the test does not check it against the member
        // list: 3 here for lists of one, two or three members.
        const Storage::DefGroup group("g", 3, c.members);
        EXPECT_EQ(group._name, "g");
        EXPECT_EQ(group._nmembs, 3u);
        std::vector<std::vector<int>> descriptors;
        for (const Descriptor& d : group._descriptors) {
            descriptors.push_back(d.elements);
        }
        EXPECT_EQ(descriptors, c.descriptors);
        EXPECT_EQ(group._names, c.names);
    }
}

TEST(LumoGroup, ReparsingReplacesTheMembers)
{
    Storage::DefGroup group("g", 2, "host1 host2");
    // A second parse replaces both lists, so the names of the first parse are cleared.
    stats::lumo::parseMembers(group, "0:0 0:1");
    EXPECT_TRUE(group._names.empty());
    EXPECT_EQ(group._descriptors.size(), 2u);
}

TEST(LumoGroup, DescriptorLikeMemberThatDoesNotConvertThrows)
{
    // A member that looks like a descriptor but fails to convert throws rather than being kept as
    // a name: "1::2" and a value beyond int.
    EXPECT_THROW(Storage::DefGroup("g", 2, "0:1 1::2"), boost::bad_lexical_cast);
    EXPECT_THROW(Storage::DefGroup("g", 1, "99999999999"), boost::bad_lexical_cast);
}

TEST(LumoRecords, Equality)
{
    // Fields in order: id, rank count, name, descriptor, as the dump below shows.
    const Storage::Communicator world{3, 2, "world", descriptor({0, 1})};
    Storage::Communicator otherElement = world;
    otherElement._descriptor = descriptor({0, 2});
    Storage::Communicator longer = world;
    longer._descriptor = descriptor({0, 1, 0});
    Storage::Communicator otherName = world;
    otherName._name = "self";
    Storage::Communicator otherRankCount = world;
    otherRankCount._rank_num = 4;
    // Equality compares every field; a descriptor that only adds an element to the same prefix
    // still differs.
    EXPECT_TRUE(world == Storage::Communicator(world));
    EXPECT_FALSE(world == otherElement);
    EXPECT_FALSE(world == longer);
    EXPECT_FALSE(world == otherName);
    EXPECT_FALSE(world == otherRankCount);

    const Storage::DefGroup group("node1", 2, "0:0 0:1");
    // DefGroup equality compares name, member count and the parsed members, whether descriptors or
    // names.
    EXPECT_TRUE(group == Storage::DefGroup("node1", 2, "0:0 0:1"));
    EXPECT_FALSE(group == Storage::DefGroup("node1", 3, "0:0 0:1"));
    EXPECT_FALSE(group == Storage::DefGroup("node1", 2, "0:0 0:2"));
    EXPECT_FALSE(group == Storage::DefGroup("node2", 2, "0:0 0:1"));
    EXPECT_TRUE(Storage::DefGroup("h", 2, "a b") == Storage::DefGroup("h", 2, "a b"));
    EXPECT_FALSE(Storage::DefGroup("h", 2, "a b") == Storage::DefGroup("h", 2, "a c"));
    EXPECT_EQ(Storage::DefGroup::_allprocs_name, "All_Processes");
    EXPECT_EQ(Storage::DefGroup::_allnodes_name, "All_Nodes");
}

TEST(LumoRecords, DumpCommunicator)
{
    std::ostringstream out;
    stats::lumo::dumpCommunicator(Storage::Communicator{3, 2, "world", descriptor({0, 1})}, out);
    // The dump starts with the process id of the running process.
    EXPECT_EQ(out.str(), "PID(" + std::to_string(getpid()) +
                             "): Communicator: _id = 3 _rank_num = 2 _name = world _descriptor = 0:1");
}

} // namespace
